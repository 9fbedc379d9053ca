/*
 * Answers which database drivers a test can use here, why one cannot run, and how the monitor is
 * pointed at this server through a driver. missing() checks the build's drivers before installed
 * packages, so a driver the build lacks is reported even when packages are also missing.
 * settingsFile() is built from settings(), so a test that writes the file and one that passes
 * settings directly reach the same server the same way.
 */
#include "realserver.h"

#include <QTest>

namespace hvi::test {

QStringList RealServer::drivers()
{
#ifdef _WIN32
    // Qt for MinGW is built without the PostgreSQL client.
    return {QStringLiteral("QODBC")};
#else
    return {QStringLiteral("QPSQL"), QStringLiteral("QODBC")};
#endif
}

QString RealServer::missing(const QString &driver)
{
    // For example, missing("QPSQL") in the Windows build returns "no QPSQL in this build" without
    // looking at packages.
    if (!driver.isEmpty() && !drivers().contains(driver))
        return QStringLiteral("no %1 in this build").arg(driver);
    QStringList packages = missingPackages();
    // The ODBC packages count only for QODBC, or for the no-driver case that covers every driver.
    if (driver.isEmpty() || driver == QLatin1String("QODBC"))
        packages += missingOdbcPackages();
    if (packages.isEmpty())
        return {};
    return QStringLiteral("not installed: %1 (scripts/install-deps.sh installs them)")
        .arg(packages.join(QLatin1Char(' ')));
}

void RealServer::addDriverRows()
{
    for (const QString &driver : drivers())
        QTest::newRow(qPrintable(driver)) << driver;
}

ConnectionSettings RealServer::settings(const QString &driver, int queryTimeout, int port) const
{
    ConnectionSettings s;
    s.driver = driver;
    s.queryTimeout = queryTimeout;
    // For QODBC the connection string carries everything, so host, port and password stay empty,
    // and settingsFile() then writes no Host or Port line.
    if (driver == QLatin1String("QODBC")) {
        s.database = odbcConnectionString(port);
        s.user.clear();
        return s;
    }
    s.host = host();
    // Zero or a negative port means the server's own port; a proxy's port replaces it.
    s.port = port > 0 ? port : this->port();
    s.database = database();
    s.user = user();
    s.password = password();
    return s;
}

QByteArray RealServer::settingsFile(const QString &driver, int queryTimeout) const
{
    const ConnectionSettings s = settings(driver, queryTimeout);
    // Quoted: a connection string holds ';' and '=', and QSettings would
    // read a value with a comma as a list.
    QString text = QStringLiteral("[Database]\nDriver=%1\nDatabase=\"%2\"\nUser=\"%3\"\nPassword=\"%4\"\n")
                       .arg(s.driver, s.database, s.user, s.password);
    // The host is empty only for QODBC.
    if (!s.host.isEmpty())
        text += QStringLiteral("Host=%1\nPort=%2\n").arg(s.host).arg(s.port);
    text += QStringLiteral("QueryTimeout=%1\n").arg(s.queryTimeout);
    return text.toUtf8();
}

} // namespace hvi::test
