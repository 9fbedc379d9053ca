// The Windows build's pool and sampling monitors through QODBC and Wine's
// ODBC on a real database server: a private PostgreSQL with views named as
// the laboratory's, reached with the psqlODBC driver as Oracle's ODBC driver
// is reached at the laboratory. The server runs beside Wine; this test has
// tests/support/pgserver-host.sh start, stop and start it again.

#include "UnMain.h"
#include "Un_MyDM.h"
#include "fakeaudio.h"
#include "labelededit.h"
#include "monitorwindow.h"
#include "recordingdialogs.h"
#include "sqlobjects.h"

#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <string>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

using namespace hvi;
using namespace hvi::test;

namespace {

// The Linux side of the machine, as Wine shows it.
const QString linuxRoot = QStringLiteral("Z:");
const QString hostScript = QStringLiteral(HVI_PGSERVER_HOST_SCRIPT);

// Starts a Linux program through Wine, as CreateProcess starts a Windows
// one. Wine gives no handle to wait on for a Linux program, nor its exit
// code: the caller watches for what the program leaves behind.
bool startLinuxProgram(const QStringList &arguments, QString *error)
{
    QString commandLine;
    for (const QString &argument : arguments)
        commandLine += QLatin1Char('"') + argument + QStringLiteral("\" ");
    std::wstring line = commandLine.trimmed().toStdWString();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        *error = QStringLiteral("cannot start %1 (error %2)").arg(arguments.value(0)).arg(GetLastError());
        return false;
    }
    if (process.hThread)
        CloseHandle(process.hThread);
    if (process.hProcess)
        CloseHandle(process.hProcess);
    return true;
}

QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
}

// The server of pgserver-host.sh, in a folder under the Linux /tmp.
class HostServer
{
public:
    // Under $HVI_PGWINE_ROOT (a folder of the test run's own, so that the
    // run can stop a server that a crashed test left behind), else /tmp.
    HostServer()
        : m_dir(linuxRoot + qEnvironmentVariable("HVI_PGWINE_ROOT", QStringLiteral("/tmp"))
                + QStringLiteral("/hvi-pgwine-XXXXXX"))
    {
    }
    ~HostServer()
    {
        if (m_dir.isValid() && QFileInfo::exists(m_dir.filePath(QStringLiteral("port"))))
            (void)run(QStringLiteral("destroy"));
    }

    // Runs one command of the script; false with error() on failure.
    bool run(const QString &command)
    {
        const QString statusFile = m_dir.filePath(QStringLiteral("status"));
        QFile::remove(statusFile);
        if (!startLinuxProgram({QDir::toNativeSeparators(linuxRoot + QStringLiteral("/bin/sh")), hostScript, command,
                                linuxPath()},
                               &m_error))
            return false;
        // The script writes its status last.
        QDeadlineTimer deadline(120000);
        while (!QFileInfo::exists(statusFile) && !deadline.hasExpired())
            QTest::qWait(50);
        QTest::qWait(50);
        const QString status = readText(statusFile);
        if (status != QLatin1String("ok")) {
            m_error = QStringLiteral("%1: %2").arg(command, status.isEmpty() ? QStringLiteral("no status") : status);
            return false;
        }
        return true;
    }

    [[nodiscard]] bool valid() const { return m_dir.isValid(); }
    [[nodiscard]] QString error() const { return m_error; }
    [[nodiscard]] int port() const { return readText(m_dir.filePath(QStringLiteral("port"))).toInt(); }

    // A DSN-less connection string through Debian's psqlODBC driver, as
    // unixODBC registers it.
    [[nodiscard]] QString connectionString(bool admin) const
    {
        return QStringLiteral("DRIVER={PostgreSQL Unicode};SERVER=127.0.0.1;PORT=%1;DATABASE=cotton;UID=%2;PWD=%3")
            .arg(port())
            .arg(admin ? QStringLiteral("hviadmin") : QStringLiteral("insuser"))
            .arg(readText(m_dir.filePath(admin ? QStringLiteral("admin-password") : QStringLiteral("password"))));
    }

    // Leaves exactly count lots waiting for their check (and two checked).
    bool setPendingCount(int count)
    {
        bool ok = false;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), QStringLiteral("hvi-admin"));
            db.setDatabaseName(connectionString(true));
            if (db.open()) {
                QSqlQuery q(db);
                ok = q.exec(QStringLiteral("truncate b_ctn_autolot restart identity"))
                     && q.exec(QStringLiteral("insert into b_ctn_autolot (N_ISCHECKED) select 1 from "
                                              "generate_series(1, %1)")
                                   .arg(count))
                     && q.exec(QStringLiteral("insert into b_ctn_autolot (N_ISCHECKED) values (0), (0)"));
                if (!ok)
                    m_error = q.lastError().text();
                db.close();
            } else {
                m_error = db.lastError().text();
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("hvi-admin"));
        return ok;
    }

private:
    QString linuxPath() const { return m_dir.path().mid(linuxRoot.size()); }

    QTemporaryDir m_dir;
    QString m_error;
};

QString fileName(const QString &path)
{
    return QFileInfo(path).fileName();
}

} // namespace

class TestOdbcMonitors : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void monitorsFollowTheServerStoppedAndStarted();
    void alarmsFromTheServer();
    void hungCallEndedBySqlCancel();

private:
    void makeWindow();

    std::unique_ptr<HostServer> server;
    std::unique_ptr<RecordingSoundPlayer> player;
    std::unique_ptr<FakeMixer> mixer;
    std::unique_ptr<MonitorWindow> fixture;
    TfrmMain *window = nullptr;
};

void TestOdbcMonitors::initTestCase()
{
    QVERIFY(QSqlDatabase::isDriverAvailable(QStringLiteral("QODBC")));
    if (!QFileInfo::exists(linuxRoot + QStringLiteral("/usr/lib/postgresql/15/bin/initdb")))
        QSKIP("PostgreSQL 15 is not installed beside Wine (scripts/install-deps.sh installs it)");
    if (!QFileInfo::exists(linuxRoot + QStringLiteral("/etc/odbcinst.ini")))
        QSKIP("unixODBC has no driver list (Debian packages unixodbc, odbc-postgresql)");
    server = std::make_unique<HostServer>();
    QVERIFY(server->valid());
    QVERIFY2(server->run(QStringLiteral("start")), qPrintable(server->error()));
}

void TestOdbcMonitors::cleanupTestCase()
{
    server.reset();
}

void TestOdbcMonitors::init()
{
    player = std::make_unique<RecordingSoundPlayer>();
    mixer = std::make_unique<FakeMixer>();
}

void TestOdbcMonitors::cleanup()
{
    window = nullptr;
    fixture.reset();
    mixer.reset();
    player.reset();
}

void TestOdbcMonitors::makeWindow()
{
    ConnectionSettings s;
    s.driver = QStringLiteral("QODBC");
    // The connection string names the user and password.
    s.database = server->connectionString(false);
    s.user.clear();
    s.queryTimeout = 20;
    fixture = std::make_unique<MonitorWindow>();
    window = fixture->window.get();
    mydm->SQLConn->configure(s);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
}

void TestOdbcMonitors::monitorsFollowTheServerStoppedAndStarted()
{
    QVERIFY2(server->setPendingCount(7), qPrintable(server->error()));
    RecordingDialogs boxes;
    makeWindow();
    TfrmMain &w = *window;
    w.cbAutoLot->click();

    w.TimerLJCTimer();
    w.TimerCJTimer();
    QCOMPARE(w.leMaxPro->text(), QStringLiteral("300"));
    QCOMPARE(w.leMaxSess->text(), QStringLiteral("472"));
    QVERIFY2(w.leCurPro->text().toInt() >= 1, qPrintable(w.leCurPro->text()));
    QVERIFY2(w.leCurSess->text().toInt() >= 1, qPrintable(w.leCurSess->text()));
    QCOMPARE(w.ledtAutoLotNum->text(), QStringLiteral("7"));

    QVERIFY2(server->run(QStringLiteral("stop")), qPrintable(server->error()));
    w.TimerLJCTimer();
    w.TimerCJTimer();
    QCOMPARE(w.leCurPro->text(), QStringLiteral("-2"));
    QCOMPARE(w.leCurSess->text(), QStringLiteral("-2"));
    QCOMPARE(w.ledtAutoLotNum->text(), QStringLiteral("失败"));
    QCOMPARE(boxes.errors, QStringList());

    QVERIFY2(server->run(QStringLiteral("start-again")), qPrintable(server->error()));
    QVERIFY2(server->setPendingCount(9), qPrintable(server->error()));
    w.TimerLJCTimer();
    w.TimerCJTimer();
    QCOMPARE(w.leMaxPro->text(), QStringLiteral("300"));
    QVERIFY2(w.leCurPro->text().toInt() >= 1, qPrintable(w.leCurPro->text()));
    QVERIFY2(w.leCurSess->text().toInt() >= 1, qPrintable(w.leCurSess->text()));
    QCOMPARE(w.ledtAutoLotNum->text(), QStringLiteral("9"));
    QCOMPARE(boxes.errors, QStringList());
    QCOMPARE(player->played, QStringList());
}

// A count that reaches its limit sounds its monitor's alarm, through the
// alarm steps of the audio layer.
void TestOdbcMonitors::alarmsFromTheServer()
{
    QVERIFY2(server->setPendingCount(5), qPrintable(server->error()));
    RecordingDialogs boxes;
    makeWindow();
    TfrmMain &w = *window;
    w.cbAutoLot->click();
    w.ledtJCPT->setText(QStringLiteral("1"));
    w.ledtCJPT->setText(QStringLiteral("5"));

    w.TimerLJCTimer();
    QCOMPARE(player->played.size(), 1);
    QCOMPARE(fileName(player->played.last()), QStringLiteral("jcs.wav"));
    w.TimerCJTimer();
    QCOMPARE(w.ledtAutoLotNum->text(), QStringLiteral("5"));
    QCOMPARE(player->played.size(), 2);
    QCOMPARE(fileName(player->played.last()), QStringLiteral("vol.wav"));

    // Below the limits: silence.
    QVERIFY2(server->setPendingCount(4), qPrintable(server->error()));
    w.ledtJCPT->setText(QStringLiteral("100000"));
    w.TimerLJCTimer();
    w.TimerCJTimer();
    QCOMPARE(w.ledtAutoLotNum->text(), QStringLiteral("4"));
    QCOMPARE(player->played.size(), 2);
    QCOMPARE(boxes.errors, QStringList());
}

// A statement the server holds (it waits for a lock another session keeps)
// outlives QueryTimeout: SQLCancel on its statement handle ends it (there is
// no other way on Windows), the count fails within QueryTimeout + 1 s, the
// call's thread ends, and once the lock is gone the next call logs on afresh.
void TestOdbcMonitors::hungCallEndedBySqlCancel()
{
    QVERIFY2(server->setPendingCount(6), qPrintable(server->error()));
    RecordingDialogs boxes;
    makeWindow();
    ConnectionSettings s = mydm->SQLConn->settings();
    s.queryTimeout = 2;
    mydm->SQLConn->configure(s);
    TfrmMain &w = *window;
    w.cbAutoLot->click();
    w.TimerCJTimer();
    QCOMPARE(w.ledtAutoLotNum->text(), QStringLiteral("6"));
    const int logons = mydm->SQLConn->logonCount();

    const QString lockName = QStringLiteral("hvi-lock");
    {
        QSqlDatabase lock = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), lockName);
        lock.setDatabaseName(server->connectionString(true));
        QVERIFY2(lock.open(), qPrintable(lock.lastError().text()));
        QVERIFY(lock.transaction());
        QSqlQuery q(lock);
        QVERIFY2(q.exec(QStringLiteral("LOCK TABLE b_ctn_autolot IN ACCESS EXCLUSIVE MODE")),
                 qPrintable(q.lastError().text()));

        QElapsedTimer took;
        took.start();
        w.TimerCJTimer();
        const qint64 ms = took.elapsed();
        QCOMPARE(w.ledtAutoLotNum->text(), QStringLiteral("失败"));
        qInfo("the held count failed after %lld ms (QueryTimeout 2 s)", ms);
        QVERIFY2(ms < 3000, qPrintable(QString::number(ms)));
        // Ended, not only given up on: its thread goes while the lock is
        // still held.
        QTRY_COMPARE_WITH_TIMEOUT(TSQLConnection::abandonedCalls(), 0, 3000);
        QVERIFY(lock.rollback());
        lock.close();
    }
    QSqlDatabase::removeDatabase(lockName);

    w.TimerCJTimer();
    QCOMPARE(w.ledtAutoLotNum->text(), QStringLiteral("6"));
    QVERIFY(mydm->SQLConn->logonCount() > logons);
    QCOMPARE(boxes.errors, QStringList());
}

QTEST_MAIN(TestOdbcMonitors)
#include "tst_odbcmonitors.moc"
