// The connection-pool and pending-sampling monitors, driven through the
// window against a real SQLite laboratory database. The alarm's player and
// mixer are stand-ins; the real ones are tested with the audio layer.

#include "UnMain.h"
#include "labelededit.h"
#include "readingsmodel.h"
#include "vcltimer.h"
#include "Un_MyDM.h"
#include "deskrig.h"
#include "statements.h"

#include <QCheckBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include <memory>

using namespace hvi;
using namespace hvi::test;

namespace {
// File names of the sounds played, in order.
QStringList names(const QStringList &paths)
{
    QStringList out;
    // Keeps only the file name of each played path, so the checks do not depend on the folder the
    // sounds come from.
    for (const QString &p : paths)
        out.append(QFileInfo(p).fileName());
    return out;
}
} // namespace

// Each test gets a fresh rig with 180 processes, 200 sessions and 20 pending checks, the values
// the first ticks below expect. Ticks are mostly run by calling TimerLJCTimer or TimerCJTimer
// directly instead of waiting for the timers.
class TestMonitors : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void poolTickFillsAllFourFields();
    void poolMaximaAreReadOnce();
    void poolAlarm_data();
    void poolAlarm();
    void poolBadLimitReportedAtEveryTick();
    void poolNestedTicksDoNotStackBoxes();
    void poolUnreachableDatabaseAndRecovery_data();
    void poolUnreachableDatabaseAndRecovery();

    void samplingTickShowsCount();
    void samplingAlarm_data();
    void samplingAlarm();
    void samplingFailures_data();
    void samplingFailures();
    void samplingSurvivesPoolReconnects();
    void samplingReopensAfterSwitchClicks();

    void ticksNestedInTheirOwnAlarmStartNoSecondOne_data();
    void ticksNestedInTheirOwnAlarmStartNoSecondOne();

    void ticksThatFindWhatIsShownRepaintNothing();

    void firstPollOneIntervalAfterTicking_data();
    void firstPollOneIntervalAfterTicking();
    void untickingBeforeTheIntervalRunsNothing();

private:
    std::unique_ptr<DeskRig> rig;
    TfrmMain *w = nullptr;
};

void TestMonitors::init()
{
    rig = std::make_unique<DeskRig>(
        DeskRig::Options{.processes = 180, .sessions = 200, .pendingChecks = 20, .mixer = {.level = 20000}});
    // Stops early if the laboratory database could not be set up, before any tick reads it.
    QVERIFY(rig->lab->ok());
    w = &rig->window();
}

void TestMonitors::cleanup()
{
    w = nullptr;
    rig.reset();
}

// One tick fills both maxima and both current counts. 180 processes is below the start limit of
// 210, so no sound plays.
void TestMonitors::poolTickFillsAllFourFields()
{
    w->TimerLJCTimer();
    QCOMPARE(w->leMaxPro->text(), QStringLiteral("300"));
    QCOMPARE(w->leMaxSess->text(), QStringLiteral("472"));
    QCOMPARE(w->leCurPro->text(), QStringLiteral("180"));
    QCOMPARE(w->leCurSess->text(), QStringLiteral("200"));
    QVERIFY(rig->player->played.isEmpty());
    QVERIFY(rig->boxes->errors.isEmpty());
    // Four logons on the first tick: one per statement.
    QCOMPARE(mydm->SQLConn->logonCount(), 4);
}

// After the first tick the maxima are kept. Changing the parameter view and the counts moves only
// the current fields. Logons go to 4 on the first tick and add 2 on each later one, so the second
// tick ends at 6.
void TestMonitors::poolMaximaAreReadOnce()
{
    w->TimerLJCTimer();
    rig->lab->exec(QStringLiteral("UPDATE \"v$parameter\" SET value = '999'"));
    rig->lab->setProcesses(150);
    rig->lab->setSessions(151);
    w->TimerLJCTimer();
    QCOMPARE(w->leMaxPro->text(), QStringLiteral("300"));
    QCOMPARE(w->leMaxSess->text(), QStringLiteral("472"));
    QCOMPARE(w->leCurPro->text(), QStringLiteral("150"));
    QCOMPARE(w->leCurSess->text(), QStringLiteral("151"));
    // Later ticks log on twice.
    QCOMPARE(mydm->SQLConn->logonCount(), 6);
    // Sessions above their maximum are shown, never compared.
    rig->lab->setSessions(500);
    w->TimerLJCTimer();
    QCOMPARE(w->leCurSess->text(), QStringLiteral("500"));
    // Only processes are compared with the limit, and 150 is below 210, so 500 sessions alone stay
    // silent.
    QVERIFY(rig->player->played.isEmpty());
}

// The alarm sounds once processes reach the limit: 210 against 210 sounds, 209 does not. Leading
// blanks in the limit are accepted. A limit of 0 sounds even at 0 processes, and a limit of -1
// sounds at 3.
void TestMonitors::poolAlarm_data()
{
    QTest::addColumn<int>("processes");
    QTest::addColumn<QString>("limit");
    QTest::addColumn<bool>("alarm");
    QTest::newRow("below the limit") << 209 << "210" << false;
    QTest::newRow("equal to the limit") << 210 << "210" << true;
    QTest::newRow("above the limit") << 250 << "210" << true;
    QTest::newRow("limit 0") << 0 << "0" << true;
    QTest::newRow("limit with leading blanks") << 210 << "  210" << true;
    QTest::newRow("negative limit") << 3 << "-1" << true;
}

void TestMonitors::poolAlarm()
{
    QFETCH(int, processes);
    QFETCH(QString, limit);
    QFETCH(bool, alarm);
    rig->lab->setProcesses(processes);
    w->ledtJCPT->setText(limit);
    w->TimerLJCTimer();
    QCOMPARE(w->leCurPro->text(), QString::number(processes));
    // jcs.wav is the pool monitor's sound; the sampling monitor plays vol.wav.
    QCOMPARE(names(rig->player->played), alarm ? QStringList{QStringLiteral("jcs.wav")} : QStringList{});
    QVERIFY(rig->boxes->errors.isEmpty());
}

// A limit that does not parse is reported on every tick, not only the first, and no sound plays.
// The counts are still written before the report.
void TestMonitors::poolBadLimitReportedAtEveryTick()
{
    rig->lab->setProcesses(500);
    w->ledtJCPT->setText(QStringLiteral("abc"));
    for (int tick = 1; tick <= 3; ++tick) {
        rig->lab->setProcesses(500 + tick);
        w->TimerLJCTimer();
        // The fields hold this tick's values before the error is reported.
        QCOMPARE(w->leCurPro->text(), QString::number(500 + tick));
        QCOMPARE(rig->boxes->errors.size(), tick);
        QCOMPARE(rig->boxes->errors.last(), QStringLiteral("'abc' is not a valid integer value."));
    }
    QVERIFY(rig->player->played.isEmpty());
    // Mended: the monitor goes on by itself.
    w->ledtJCPT->setText(QStringLiteral("210"));
    w->TimerLJCTimer();
    // The mended tick adds no error. Processes stand at 503, above 210, so it sounds exactly once.
    QCOMPARE(rig->boxes->errors.size(), 3);
    QCOMPARE(names(rig->player->played), QStringList{QStringLiteral("jcs.wav")});
}

void TestMonitors::poolNestedTicksDoNotStackBoxes()
{
    // While the error box is open, the timer keeps ticking (the modal loop
    // dispatches ticks): those ticks still poll, but do not stack a second
    // copy of the same box.
    w->ledtJCPT->setText(QStringLiteral("x"));
    int nested = 0;
    // whileOpen runs each time an error box is shown, so the tick called inside it is nested in
    // the outer box. nested counts those ticks and stops at three.
    rig->boxes->whileOpen = [&] {
        if (nested >= 3)
            return;
        ++nested;
        rig->lab->setProcesses(300 + nested);
        w->TimerLJCTimer();
        QCOMPARE(w->leCurPro->text(), QString::number(300 + nested));
    };
    w->TimerLJCTimer();
    QCOMPARE(nested, 1); // the nested tick opened no box, so nothing nested further
    QCOMPARE(rig->boxes->errors, QStringList{QStringLiteral("'x' is not a valid integer value.")});
    // No box stays recorded as open on guardLJC once the outer tick returns.
    QVERIFY(w->guardLJC.openBoxes().isEmpty());
    // Once the box is closed, the next failing tick shows it again.
    rig->boxes->whileOpen = nullptr;
    w->TimerLJCTimer();
    QCOMPARE(rig->boxes->errors.size(), 2);
    // A different error while the box is open is still shown.
    rig->boxes->clear();
    // The nested tick first clears whileOpen, so its own box nests no further. Its text "y"
    // differs from the open "x" box and is therefore shown, not suppressed.
    rig->boxes->whileOpen = [&] {
        rig->boxes->whileOpen = nullptr;
        w->ledtJCPT->setText(QStringLiteral("y"));
        w->TimerLJCTimer();
    };
    w->TimerLJCTimer();
    QCOMPARE(rig->boxes->errors, (QStringList{QStringLiteral("'x' is not a valid integer value."),
                                         QStringLiteral("'y' is not a valid integer value.")}));
}

void TestMonitors::poolUnreachableDatabaseAndRecovery_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("missing folder") << "missing";
    QTest::newRow("not a database") << "garbage";
    QTest::newRow("views missing") << "empty";
}

// Each fault makes the pool's statements fail. Every field then shows -2, and with a limit of 0 no
// alarm sounds, because -2 is below 0.
void TestMonitors::poolUnreachableDatabaseAndRecovery()
{
    QFETCH(QString, fault);
    QTemporaryDir dir;
    ConnectionSettings broken;
    broken.driver = QStringLiteral("QSQLITE");
    broken.database = dir.filePath(QStringLiteral("nowhere/lab.db"));
    // "missing" points into a folder that does not exist. "garbage" writes 4096 bytes of x.
    // "empty" leaves a zero-length file that holds none of the views.
    if (fault == QLatin1String("garbage") || fault == QLatin1String("empty")) {
        broken.database = dir.filePath(QStringLiteral("broken.db"));
        QFile f(broken.database);
        QVERIFY(f.open(QIODevice::WriteOnly));
        if (fault == QLatin1String("garbage"))
            f.write(QByteArray(4096, 'x'));
    }
    mydm->SQLConn->configure(broken);
    w->ledtJCPT->setText(QStringLiteral("0")); // -2 < 0: still no alarm
    w->TimerLJCTimer();
    for (LabeledEdit *f : {w->leMaxPro, w->leMaxSess, w->leCurPro, w->leCurSess})
        QCOMPARE(f->text(), QStringLiteral("-2"));
    QVERIFY(rig->player->played.isEmpty());
    QVERIFY(rig->boxes->errors.isEmpty());
    // A second failing tick also stays quiet and reports nothing.
    w->TimerLJCTimer();
    QVERIFY(rig->player->played.isEmpty());

    // The database is back: the next tick reads the maxima that failed.
    mydm->SQLConn->configure(rig->lab->settings());
    w->ledtJCPT->setText(QStringLiteral("210"));
    w->TimerLJCTimer();
    QCOMPARE(w->leMaxPro->text(), QStringLiteral("300"));
    QCOMPARE(w->leMaxSess->text(), QStringLiteral("472"));
    QCOMPARE(w->leCurPro->text(), QStringLiteral("180"));
    QCOMPARE(w->leCurSess->text(), QStringLiteral("200"));

    // Once read, a maximum is not read again.
    rig->lab->exec(QStringLiteral("UPDATE \"v$parameter\" SET value = '999'"));
    w->TimerLJCTimer();
    QCOMPARE(w->leMaxPro->text(), QStringLiteral("300"));
    QCOMPARE(w->leMaxSess->text(), QStringLiteral("472"));

    // A limit of -2 sounds even when the count fails; the maxima read stay.
    mydm->SQLConn->configure(broken);
    w->ledtJCPT->setText(QStringLiteral("-2"));
    w->TimerLJCTimer();
    // -2 is not below -2, so a failed count reaches this limit and the sound plays.
    QCOMPARE(names(rig->player->played), QStringList{QStringLiteral("jcs.wav")});
    QCOMPARE(w->leMaxPro->text(), QStringLiteral("300"));
    QCOMPARE(w->leMaxSess->text(), QStringLiteral("472"));
}

// Each tick rereads the count, 20 and then 25, both below the start limit of 32, so no sound
// plays.
void TestMonitors::samplingTickShowsCount()
{
    w->cbAutoLot->click();
    w->TimerCJTimer();
    QCOMPARE(w->ledtAutoLotNum->text(), QStringLiteral("20"));
    rig->lab->setPendingChecks(25);
    w->TimerCJTimer();
    QCOMPARE(w->ledtAutoLotNum->text(), QStringLiteral("25"));
    QVERIFY(rig->player->played.isEmpty());
    QVERIFY(rig->boxes->errors.isEmpty());
}

// Same rule as the pool: a count equal to or above the limit sounds. 32 against 32 sounds, 31 does
// not, and 0 against 0 sounds.
void TestMonitors::samplingAlarm_data()
{
    QTest::addColumn<int>("pending");
    QTest::addColumn<QString>("limit");
    QTest::addColumn<bool>("alarm");
    QTest::newRow("below") << 31 << "32" << false;
    QTest::newRow("equal") << 32 << "32" << true;
    QTest::newRow("above") << 40 << "32" << true;
    QTest::newRow("zero with limit zero") << 0 << "0" << true;
}

void TestMonitors::samplingAlarm()
{
    QFETCH(int, pending);
    QFETCH(QString, limit);
    QFETCH(bool, alarm);
    rig->lab->setPendingChecks(pending);
    w->ledtCJPT->setText(limit);
    // The switch is ticked before the tick, because ticking loads the pending-count statement into
    // SQLQueryB.
    w->cbAutoLot->click();
    w->TimerCJTimer();
    QCOMPARE(w->ledtAutoLotNum->text(), QString::number(pending));
    QCOMPARE(names(rig->player->played), alarm ? QStringList{QStringLiteral("vol.wav")} : QStringList{});
}

void TestMonitors::samplingFailures_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("limit of letters") << "limit";
    QTest::newRow("empty limit") << "empty limit";
    QTest::newRow("missing table") << "table";
    QTest::newRow("NULL count") << "null";
    QTest::newRow("database unreachable") << "unreachable";
}

// Each fault runs for two ticks. The field shows the failure text, and neither a sound nor a box
// follows, even though 40 pending is above the limit.
void TestMonitors::samplingFailures()
{
    QFETCH(QString, fault);
    rig->lab->setPendingChecks(40); // above the limit: only a failure keeps it quiet
    w->cbAutoLot->click();
    ConnectionSettings unreachable;
    unreachable.driver = QStringLiteral("QSQLITE");
    unreachable.database = QStringLiteral("/nonexistent/folder/lab.db");
    for (int tick = 0; tick < 2; ++tick) {
        if (fault == QLatin1String("limit"))
            w->ledtCJPT->setText(QStringLiteral("abc"));
        else if (fault == QLatin1String("empty limit"))
            w->ledtCJPT->setText(QString());
        else if (fault == QLatin1String("table"))
            rig->lab->exec(QStringLiteral("ALTER TABLE b_ctn_autolot RENAME TO b_ctn_autolot_old"));
        else if (fault == QLatin1String("null"))
            mydm->SQLQueryB->setSql(QStringLiteral("select NULL as ct"));
        else
            mydm->SQLConn->configure(unreachable);
        w->TimerCJTimer();
        QCOMPARE(w->ledtAutoLotNum->text(), QStringLiteral("失败"));
        // The table is renamed back after each tick so that the next tick's rename succeeds.
        if (fault == QLatin1String("table"))
            rig->lab->exec(QStringLiteral("ALTER TABLE b_ctn_autolot_old RENAME TO b_ctn_autolot"));
    }
    QVERIFY(rig->player->played.isEmpty());
    QVERIFY(rig->boxes->errors.isEmpty());
    QVERIFY(rig->boxes->messages.isEmpty());

    // The fault is gone: the count again at the next tick.
    w->ledtCJPT->setText(QStringLiteral("100"));
    mydm->SQLQueryB->setSql(sql::PendingCount);
    mydm->SQLConn->configure(rig->lab->settings());
    w->TimerCJTimer();
    QCOMPARE(w->ledtAutoLotNum->text(), QStringLiteral("40"));
}

void TestMonitors::samplingSurvivesPoolReconnects()
{
    w->cbAutoLot->click();
    w->TimerCJTimer();
    QCOMPARE(w->ledtAutoLotNum->text(), QStringLiteral("20"));
    QVERIFY(mydm->SQLQueryB->isOpen());
    // A pool tick between two sampling ticks logs on anew, closing SQLQueryB.
    w->TimerLJCTimer();
    QVERIFY(!mydm->SQLQueryB->isOpen());
    rig->lab->setPendingChecks(21);
    // The query that the pool tick closed is opened again, not left failing: 21 is shown.
    w->TimerCJTimer();
    QCOMPARE(w->ledtAutoLotNum->text(), QStringLiteral("21"));
    // Still open from the last tick: re-executed, never a stale count.
    QVERIFY(mydm->SQLQueryB->isOpen());
    rig->lab->setPendingChecks(22);
    w->TimerCJTimer();
    QCOMPARE(w->ledtAutoLotNum->text(), QStringLiteral("22"));
}

void TestMonitors::samplingReopensAfterSwitchClicks()
{
    w->cbAutoLot->click();
    w->TimerCJTimer();
    QVERIFY(mydm->SQLQueryB->isOpen());
    w->cbAutoLot->click(); // unticked: statement reloaded, query closed
    QVERIFY(!mydm->SQLQueryB->isOpen());
    QVERIFY(!w->TimerCJ->enabled());
    QCOMPARE(w->ledtAutoLotNum->text(), QStringLiteral("20")); // last text stays
    // Ticking the switch again reloads the statement, and the next tick opens it and shows the new
    // count of 5.
    w->cbAutoLot->click();
    rig->lab->setPendingChecks(5);
    w->TimerCJTimer();
    QCOMPARE(w->ledtAutoLotNum->text(), QStringLiteral("5"));
}

void TestMonitors::ticksNestedInTheirOwnAlarmStartNoSecondOne_data()
{
    QTest::addColumn<bool>("pool");
    QTest::newRow("connection pool") << true;
    QTest::newRow("sampling") << false;
}

void TestMonitors::ticksNestedInTheirOwnAlarmStartNoSecondOne()
{
    // A line without a volume control: every volume call shows a message, and
    // while it is open the monitor's timer keeps ticking.
    QFETCH(bool, pool);
    rig->mixer->failAt = FakeMixer::Step::Control;
    rig->lab->setProcesses(250);
    rig->lab->setPendingChecks(40);
    w->cbAutoLot->click();
    int nested = 0;
    // Each nested tick raises both counts, so its own new value can be seen in the field it
    // writes.
    rig->boxes->whileOpen = [&] {
        ++nested;
        rig->lab->setProcesses(250 + nested);
        rig->lab->setPendingChecks(40 + nested);
        if (pool)
            w->TimerLJCTimer();
        else
            w->TimerCJTimer();
        // The nested tick still polls and shows the new count.
        QCOMPARE((pool ? w->leCurPro : w->ledtAutoLotNum)->text(), QString::number((pool ? 250 : 40) + nested));
    };
    if (pool)
        w->TimerLJCTimer();
    else
        w->TimerCJTimer();
    // One alarm, after its two boxes (reading, raising; no level was read, so
    // nothing is restored); each box let one nested tick run.
    QCOMPARE(names(rig->player->played), QStringList{pool ? QStringLiteral("jcs.wav") : QStringLiteral("vol.wav")});
    // Two boxes allowed two nested ticks. Neither nested tick started a second alarm, although
    // both counts stay above their limits.
    QCOMPARE(rig->boxes->messages, (QStringList{QStringLiteral("GetLineInfo Error"), QStringLiteral("GetLineInfo Error")}));
    QCOMPARE(nested, 2);
    QVERIFY(rig->boxes->errors.isEmpty());
    // No mixer device is left open after the failed volume calls.
    QCOMPARE(rig->mixer->openDevices, 0);
    // Once the alarm is over, the next breach sounds again.
    rig->boxes->whileOpen = nullptr;
    if (pool)
        w->TimerLJCTimer();
    else
        w->TimerCJTimer();
    QCOMPARE(rig->player->played.size(), 2);
    // The sampling field never shows the failure text in either row.
    QVERIFY(w->ledtAutoLotNum->text() != QStringLiteral("失败"));
}

void TestMonitors::firstPollOneIntervalAfterTicking_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("intervalField");
    QTest::newRow("connection pool") << "CheckBox2" << "ledtLJCSX";
    QTest::newRow("sampling") << "cbAutoLot" << "ledtCJSX";
}

// With a one-second interval, ticking a switch polls nothing at once: there are 0 logons after
// events are processed. Values appear only after about one interval, checked as at least 950 ms to
// leave room for timer slack.
void TestMonitors::firstPollOneIntervalAfterTicking()
{
    QFETCH(QString, box);
    QFETCH(QString, intervalField);
    auto *field = w->findChild<LabeledEdit *>(intervalField);
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("1"));
    auto *b = w->findChild<QCheckBox *>(box);
    QElapsedTimer clock;
    clock.start();
    b->click();
    QCoreApplication::processEvents();
    QCOMPARE(mydm->SQLConn->logonCount(), 0);
    LabeledEdit *shown = box == QLatin1String("CheckBox2") ? w->leCurPro : w->ledtAutoLotNum;
    QTRY_VERIFY_WITH_TIMEOUT(!shown->text().isEmpty(), 3000);
    QVERIFY2(clock.elapsed() >= 950, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(shown->text(), box == QLatin1String("CheckBox2") ? QStringLiteral("180") : QStringLiteral("20"));
    // Unticks the switch so its timer is stopped before cleanup.
    b->click();
}

// Both switches run for 500 ms of a 1000 ms interval and are then unticked. Waiting 1200 ms more
// shows that the pending first tick was cancelled: no logon and no text.
void TestMonitors::untickingBeforeTheIntervalRunsNothing()
{
    for (LabeledEdit *f : {w->ledtLJCSX, w->ledtCJSX}) {
        f->selectAll();
        QTest::keyClicks(f, QStringLiteral("1"));
    }
    w->CheckBox2->click();
    w->cbAutoLot->click();
    QTest::qWait(500);
    w->CheckBox2->click();
    w->cbAutoLot->click();
    QTest::qWait(1200);
    QCOMPARE(mydm->SQLConn->logonCount(), 0);
    QVERIFY(w->leCurPro->text().isEmpty());
    QVERIFY(w->ledtAutoLotNum->text().isEmpty());
}

void TestMonitors::ticksThatFindWhatIsShownRepaintNothing()
{
    // Every field a tick writes and the reading list, watched for paints.
    class PaintSpy : public QObject
    {
    public:
        QStringList painted; // object names, in order
        // Returns false so painting goes ahead; the filter only records which watched object was
        // painted.
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                painted.append(watched->objectName());
            return false;
        }
    };
    // Adds readings for the watched sensors so the list already has rows before the spy is
    // installed.
    rig->lab->add(parseReadings(everyWatchedSensor(QStringLiteral("1/1"))));
    w->cbAutoLot->click();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    // No blinking text cursor in a watched field.
    w->Button1->setFocus();
    // Runs all three monitors and then waits 100 ms, so any paints they cause happen before the
    // next check.
    const auto ticks = [this] {
        w->TimerLJCTimer();
        w->TimerCJTimer();
        w->TimerWSDTimer();
        QTest::qWait(100);
    };
    ticks();
    QCOMPARE(w->readings()->count(), 6);
    QCOMPARE(w->ledtAutoLotNum->text(), QStringLiteral("20"));
    PaintSpy spy;
    // The viewport, not the view, receives the list's paint events, so it is given the name
    // ListView1 to appear as such in painted.
    w->ListView1->viewport()->setObjectName(QStringLiteral("ListView1"));
    for (QWidget *watched : {static_cast<QWidget *>(w->leMaxPro), static_cast<QWidget *>(w->leMaxSess),
                             static_cast<QWidget *>(w->leCurPro), static_cast<QWidget *>(w->leCurSess),
                             static_cast<QWidget *>(w->ledtAutoLotNum), w->ListView1->viewport()})
        watched->installEventFilter(&spy);

    // The laboratory as it was: nothing to repaint.
    ticks();
    QCOMPARE(spy.painted, QStringList());
    // Only what changed is repainted.
    rig->lab->setProcesses(181);
    rig->lab->setPendingChecks(21);
    ticks();
    // Duplicates are dropped and the order sorted, since one change can paint more than once and
    // in any order.
    spy.painted.removeDuplicates();
    spy.painted.sort();
    QCOMPARE(spy.painted, (QStringList{QStringLiteral("leCurPro"), QStringLiteral("ledtAutoLotNum")}));
    spy.painted.clear();
    rig->lab->add(parseReadings(QStringLiteral("65910104:1/1")));
    ticks();
    spy.painted.removeDuplicates();
    // A new reading repaints only the list; the unchanged count fields stay unpainted.
    QCOMPARE(spy.painted, QStringList{QStringLiteral("ListView1")});
    QCOMPARE(rig->boxes->errors, QStringList());
}

QTEST_MAIN(TestMonitors)
#include "tst_monitors.moc"
