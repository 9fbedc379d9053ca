#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class QTemporaryDir;

namespace hvi::test {

// A private PostgreSQL 15 server on 127.0.0.1 that stands in for the lab's
// Oracle database in tests. It owns every process it starts: the destructor
// (and, for a run that dies of a fatal signal or calls exit(), a process-wide
// hook) stops the server, so no postmaster outlives the test program.
//
// Layout of the database "cotton" (owned by the login role user()):
//   v$parameter(name, value)        rows ('processes','300'), ('sessions','472')
//   v$process                       one row per server process (pg_stat_activity)
//   v$session                       one row per client connection
//   b_ctn_autolot(N_ID, N_ISCHECKED)
//   B_CTN_TEMPERATUREMOISTURE       a few sensor readings
// so the monitor's Oracle statements run verbatim through QPSQL and QODBC.
//
// Every method runs on the calling thread and blocks until done (bounded by
// deadlines of a few seconds). Methods returning bool set errorString() on
// failure.
class PgServer
{
public:
    PgServer();
    ~PgServer();
    PgServer(const PgServer &) = delete;
    PgServer &operator=(const PgServer &) = delete;

    // Debian packages whose absence makes start() impossible (empty when all
    // are there): a test QSKIPs only for these, and fails on any other error.
    static QStringList missingPackages();
    // The same for the QODBC path (Qt's ODBC plugin and psqlODBC).
    static QStringList missingOdbcPackages();

    // Creates the folders under /tmp, runs initdb, starts the server on a
    // free loopback port and creates the role, the database and its objects.
    bool start();
    // Stops the server (fast shutdown) and waits until its processes are gone.
    bool stop();
    // Starts the stopped server again, on the same port and data.
    bool startAgain();
    bool isRunning() const;

    // Stops (SIGSTOP) / continues (SIGCONT) every process of the server, so a
    // client sees a server that accepts TCP connections but never answers,
    // as behind a stalled network.
    bool freeze();
    bool thaw();
    bool isFrozen() const { return m_frozen; }

    // Runs one SQL statement as the superuser in database(), on a connection
    // of its own that is closed again. Not while frozen.
    bool exec(const QString &sql);
    // Sets the value of a v$parameter row (inserted when missing).
    bool setParameter(const QString &name, const QString &value);
    // Leaves exactly `count` rows with N_ISCHECKED=1 in b_ctn_autolot, plus
    // two with 0.
    bool setPendingCount(int count);

    // The postmaster's pid followed by those of its children; empty when
    // the server is not running.
    QList<qint64> serverPids() const;
    // Logons of user() seen by the server since start(): the "connection
    // authorized" lines of its log. The fixture's own superuser logons
    // (exec() and friends) are not counted.
    int connectionCount() const;
    // Statements the server rejected whose text holds fragment: the
    // "STATEMENT:" lines of its log.
    int failedStatementCount(const QString &fragment) const;

    QString host() const { return QStringLiteral("127.0.0.1"); }
    int port() const { return m_port; }
    QString user() const { return QStringLiteral("insuser"); }
    QString password() const { return m_password; }
    QString database() const { return QStringLiteral("cotton"); }
    QString logFile() const;
    QString errorString() const { return m_error; }

    // A DSN-less QODBC connection string (the database name of a QODBC
    // QSqlDatabase) for this server through Debian's psqlODBC driver,
    // registered under odbcDriverName(); user and password included. port:
    // another port to reach the server on (a proxy's), 0 for its own.
    QString odbcConnectionString(int port = 0) const;
    static QString odbcDriverName() { return QStringLiteral("HVI PostgreSQL"); }

private:
    bool fail(const QString &reason);
    bool run(const QString &program, const QStringList &arguments, int timeoutMs);
    bool startPostmaster();
    bool createObjects();
    bool execAs(const QString &database, const QStringList &statements, bool inTransaction);
    qint64 postmasterPid() const;
    void forget();

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_password;
    QString m_adminPassword;
    QString m_error;
    int m_port = 0;
    bool m_running = false;
    bool m_frozen = false;
    QList<qint64> m_frozenPids;
};

} // namespace hvi::test
