// The PostgreSQL fixture against a real server: the monitor's statements run
// verbatim through QPSQL and QODBC, and stopping or freezing the server
// looks to a client like a lost or stalled Oracle server.

#include "pgserver.h"
#include "realserver.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <memory>

using hvi::test::PgServer;
using hvi::test::RealServer;

namespace {

const QString kProcesses = QStringLiteral("select value from v$parameter where name = 'processes' ");
const QString kSessions = QStringLiteral("select value from v$parameter where name = 'sessions'  ");
const QString kProcessCount = QStringLiteral("select count(*) from v$process");
const QString kSessionCount = QStringLiteral("select count(*) from v$session");
const QString kPending = QStringLiteral("select count(*) as ct from b_ctn_autolot where N_ISCHECKED=1");

// One logon as the monitor's role, closed again when the object goes.
class Logon
{
public:
    // Each instance takes a connection name of its own from the shared counter (tst-pgserver-1,
    // tst-pgserver-2, …), so two logons can be open at once without replacing each other in Qt's
    // connection registry.
    Logon(const QString &driver, const PgServer &server)
        : m_name(QStringLiteral("tst-pgserver-%1").arg(++s_count))
    {
        // The handle is a local copy that is destroyed when the constructor returns, so the
        // destructor's removeDatabase finds no handle still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(driver, m_name);
        if (driver == QLatin1String("QODBC")) {
            db.setDatabaseName(server.odbcConnectionString());
        } else {
            db.setHostName(server.host());
            db.setPort(server.port());
            db.setDatabaseName(server.database());
            db.setUserName(server.user());
            db.setPassword(server.password());
            // libpq's shortest timeout; without it a frozen server hangs the logon.
            db.setConnectOptions(QStringLiteral("connect_timeout=2"));
        }
        // A failed open is kept rather than checked here, so tests can assert either outcome and
        // report the driver's text.
        m_open = db.open();
        m_error = db.lastError().text();
    }
    ~Logon()
    {
        // Passing false fetches the handle without reopening it; the temporary is destroyed before
        // removeDatabase runs.
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    bool isOpen() const { return m_open; }
    QString error() const { return m_error; }

    // The first column of the first row, or an invalid value with *error set.
    QVariant first(const QString &sql, QString *error) const
    {
        QSqlQuery query(QSqlDatabase::database(m_name, false));
        // A statement that runs but returns no row counts as a failure too, so the caller only
        // gets a valid value when there is a first row.
        if (!query.exec(sql) || !query.next()) {
            *error = query.lastError().text();
            return {};
        }
        return query.value(0);
    }

private:
    static inline int s_count = 0;
    QString m_name;
    QString m_error;
    bool m_open = false;
};

// Returns the one-letter state field of /proc/<pid>/stat, or 0 when the file cannot be opened
// because the process is gone. The search goes from the last ')' because the command name in
// parentheses may itself contain one. For "812 (postgres) S 1 …", the state sits two characters
// past ')', which gives 'S'.
char stateOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    return line.at(line.lastIndexOf(')') + 2);
}

// A zombie has ended; in a container nobody may reap it.
bool isAlive(qint64 pid)
{
    const char state = stateOf(pid);
    // 'Z' is a zombie and 'X' is dead, so only a process that still runs or sleeps, or is stopped
    // by freeze(), counts.
    return state != 0 && state != 'Z' && state != 'X';
}

} // namespace

class TestPgServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void statements_data();
    void statements();
    void changedDataIsRead_data();
    void changedDataIsRead();
    void connectionCountGrowsPerLogon();
    void stoppedServerRefusesLogons();
    void frozenServerNeverAnswers();
    void cleanupTestCase();

private:
    std::unique_ptr<PgServer> m_server;
};

void TestPgServer::initTestCase()
{
    // The skip comes before the fixture is made, so m_server stays null and cleanupTestCase
    // returns early.
    if (const QString why = RealServer::missing(QStringLiteral("QPSQL")); !why.isEmpty())
        QSKIP(qPrintable(why));
    m_server = std::make_unique<PgServer>();
    QElapsedTimer timer;
    timer.start();
    QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
    qInfo("start() took %lld ms, port %d", timer.elapsed(), m_server->port());
    // The pending rows in statements_data expect exactly this count of 4.
    QVERIFY2(m_server->setPendingCount(4), qPrintable(m_server->errorString()));
}

void TestPgServer::statements_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("statement");
    QTest::addColumn<qlonglong>("minimum");
    QTest::addColumn<bool>("exact");
    // Every statement is checked through both drivers. Rows whose driver is missing are skipped in
    // statements() itself.
    for (const char *driver : {"QPSQL", "QODBC"}) {
        const QString name = QLatin1String(driver);
        QTest::addRow("%s processes", driver) << name << kProcesses << 300LL << true;
        QTest::addRow("%s sessions", driver) << name << kSessions << 472LL << true;
        // Background processes are server processes too, so more than the logon.
        QTest::addRow("%s v$process", driver) << name << kProcessCount << 2LL << false;
        QTest::addRow("%s v$session", driver) << name << kSessionCount << 1LL << false;
        QTest::addRow("%s pending", driver) << name << kPending << 4LL << true;
    }
}

void TestPgServer::statements()
{
    QFETCH(QString, driver);
    QFETCH(QString, statement);
    QFETCH(qlonglong, minimum);
    QFETCH(bool, exact);
    if (const QString why = RealServer::missing(driver); !why.isEmpty())
        QSKIP(qPrintable(why));

    const Logon logon(driver, *m_server);
    QVERIFY2(logon.isOpen(), qPrintable(logon.error()));
    QString error;
    const QVariant value = logon.first(statement, &error);
    QVERIFY2(value.isValid(), qPrintable(error));
    bool isNumber = false;
    const qlonglong number = value.toLongLong(&isNumber);
    QVERIFY2(isNumber, qPrintable(value.toString()));
    // With exact set the value must equal minimum; otherwise it is a lower bound. For example,
    // "QPSQL v$process" passes for any count of 2 or more.
    if (exact)
        QCOMPARE(number, minimum);
    else
        QVERIFY2(number >= minimum, qPrintable(QString::number(number)));
}

void TestPgServer::changedDataIsRead_data()
{
    QTest::addColumn<QString>("parameter"); // empty: change the pending count
    QTest::addColumn<QString>("statement");
    QTest::addColumn<int>("value");
    QTest::newRow("processes") << QStringLiteral("processes") << kProcesses << 150;
    QTest::newRow("sessions") << QStringLiteral("sessions") << kSessions << 200;
    QTest::newRow("no pending lot") << QString() << kPending << 0;
    QTest::newRow("pending lots") << QString() << kPending << 12;
}

void TestPgServer::changedDataIsRead()
{
    QFETCH(QString, parameter);
    QFETCH(QString, statement);
    QFETCH(int, value);
    // An empty parameter selects the pending-count change rather than a server parameter.
    const bool changed = parameter.isEmpty() ? m_server->setPendingCount(value)
                                             : m_server->setParameter(parameter, QString::number(value));
    QVERIFY2(changed, qPrintable(m_server->errorString()));
    // A fresh logon is made after the change, so the value is read through a new session.
    const Logon logon(QStringLiteral("QPSQL"), *m_server);
    QVERIFY2(logon.isOpen(), qPrintable(logon.error()));
    QString error;
    QCOMPARE(logon.first(statement, &error).toInt(), value);
}

void TestPgServer::connectionCountGrowsPerLogon()
{
    // The count is cumulative: each finished logon raises it by one, not only each one still open.
    const int before = m_server->connectionCount();
    QVERIFY(before > 0);
    {
        const Logon logon(QStringLiteral("QPSQL"), *m_server);
        QVERIFY2(logon.isOpen(), qPrintable(logon.error()));
    }
    // Polled for up to 2 s, because the server may record the logon only after the client has
    // closed it.
    QTRY_COMPARE_WITH_TIMEOUT(m_server->connectionCount(), before + 1, 2000);
    {
        const Logon logon(QStringLiteral("QPSQL"), *m_server);
        QVERIFY2(logon.isOpen(), qPrintable(logon.error()));
    }
    QTRY_COMPARE_WITH_TIMEOUT(m_server->connectionCount(), before + 2, 2000);
    // The fixture's own superuser logons are not the monitor's.
    QVERIFY2(m_server->exec(QStringLiteral("select 1")), qPrintable(m_server->errorString()));
    // Compared at once, because exec() must not have added to the monitor's count.
    QCOMPARE(m_server->connectionCount(), before + 2);
}

void TestPgServer::stoppedServerRefusesLogons()
{
    const QList<qint64> pids = m_server->serverPids();
    // More than one pid is expected, because background processes run beside the main server
    // process.
    QVERIFY(pids.size() > 1);
    // Kept so that startAgain can be checked to reuse the same port.
    const int port = m_server->port();

    QVERIFY2(m_server->stop(), qPrintable(m_server->errorString()));
    QVERIFY(m_server->serverPids().isEmpty());
    for (qint64 pid : pids)
        QVERIFY2(!isAlive(pid), qPrintable(QString::number(pid)));
    {
        const Logon logon(QStringLiteral("QPSQL"), *m_server);
        QVERIFY(!logon.isOpen());
    }

    QVERIFY2(m_server->startAgain(), qPrintable(m_server->errorString()));
    QCOMPARE(m_server->port(), port);
    const Logon logon(QStringLiteral("QPSQL"), *m_server);
    QVERIFY2(logon.isOpen(), qPrintable(logon.error()));
    QString error;
    // 150 was set by the "processes" row of changedDataIsRead, which runs earlier in slot order,
    // so this also checks that the setting survives the restart.
    QCOMPARE(logon.first(kProcesses, &error).toInt(), 150);
}

void TestPgServer::frozenServerNeverAnswers()
{
    const int logons = m_server->connectionCount();
    QVERIFY2(m_server->freeze(), qPrintable(m_server->errorString()));
    const QList<qint64> pids = m_server->serverPids();
    QVERIFY(pids.size() > 1);
    for (qint64 pid : pids)
        QCOMPARE(stateOf(pid), 'T');
    {
        // The port still accepts TCP connections, so only the client's timeout ends the logon.
        const Logon logon(QStringLiteral("QPSQL"), *m_server);
        QVERIFY(!logon.isOpen());
        // With connect_timeout=2, libpq ends the logon and its error text names the timeout.
        QVERIFY2(logon.error().contains(QLatin1String("timeout")), qPrintable(logon.error()));
    }
    // A logon that never completed does not add to the count.
    QCOMPARE(m_server->connectionCount(), logons);

    QVERIFY(m_server->thaw());
    for (qint64 pid : pids)
        QVERIFY(stateOf(pid) != 'T');
    const Logon logon(QStringLiteral("QPSQL"), *m_server);
    QVERIFY2(logon.isOpen(), qPrintable(logon.error()));
}

void TestPgServer::cleanupTestCase()
{
    if (!m_server)
        return;
    const QList<qint64> pids = m_server->serverPids();
    // The folder is taken before reset, because the fixture cannot be asked for it once it is
    // destroyed.
    const QString folder = QFileInfo(m_server->logFile()).path();
    QVERIFY(!pids.isEmpty());
    // Frozen on purpose: the destructor must cope with that too.
    QVERIFY(m_server->freeze());
    m_server.reset();
    for (qint64 pid : pids)
        QVERIFY2(!isAlive(pid), qPrintable(QString::number(pid)));
    // Destroying the fixture must both end every server process and remove the folder that holds
    // its log file.
    QVERIFY(!QFileInfo::exists(folder));
}

QTEST_GUILESS_MAIN(TestPgServer)
#include "tst_pgserver.moc"
