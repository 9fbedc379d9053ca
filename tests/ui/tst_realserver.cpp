// The monitors through the real window against a real database server (a
// private PostgreSQL on loopback, with views named as the laboratory's), and
// against real timers and a real error box: a server that stops, one that
// hangs, a network that loses its connections, the operator's input while a
// call hangs, and a monitor whose own box stays open.

#include "UnMain.h"
#include "Un_MyDM.h"
#include "deskrig.h"
#include "labelededit.h"
#include "realserver.h"
#include "schedulingnoise.h"
#include "tcpproxy.h"
#include "vcltimer.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <qpa/qwindowsysteminterface.h>

#include <functional>
#include <memory>

using namespace hvi;
using namespace hvi::test;

namespace {
// Counts the paint events a widget receives.
class PaintCounter : public QObject
{
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Threads of this process that the database layer runs ("database"), as the
// operating system lists them.
int databaseThreads()
{
    int count = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "database")
            ++count;
    }
    return count;
}

// Input as the window system delivers it: queued with the window system's
// other events, not sent straight to the widget as QTest's helpers do.
void queueClick(QWidget *widget)
{
    QWidget *top = widget->window();
    const QPoint local = widget->mapTo(top, widget->rect().center());
    const QPoint global = top->mapToGlobal(local);
    QWindow *window = top->windowHandle();
    QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::AsynchronousDelivery>(
        window, local, global, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress);
    QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::AsynchronousDelivery>(
        window, local, global, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease);
}

void queueKeys(QWidget *top, const QString &text)
{
    for (const QChar c : text) {
        const int key = c.toUpper().unicode();
        QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(
            top->windowHandle(), QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(
            top->windowHandle(), QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
    }
}

// The aggregation statement of the sensor check, as PostgreSQL logs it when it
// rejects it (PostgreSQL 15 wants an alias for its subqueries): one line for
// each run of the check.
const QString sensorCheck = QStringLiteral("N_SUMTEMPERA");
} // namespace

class TestRealServer : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void monitorsFollowTheServerStoppedAndStarted_data();
    void monitorsFollowTheServerStoppedAndStarted();
    void hungServerNeverFreezesTheWindow();
    void lostNetworkIsRecoveredFrom_data();
    void lostNetworkIsRecoveredFrom();
    void inputTakesEffectDuringAHungCall();
    void monitorPollsWhileItsOwnErrorBoxIsOpen();

private:
    // The window, shown: on the server through driver (port: a proxy's),
    // or as the options say.
    void makeWindow(int queryTimeout, const QString &driver = QStringLiteral("QPSQL"), int port = 0);
    void makeWindow(const DeskRig::Options &options);

    std::unique_ptr<RealServer> server;
    std::unique_ptr<TcpProxy> proxy;
    std::unique_ptr<DeskRig> rig;
    TfrmMain *window = nullptr;
};

void TestRealServer::initTestCase()
{
    if (const QString why = RealServer::missing(QStringLiteral("QPSQL")); !why.isEmpty())
        QSKIP(qPrintable(why));
}

void TestRealServer::cleanup()
{
    // The proxy first: closing its ends lets calls still waiting on it return.
    proxy.reset();
    window = nullptr;
    rig.reset();
    server.reset();
}

void TestRealServer::makeWindow(int queryTimeout, const QString &driver, int port)
{
    makeWindow({.lab = false, .settings = server->settings(driver, queryTimeout, port)});
}

void TestRealServer::makeWindow(const DeskRig::Options &options)
{
    rig = std::make_unique<DeskRig>(options);
    window = &rig->window();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
}

void TestRealServer::monitorsFollowTheServerStoppedAndStarted_data()
{
    QTest::addColumn<QString>("driver");
    RealServer::addDriverRows();
}

void TestRealServer::monitorsFollowTheServerStoppedAndStarted()
{
    QFETCH(QString, driver);
    if (const QString why = RealServer::missing(driver); !why.isEmpty())
        QSKIP(qPrintable(why));
    server = std::make_unique<RealServer>();
    QVERIFY2(server->start(), qPrintable(server->errorString()));
    QVERIFY(server->setPendingCount(7));
    makeWindow(10, driver);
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
    QVERIFY(server->setPendingCount(9));
    w.TimerLJCTimer();
    w.TimerCJTimer();
    QVERIFY2(w.leCurPro->text().toInt() >= 1, qPrintable(w.leCurPro->text()));
    QVERIFY2(w.leCurSess->text().toInt() >= 1, qPrintable(w.leCurSess->text()));
    QCOMPARE(w.ledtAutoLotNum->text(), QStringLiteral("9"));
    QCOMPARE(w.leMaxPro->text(), QStringLiteral("300"));
    QCOMPARE(rig->boxes->errors, QStringList());
    QCOMPARE(rig->player->played, QStringList());
}

void TestRealServer::hungServerNeverFreezesTheWindow()
{
    server = std::make_unique<RealServer>();
    QVERIFY2(server->start(), qPrintable(server->errorString()));
    makeWindow(3);
    TfrmMain &w = *window;
    w.ledtLJCSX->setText(QStringLiteral("1"));
    w.ledtLJCSXChange();
    w.CheckBox2->click();
    QTRY_VERIFY_WITH_TIMEOUT(w.leCurPro->text().toInt() >= 1, 5000);
    QCOMPARE(w.leMaxPro->text(), QStringLiteral("300"));

    // The probe stands for the window system: how long is the window's
    // thread away between two of its turns, and does the window repaint?
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longestGap = 0;
    int mostAbandoned = 0;
    PaintCounter painted;
    w.installEventFilter(&painted);
    // A call gives up after 3 s: the statement under way when the server
    // stopped fails first, the other at most two time-outs later. The probe
    // looks, since the handlers wait inside it.
    qint64 firstFailedAt = -1;
    qint64 bothFailedAt = -1;
    bool busyCursor = false;
    const QString failed = QStringLiteral("-2");
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    connect(&probe, &QTimer::timeout, this, [&] {
        const qint64 now = clock.elapsed();
        longestGap = std::max(longestGap, now - last);
        last = now;
        mostAbandoned = std::max(mostAbandoned, TSQLConnection::abandonedCalls());
        w.update();
        busyCursor = busyCursor || w.cursor().shape() == Qt::BusyCursor;
        if (firstFailedAt < 0 && (w.leCurPro->text() == failed || w.leCurSess->text() == failed))
            firstFailedAt = now;
        if (bothFailedAt < 0 && w.leCurPro->text() == failed && w.leCurSess->text() == failed)
            bothFailedAt = now;
    });

    QVERIFY(server->freeze());
    // What the machine's load alone costs the threads of this process meanwhile.
    SchedulingNoise noise;
    int probeTurns = 0;
    connect(&probe, &QTimer::timeout, this, [&probeTurns] { ++probeTurns; });
    clock.start();
    probe.start(20);
    while (clock.elapsed() < 12000)
        QTest::qWait(50);
    const int paintsWhileFrozen = painted.paints;
    const int turnsWhileFrozen = probeTurns;
    const qint64 late = noise.longestLateMs();
    QVERIFY(server->thaw());
    clock.restart();
    last = 0;
    // Current again within two ticks of the thaw (one interval each, plus
    // the hung calls coming back).
    QTRY_VERIFY_WITH_TIMEOUT(w.leCurPro->text().toInt() >= 1 && w.leCurSess->text().toInt() >= 1, 3000);
    probe.stop();
    qInfo("frozen 12 s: first -2 after %lld ms, both after %lld ms; longest gap %lld ms; %d paints in %d probe "
          "turns; at most %d calls given up; current again %lld ms after the thaw; the machine's load kept a "
          "thread waiting up to %lld ms",
          firstFailedAt, bothFailedAt, longestGap, paintsWhileFrozen, turnsWhileFrozen, mostAbandoned,
          clock.elapsed(), late);

    // Each bound is the program's own, plus what the load was seen to cost.
    QVERIFY2(firstFailedAt >= 0 && firstFailedAt <= 4500 + late, qPrintable(QString::number(firstFailedAt)));
    QVERIFY2(bothFailedAt >= 0 && bothFailedAt <= 8000 + 2 * late, qPrintable(QString::number(bothFailedAt)));
    QVERIFY2(longestGap <= 200 + late, qPrintable(QStringLiteral("longest gap %1 ms").arg(longestGap)));
    // A repaint for at least one probe turn in six (an idle machine gives
    // about one in every turn); a thread that waited in the hung call would
    // give none at all.
    QVERIFY2(paintsWhileFrozen >= turnsWhileFrozen / 6, qPrintable(QString::number(paintsWhileFrozen)));
    QVERIFY2(mostAbandoned <= TSQLConnection::maxAbandonedCalls, qPrintable(QString::number(mostAbandoned)));
    QCOMPARE(w.leMaxPro->text(), QStringLiteral("300"));
    QCOMPARE(rig->boxes->errors, QStringList());
    // A busy cursor over the window while it waited, the normal one after.
    QVERIFY(busyCursor);
    QTRY_COMPARE(w.cursor().shape(), Qt::ArrowCursor);
    // The hung calls have returned and their threads and logons are gone.
    QTRY_COMPARE_WITH_TIMEOUT(TSQLConnection::abandonedCalls(), 0, 5000);
    w.CheckBox2->click();
}


void TestRealServer::lostNetworkIsRecoveredFrom_data()
{
    QTest::addColumn<QString>("driver");
    RealServer::addDriverRows();
}

void TestRealServer::lostNetworkIsRecoveredFrom()
{
    QFETCH(QString, driver);
    if (const QString why = RealServer::missing(driver); !why.isEmpty())
        QSKIP(qPrintable(why));
    server = std::make_unique<RealServer>();
    QVERIFY2(server->start(), qPrintable(server->errorString()));
    QVERIFY(server->setPendingCount(7));
    proxy = std::make_unique<TcpProxy>(server->host(), server->port());
    QVERIFY2(proxy->start(), qPrintable(proxy->errorString()));
    constexpr int queryTimeout = 3;
    makeWindow(queryTimeout, driver, proxy->port());
    TfrmMain &w = *window;
    for (LabeledEdit *interval : {w.ledtLJCSX, w.ledtCJSX})
        interval->setText(QStringLiteral("1"));
    w.ledtLJCSXChange();
    w.ledtCJSXChange();
    w.CheckBox2->click();
    w.cbAutoLot->click();
    QTRY_VERIFY_WITH_TIMEOUT(w.leCurPro->text().toInt() >= 1 && w.ledtAutoLotNum->text() == QLatin1String("7"), 5000);

    // Watched all along: the window's thread, the database threads, and the
    // connections the program holds open through the network.
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longestGap = 0;
    int mostThreads = 0;
    int mostConnections = 0;
    bool poolFailed = false;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    connect(&probe, &QTimer::timeout, this, [&] {
        const qint64 now = clock.elapsed();
        longestGap = std::max(longestGap, now - last);
        last = now;
        mostThreads = std::max(mostThreads, databaseThreads());
        mostConnections = std::max(mostConnections, proxy->openConnections());
        poolFailed = poolFailed || w.leCurPro->text() == QLatin1String("-2");
    });
    SchedulingNoise noise;
    clock.start();
    probe.start(20);

    proxy->partition();
    QVERIFY(server->setPendingCount(9));
    while (clock.elapsed() < 12000)
        QTest::qWait(50);
    proxy->heal();
    const qint64 healedAt = clock.elapsed();
    const auto current = [&] {
        return w.leCurPro->text().toInt() >= 1 && w.leCurSess->text().toInt() >= 1
               && w.ledtAutoLotNum->text() == QLatin1String("9");
    };
    // Two ticks of one second plus one time-out: the call under way when the
    // network healed may be on a connection that lived through it.
    constexpr qint64 allowed = 2 * 1000 + queryTimeout * 1000;
    QTRY_VERIFY_WITH_TIMEOUT(current(), 20000);
    const qint64 recovered = clock.elapsed() - healedAt;
    // Still current a few ticks later, with the dead connections still there.
    QTest::qWait(3000);
    probe.stop();
    const qint64 late = noise.longestLateMs();
    qInfo("%s: partition 12 s; current again %lld ms after healing; at most %d database threads and %d "
          "connections open; longest gap %lld ms; %d connections made; the machine's load kept a thread waiting "
          "up to %lld ms",
          qPrintable(driver), recovered, mostThreads, mostConnections, longestGap, proxy->acceptedConnections(),
          late);

    // The outage showed (the sampling count may get its turn only once the
    // network is back: the pool's ticks wait a time-out for each statement).
    QVERIFY(poolFailed);
    QVERIFY2(recovered <= allowed + 3 * late, qPrintable(QStringLiteral("current again after %1 ms").arg(recovered)));
    QVERIFY(current());
    QVERIFY2(mostThreads <= TSQLConnection::maxAbandonedCalls + 1, qPrintable(QString::number(mostThreads)));
    QVERIFY2(mostConnections <= TSQLConnection::maxAbandonedCalls + 1, qPrintable(QString::number(mostConnections)));
    QVERIFY2(longestGap <= 200 + late, qPrintable(QStringLiteral("longest gap %1 ms").arg(longestGap)));
    QCOMPARE(w.leMaxPro->text(), QStringLiteral("300"));
    QCOMPARE(rig->boxes->errors, QStringList());
    w.CheckBox2->click();
    w.cbAutoLot->click();
}

void TestRealServer::inputTakesEffectDuringAHungCall()
{
    server = std::make_unique<RealServer>();
    QVERIFY2(server->start(), qPrintable(server->errorString()));
    makeWindow(30);
    TfrmMain &w = *window;
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.ledtLJCSX->setText(QStringLiteral("1"));
    w.ledtLJCSXChange();
    w.CheckBox2->click();
    QTRY_VERIFY_WITH_TIMEOUT(w.leCurPro->text().toInt() >= 1, 5000);
    const int checksBefore = server->failedStatementCount(sensorCheck);

    // The steps run inside the handler's wait, so they are driven by a timer.
    QElapsedTimer clock;
    qint64 hungAt = -1;
    bool injected = false;
    bool seen = false;
    QString limitShown;
    bool boxTicked = true;
    bool timerOn = true;
    bool stillWaiting = false;
    int checksMeanwhile = -1;
    bool thawed = false;
    QTimer steps;
    connect(&steps, &QTimer::timeout, this, [&] {
        const bool waiting = w.cursor().shape() == Qt::BusyCursor;
        if (!server->isFrozen() && !thawed) {
            QVERIFY(server->freeze());
            clock.start();
            return;
        }
        if (hungAt < 0 && waiting)
            hungAt = clock.elapsed();
        if (hungAt < 0)
            return;
        const qint64 since = clock.elapsed() - hungAt;
        if (!injected && since >= 500) {
            // The operator types a new limit, unticks the switch and presses
            // "取消" twice, while the call hangs.
            w.ledtJCPT->setFocus();
            w.ledtJCPT->selectAll();
            queueKeys(&w, QStringLiteral("1"));
            queueClick(w.CheckBox2);
            queueClick(w.Button2);
            queueClick(w.Button2);
            injected = true;
        } else if (injected && !seen && since >= 1000) {
            limitShown = w.ledtJCPT->text();
            boxTicked = w.CheckBox2->isChecked();
            timerOn = w.TimerLJC->enabled() || w.TimerLJC->isActive();
            stillWaiting = waiting;
            checksMeanwhile = server->failedStatementCount(sensorCheck);
            seen = true;
        } else if (seen && !thawed && since >= 5000) {
            // The call has hung 5 s; the server answers again.
            QVERIFY(server->thaw());
            thawed = true;
        }
    });
    steps.start(20);
    QTRY_VERIFY_WITH_TIMEOUT(thawed, 15000);
    // The tick goes on with the limit the field holds at its test: 1, so the
    // alarm sounds; then "取消" runs once.
    QTRY_COMPARE_WITH_TIMEOUT(rig->player->played.size(), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(server->failedStatementCount(sensorCheck), checksBefore + 1, 10000);
    QTest::qWait(1500);
    steps.stop();

    QVERIFY(stillWaiting);
    QCOMPARE(limitShown, QStringLiteral("1"));
    QVERIFY(!boxTicked);
    QVERIFY(!timerOn);
    QCOMPARE(checksMeanwhile, checksBefore);
    QCOMPARE(server->failedStatementCount(sensorCheck), checksBefore + 1);
    QCOMPARE(QFileInfo(rig->player->played.value(0)).fileName(), QStringLiteral("jcs.wav"));
    QCOMPARE(rig->player->played.size(), 1);
    QVERIFY(!w.TimerLJC->enabled());
    QCOMPARE(rig->boxes->errors, QStringList());
}

void TestRealServer::monitorPollsWhileItsOwnErrorBoxIsOpen()
{
    // The real error box this time, on a laboratory file.
    makeWindow({.processes = 120, .sessions = 130, .recordBoxes = false});
    LabDatabase &lab = *rig->lab;
    QVERIFY(lab.ok());
    TfrmMain &w = *window;
    w.ledtJCPT->setText(QStringLiteral("abc"));
    w.ledtLJCSX->setText(QStringLiteral("1"));
    w.ledtLJCSXChange();
    w.CheckBox2->click();

    QElapsedTimer clock;
    QList<QPointer<QMessageBox>> boxesSeen;
    QStringList texts;
    qint64 openedAt = -1;
    bool countChangedWhileOpen = false;
    bool changed = false;
    QTimer watcher;
    connect(&watcher, &QTimer::timeout, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        if (!boxesSeen.contains(box)) {
            boxesSeen.append(box);
            texts.append(box->text());
        }
        if (openedAt < 0)
            openedAt = clock.elapsed();
        const qint64 open = clock.elapsed() - openedAt;
        if (!changed && open >= 1000) {
            lab.setProcesses(77);
            changed = true;
        }
        if (changed && w.leCurPro->text() == QLatin1String("77"))
            countChangedWhileOpen = true;
        if (open >= 4000) {
            // The operator mends the field, then dismisses the box.
            w.ledtJCPT->setText(QStringLiteral("210"));
            box->accept();
        }
    });
    clock.start();
    watcher.start(50);
    QTRY_VERIFY_WITH_TIMEOUT(openedAt >= 0 && !QApplication::activeModalWidget() && clock.elapsed() > openedAt + 4000,
                             9000);
    QVERIFY(countChangedWhileOpen);
    QCOMPARE(boxesSeen.size(), 1);
    QCOMPARE(texts, QStringList{QStringLiteral("'abc' is not a valid integer value.")});
    // After the mend, the next ticks are clean.
    lab.setProcesses(66);
    QTRY_COMPARE_WITH_TIMEOUT(w.leCurPro->text(), QStringLiteral("66"), 2500);
    QTest::qWait(1200);
    QCOMPARE(boxesSeen.size(), 1);
    QVERIFY(!QApplication::activeModalWidget());
    watcher.stop();
    w.CheckBox2->click();
}

QTEST_MAIN(TestRealServer)
#include "tst_realserver.moc"
