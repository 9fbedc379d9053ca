// The Windows build's pool and sampling monitors through QODBC and Wine's
// ODBC on a real database server: a private PostgreSQL with views named as
// the laboratory's, reached with the psqlODBC driver as Oracle's ODBC driver
// is reached at the laboratory. The server runs beside Wine; this test has
// tests/support/pgserver-host.sh start, stop and start it again.

#include "UnMain.h"
#include "Un_MyDM.h"
#include "deskrig.h"
#include "labelededit.h"
#include "realserver.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <memory>

using namespace hvi;
using namespace hvi::test;

namespace {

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
    void cleanup();
    void monitorsFollowTheServerStoppedAndStarted();
    void alarmsFromTheServer();
    void hungCallEndedBySqlCancel();

private:
    void makeWindow();

    std::unique_ptr<RealServer> server;
    std::unique_ptr<DeskRig> rig;
    TfrmMain *window = nullptr;
};

void TestOdbcMonitors::initTestCase()
{
    QVERIFY(QSqlDatabase::isDriverAvailable(QStringLiteral("QODBC")));
    if (const QString why = RealServer::missing(QStringLiteral("QODBC")); !why.isEmpty())
        QSKIP(qPrintable(why));
    server = std::make_unique<RealServer>();
    QVERIFY2(server->start(), qPrintable(server->errorString()));
}

void TestOdbcMonitors::cleanupTestCase()
{
    server.reset();
}

void TestOdbcMonitors::cleanup()
{
    window = nullptr;
    rig.reset();
}

void TestOdbcMonitors::makeWindow()
{
    rig = std::make_unique<DeskRig>(
        DeskRig::Options{.lab = false, .settings = server->settings(QStringLiteral("QODBC"), 20)});
    window = &rig->window();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
}

void TestOdbcMonitors::monitorsFollowTheServerStoppedAndStarted()
{
    QVERIFY2(server->setPendingCount(7), qPrintable(server->errorString()));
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

    QVERIFY2(server->stop(), qPrintable(server->errorString()));
    w.TimerLJCTimer();
    w.TimerCJTimer();
    QCOMPARE(w.leCurPro->text(), QStringLiteral("-2"));
    QCOMPARE(w.leCurSess->text(), QStringLiteral("-2"));
    QCOMPARE(w.ledtAutoLotNum->text(), QStringLiteral("失败"));
    QCOMPARE(rig->boxes->errors, QStringList());

    QVERIFY2(server->startAgain(), qPrintable(server->errorString()));
    QVERIFY2(server->setPendingCount(9), qPrintable(server->errorString()));
    w.TimerLJCTimer();
    w.TimerCJTimer();
    QCOMPARE(w.leMaxPro->text(), QStringLiteral("300"));
    QVERIFY2(w.leCurPro->text().toInt() >= 1, qPrintable(w.leCurPro->text()));
    QVERIFY2(w.leCurSess->text().toInt() >= 1, qPrintable(w.leCurSess->text()));
    QCOMPARE(w.ledtAutoLotNum->text(), QStringLiteral("9"));
    QCOMPARE(rig->boxes->errors, QStringList());
    QCOMPARE(rig->player->played, QStringList());
}

// A count that reaches its limit sounds its monitor's alarm, through the
// alarm steps of the audio layer.
void TestOdbcMonitors::alarmsFromTheServer()
{
    QVERIFY2(server->setPendingCount(5), qPrintable(server->errorString()));
    makeWindow();
    TfrmMain &w = *window;
    w.cbAutoLot->click();
    w.ledtJCPT->setText(QStringLiteral("1"));
    w.ledtCJPT->setText(QStringLiteral("5"));

    w.TimerLJCTimer();
    QCOMPARE(rig->player->played.size(), 1);
    QCOMPARE(fileName(rig->player->played.last()), QStringLiteral("jcs.wav"));
    w.TimerCJTimer();
    QCOMPARE(w.ledtAutoLotNum->text(), QStringLiteral("5"));
    QCOMPARE(rig->player->played.size(), 2);
    QCOMPARE(fileName(rig->player->played.last()), QStringLiteral("vol.wav"));

    // Below the limits: silence.
    QVERIFY2(server->setPendingCount(4), qPrintable(server->errorString()));
    w.ledtJCPT->setText(QStringLiteral("100000"));
    w.TimerLJCTimer();
    w.TimerCJTimer();
    QCOMPARE(w.ledtAutoLotNum->text(), QStringLiteral("4"));
    QCOMPARE(rig->player->played.size(), 2);
    QCOMPARE(rig->boxes->errors, QStringList());
}

// A statement the server holds (it waits for a lock another session keeps)
// outlives QueryTimeout: SQLCancel on its statement handle ends it (there is
// no other way on Windows), the count fails within QueryTimeout + 1 s, the
// call's thread ends, and once the lock is gone the next call logs on afresh.
void TestOdbcMonitors::hungCallEndedBySqlCancel()
{
    QVERIFY2(server->setPendingCount(6), qPrintable(server->errorString()));
    makeWindow();
    TSQLConnection &conn = *rig->dm().SQLConn;
    ConnectionSettings s = conn.settings();
    s.queryTimeout = 2;
    conn.configure(s);
    TfrmMain &w = *window;
    w.cbAutoLot->click();
    w.TimerCJTimer();
    QCOMPARE(w.ledtAutoLotNum->text(), QStringLiteral("6"));
    const int logons = conn.logonCount();

    const QString lockName = QStringLiteral("hvi-lock");
    {
        QSqlDatabase lock = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), lockName);
        lock.setDatabaseName(server->adminConnectionString());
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
    QVERIFY(conn.logonCount() > logons);
    QCOMPARE(rig->boxes->errors, QStringList());
}

QTEST_MAIN(TestOdbcMonitors)
#include "tst_odbcmonitors.moc"
