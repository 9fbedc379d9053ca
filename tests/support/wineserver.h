#pragma once
// The private PostgreSQL server of the Windows build's tests, which run under
// Wine: the server is a Linux program, so pgserver-host.sh (started through
// Wine, which starts Linux programs too) makes, stops and removes it. Its
// database and objects are those of pgserver.h, and so are the names of what
// the tests call; it is reached through Wine's ODBC and Debian's psqlODBC.

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace hvi::test {

class WinePgServer
{
public:
    // Under $HVI_PGWINE_ROOT (a folder of the test run's own, so that the
    // run can stop a server that a crashed test left behind), else /tmp.
    WinePgServer();
    ~WinePgServer();
    WinePgServer(const WinePgServer &) = delete;
    WinePgServer &operator=(const WinePgServer &) = delete;

    // Debian packages missing beside Wine for start() (empty when all are
    // there); the same for the QODBC path.
    static QStringList missingPackages();
    static QStringList missingOdbcPackages();

    bool start();
    // Fast shutdown, then the same server on the same port again.
    bool stop();
    bool startAgain();
    // Leaves exactly count lots waiting for their check, plus two checked.
    bool setPendingCount(int count);

    QString host() const { return QStringLiteral("127.0.0.1"); }
    int port() const;
    QString user() const { return QStringLiteral("insuser"); }
    QString password() const;
    QString database() const { return QStringLiteral("cotton"); }
    QString errorString() const { return m_error; }

    // A DSN-less QODBC connection string, user and password included, as
    // unixODBC registers the driver. port: another port, 0 for its own.
    QString odbcConnectionString(int port = 0) const;
    // The same for the server's owner, who may lock what the monitor reads.
    QString adminConnectionString() const;

private:
    // Runs one command of the script; false with errorString() on failure.
    bool run(const QString &command);

    QTemporaryDir m_dir;
    QString m_error;
};

} // namespace hvi::test
