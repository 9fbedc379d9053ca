#pragma once
// The monitor's connection settings for the private PostgreSQL server.

#include "connectionsettings.h"
#include "pgserver.h"

namespace hvi::test {

// QPSQL, or QODBC through unixODBC with Debian's PostgreSQL driver (as
// Oracle's ODBC driver is reached at the laboratory). port: another port to
// reach the server on (a proxy's), 0 for its own.
[[nodiscard]] inline ConnectionSettings pgConnectionSettings(const PgServer &server, const QString &driver,
                                                            int queryTimeout, int port = 0)
{
    ConnectionSettings s;
    s.driver = driver;
    s.queryTimeout = queryTimeout;
    if (driver == QLatin1String("QODBC")) {
        // The connection string names the user and password.
        s.database = server.odbcConnectionString(port);
        s.user.clear();
        return s;
    }
    s.host = server.host();
    s.port = port > 0 ? port : server.port();
    s.database = server.database();
    s.user = server.user();
    s.password = server.password();
    return s;
}

} // namespace hvi::test
