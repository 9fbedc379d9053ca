#pragma once
// A real database server for a test, standing in for the laboratory's Oracle
// server with views named as the laboratory's (see pgserver.h): the test's
// own PostgreSQL in the Linux build; in the Windows build, which runs under
// Wine, the same server beside Wine (wineserver.h). A test opens it as
//
//     if (const QString why = RealServer::missing(driver); !why.isEmpty())
//         QSKIP(qPrintable(why));
//     QVERIFY2(server.start(), qPrintable(server.errorString()));
//
// and points the monitor at it with settings(driver, queryTimeout).

#include "connectionsettings.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#ifdef _WIN32
#include "wineserver.h"
#else
#include "pgserver.h"
#endif

namespace hvi::test {

#ifdef _WIN32
using RealServerBase = WinePgServer;
#else
using RealServerBase = PgServer;
#endif

class RealServer : public RealServerBase
{
public:
    // The drivers a test reaches the server through: QPSQL and QODBC (with
    // Debian's PostgreSQL ODBC driver, as Oracle's ODBC driver is reached at
    // the laboratory); under Wine, QODBC.
    [[nodiscard]] static QStringList drivers();
    // Why a test through driver cannot run here: "not installed: " and what
    // is missing; empty when it can. No driver: every one of drivers().
    [[nodiscard]] static QString missing(const QString &driver = QString());
    // A row named after each of drivers(), in a data function whose first
    // column is the driver.
    static void addDriverRows();

    // The monitor's connection settings for this server through driver
    // (QODBC: a connection string that names the user and password). port:
    // another port to reach it on (a proxy's), 0 for its own.
    [[nodiscard]] ConnectionSettings settings(const QString &driver, int queryTimeout, int port = 0) const;
    // The same as the program's settings file holds them.
    [[nodiscard]] QByteArray settingsFile(const QString &driver, int queryTimeout) const;
};

} // namespace hvi::test
