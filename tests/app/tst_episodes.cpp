// Alarm episodes on the demo laboratory, through a real window, a real SQLite
// laboratory and a real history file: a breach over many ticks is one
// episode with its start, end, peak and alarms (every tick still sounds); a
// sensor breach names its sensors; a database gone for a few ticks, and a
// limit or N that is no number, are one blind episode each, with the reason;
// so is a watched sensor whose newest reading is stale, told at once.

#include "UnMain.h"
#include "Un_MyDM.h"
#include "alarmepisode.h"
#include "eventhistory.h"
#include "labdesk.h"
#include "labelededit.h"
#include "deskoptions.h"
#include "deskrig.h"

#include <QCheckBox>
#include <QSystemTrayIcon>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace hvi;
using namespace hvi::test;

// Each private slot is one test case; Qt Test runs init before and cleanup after every case, so
// each case starts with a fresh rig, window and temporary state directory, and any LabDesk it
// builds is a local that is gone before cleanup runs.
class TestEpisodes : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void poolBreachOfTenTicksIsOneEpisode();
    void trayNotifiesAnEpisodeAtItsStartAndEnd();
    void blindForThreeTicksIsNotified();
    void sensorBreachNamesItsSensors();
    void episodeUnderWayEndsWithTheDesk();
    void databaseStoppedIsOneBlindEpisode_data();
    void databaseStoppedIsOneBlindEpisode();
    void textThatIsNoNumberIsABlindEpisode_data();
    void textThatIsNoNumberIsABlindEpisode();
    void staleSensorIsABlindEpisode_data();
    void staleSensorIsABlindEpisode();

private:
    // Waits for the desk's history writer to finish, then reads the episodes back from its file,
    // so a case checks what was stored and not only what the recorder holds in memory.
    QList<AlarmEpisode> episodes(LabDesk &desk);
    // Points the shared connection either at the rig's laboratory or at a database path under a
    // directory that is never created, so every monitor's query fails until it is pointed back.
    void setLab(bool up);

    // Owns the laboratory, the sound player and the window for one case; w points into it and must
    // not outlive it.
    std::unique_ptr<DeskRig> rig;
    // Holds the history file and the unreachable database path for one case; it is deleted when
    // the case ends.
    std::unique_ptr<QTemporaryDir> state;
    TfrmMain *w = nullptr;
};

void TestEpisodes::init()
{
    // The starting values sit below the limits the cases check against: 180 processes against the
    // pool limit of 210, so a pool tick stays quiet until a case raises the count.
    rig = std::make_unique<DeskRig>(DeskRig::Options{
        .processes = 180,
        .sessions = 200,
        .pendingChecks = 20,
        .readings = parseReadings(everyWatchedSensor(QStringLiteral("1/1")))});
    // If the laboratory did not open, the case stops here instead of failing later on every query.
    QVERIFY(rig->lab->ok());
    w = &rig->window();
    state = std::make_unique<QTemporaryDir>();
}

void TestEpisodes::cleanup()
{
    // w is cleared first because it points into the rig that is reset next; the temporary
    // directory goes last, after the connection that setLab may have pointed at a path inside it.
    w = nullptr;
    rig.reset();
    state.reset();
}

QList<AlarmEpisode> TestEpisodes::episodes(LabDesk &desk)
{
    // QVERIFY returns from the function it is written in, which must return void, so it sits in a
    // lambda; on failure Qt Test records the failure and this helper goes on to return an empty or
    // partial list, which makes the caller's size checks fail as well.
    [&desk] { QVERIFY(desk.history()->waitForIdle()); }();
    HistoryQuery q;
    q.path = desk.history()->path();
    QList<AlarmEpisode> out;
    QString error;
    // The error text from readEpisodes becomes the failure message, so a broken history file is
    // reported by its reason.
    [&] { QVERIFY2(readEpisodes(q, &out, &error), qPrintable(error)); }();
    return out;
}

void TestEpisodes::setLab(bool up)
{
    if (up) {
        mydm->SQLConn->configure(rig->lab->settings());
        return;
    }
    // A copy of the real settings with only the database path changed, so nothing but the location
    // of the file makes the queries fail.
    ConnectionSettings broken = rig->lab->settings();
    broken.database = state->filePath(QStringLiteral("nowhere/lab.db"));
    mydm->SQLConn->configure(broken);
}

void TestEpisodes::poolBreachOfTenTicksIsOneEpisode()
{
    // Tray::Never keeps notices out of this case; the episode is checked through the recorder's
    // signals and the history file.
    LabDesk desk(*w, deskOptions(state->filePath(QStringLiteral("events.db")), LabDesk::Tray::Never));
    QSignalSpy started(&w->recorder, &MonitorRecorder::episodeStarted);
    QSignalSpy ended(&w->recorder, &MonitorRecorder::episodeEnded);
    w->CheckBox2->click();
    w->TimerLJCTimer(); // below the limit: nothing
    // Ten ticks, all over the limit of 210: the peak is 230 on the fifth tick and the last value
    // is 215, which are the peak and last asserted below.
    const QList<int> breach{211, 212, 213, 214, 230, 215, 216, 212, 211, 215};
    for (int processes : breach) {
        rig->lab->setProcesses(processes);
        w->TimerLJCTimer();
    }
    // Ten breaching ticks give one start and no end while the count is still over the limit, and
    // the recorder still holds the episode as open.
    QCOMPARE(started.size(), 1);
    QCOMPARE(ended.size(), 0);
    QVERIFY(w->recorder.episode(Monitor::Pool, EpisodeKind::Breach));
    // Once the count is back at 180, two quiet ticks later the episode has ended.
    rig->lab->setProcesses(180);
    w->TimerLJCTimer();
    w->TimerLJCTimer();
    QCOMPARE(ended.size(), 1);
    // Every tick of the breach sounded: the episode is around the sound.
    QCOMPARE(rig->player->played.size(), breach.size());

    // Read back from the history file: one episode with ten alarms, not one episode per tick.
    const QList<AlarmEpisode> all = episodes(desk);
    QCOMPARE(all.size(), 1);
    const AlarmEpisode &e = all.first();
    QCOMPARE(e.monitor, Monitor::Pool);
    QCOMPARE(e.kind, EpisodeKind::Breach);
    QCOMPARE(e.alarms, 10);
    QCOMPARE(e.peak, QStringLiteral("230"));
    QCOMPARE(e.last, QStringLiteral("215"));
    QCOMPARE(e.limit, QStringLiteral("210"));
    QCOMPARE(e.sound, QStringLiteral("jcs.wav"));
    QCOMPARE(e.endCause, EpisodeEnd::Cleared);
    QVERIFY(e.start.isValid() && e.end.isValid() && e.start <= e.end);
    // The stored episode equals the one carried as the first argument of episodeEnded.
    QCOMPARE(e, ended.at(0).at(0).value<AlarmEpisode>());
    // The per-tick rows stay as the detail.
    HistoryQuery q;
    q.path = desk.history()->path();
    QList<HistoryEvent> events;
    QString error;
    QVERIFY(readHistory(q, &events, &error));
    QCOMPARE(std::count_if(events.cbegin(), events.cend(),
                           [](const HistoryEvent &ev) { return ev.kind == EventKind::Alarm; }),
             10);
}

void TestEpisodes::episodeUnderWayEndsWithTheDesk()
{
    LabDesk desk(*w, deskOptions(state->filePath(QStringLiteral("events.db")), LabDesk::Tray::Always));
    QSignalSpy notified(&desk, &LabDesk::notified);
    w->CheckBox2->click();
    // Two ticks at 230 open an episode with two alarms, which is still running when the desk
    // closes.
    rig->lab->setProcesses(230);
    w->TimerLJCTimer();
    w->TimerLJCTimer();
    // Notices before closing are counted so that the check below looks only at what closing adds.
    const int noticesBefore = int(notified.size());
    // Closing ends the open episode with EpisodeEnd::DeskClosed and adds no notice; the ending is
    // written to the history.
    desk.closing();
    // Told in the history, not by a notice nobody would see.
    QCOMPARE(notified.size(), noticesBefore);
    const QList<AlarmEpisode> all = episodes(desk);
    QCOMPARE(all.size(), 1);
    // The stored episode is finished, not ongoing, and its summary says it was closed.
    QVERIFY(!all.first().ongoing());
    QCOMPARE(all.first().endCause, EpisodeEnd::DeskClosed);
    QCOMPARE(all.first().alarms, 2);
    QVERIFY2(episodeSummary(all.first(), false).contains(QStringLiteral("closed")),
             qPrintable(episodeSummary(all.first(), false)));
}

void TestEpisodes::trayNotifiesAnEpisodeAtItsStartAndEnd()
{
    LabDesk desk(*w, deskOptions(state->filePath(QStringLiteral("events.db")), LabDesk::Tray::Always));
    // Tray::Always creates a tray icon even on the offscreen platform, which has none of its own.
    QVERIFY(desk.tray());
    QSignalSpy notified(&desk, &LabDesk::notified);
    rig->lab->setProcesses(215);
    // Five ticks at 215 against the limit of 210 each sound and each count as unseen, but only the
    // start of the episode is notified.
    for (int i = 0; i < 5; ++i)
        w->TimerLJCTimer();
    // Five alarms sounded and counted; one notification.
    QCOMPARE(rig->player->played.size(), 5);
    QCOMPARE(desk.unseenAlarms(), 5);
    QCOMPARE(notified.size(), 1);
    // The first argument of notified is the title and the second the text; the text ends with the
    // value, the limit and how they compare.
    QVERIFY2(notified.at(0).at(1).toString().endsWith(QStringLiteral("pool: current processes 215 ≥ process alarm "
                                                                     "limit 210")),
             qPrintable(notified.at(0).at(1).toString()));
    rig->lab->setProcesses(180);
    w->TimerLJCTimer();
    w->TimerLJCTimer();
    QCOMPARE(notified.size(), 2);
    // The end of the episode is notified with its own title; its text gives the duration, then the
    // peak and the alarm count, here 215 and 5.
    QCOMPARE(notified.at(1).at(0).toString(), QStringLiteral("HVI Lab Monitor: alarm over"));
    const QString end = notified.at(1).at(1).toString();
    QVERIFY2(end.contains(QStringLiteral(" pool: the alarm is over after "))
                 && end.endsWith(QStringLiteral("(peak 215, 5 alarms)")),
             qPrintable(end));
    // The next breach is a new episode: notified again.
    rig->lab->setProcesses(216);
    w->TimerLJCTimer();
    QCOMPARE(notified.size(), 3);
}

void TestEpisodes::blindForThreeTicksIsNotified()
{
    LabDesk desk(*w, deskOptions(state->filePath(QStringLiteral("events.db")), LabDesk::Tray::Always));
    QVERIFY(desk.tray());
    QSignalSpy notified(&desk, &LabDesk::notified);
    // One good tick first, so that the blind period starts from a monitor that could see.
    w->TimerLJCTimer();
    setLab(false);
    // Two blind ticks go untold; the third blind tick in a row sends the first notice.
    w->TimerLJCTimer();
    w->TimerLJCTimer();
    QCOMPARE(notified.size(), 0);
    w->TimerLJCTimer();
    QCOMPARE(notified.size(), 1);
    QCOMPARE(notified.at(0).at(0).toString(), QStringLiteral("HVI Lab Monitor: a monitor cannot see"));
    const QString text = notified.at(0).at(1).toString();
    // The text says when the monitor stopped seeing and ends with the failure detail of the pool
    // query.
    QVERIFY2(text.contains(QStringLiteral(" pool: cannot see since "))
                 && text.endsWith(QStringLiteral("-2 in 当前进程数 当前会话数")),
             qPrintable(text));
    // Told once, however long it lasts; and told when it ends.
    w->TimerLJCTimer();
    w->TimerLJCTimer();
    QCOMPARE(notified.size(), 1);
    // One good tick ends the blind episode and sends the second notice.
    setLab(true);
    w->TimerLJCTimer();
    QCOMPARE(notified.size(), 2);
    QVERIFY2(notified.at(1).at(1).toString().contains(QStringLiteral(" pool: sees again after ")),
             qPrintable(notified.at(1).at(1).toString()));
    // A blind tick or two goes untold.
    setLab(false);
    w->TimerLJCTimer();
    w->TimerLJCTimer();
    setLab(true);
    w->TimerLJCTimer();
    QCOMPARE(notified.size(), 2);
}

void TestEpisodes::sensorBreachNamesItsSensors()
{
    // 65910103 has no temperature in tolerance among its latest two, 65910105
    // no humidity; the others are fine.
    QList<Reading> out = parseReadings(QStringLiteral("65910103:0/1 65910103:0/1 65910105:1/0 65910105:1/0"));
    for (Reading &r : out)
        r.set(QStringLiteral("N_TEMPERATURESTDDIF"), 0.5);
    rig->lab->add(out);
    LabDesk desk(*w, deskOptions(state->filePath(QStringLiteral("events.db")), LabDesk::Tray::Never));
    w->CheckBox3->click();
    // Two sensor ticks, two alarms, both in the same episode.
    w->TimerWSDTimer();
    w->TimerWSDTimer();
    const auto open = w->recorder.episode(Monitor::Sensors, EpisodeKind::Breach);
    QVERIFY(open);
    // The open episode names both failing sensors and none of the fine ones.
    QCOMPARE(open->sensors, (QStringList{"65910103", "65910105"}));
    // Turning the switch off ends it.
    w->CheckBox3->click();
    // Switching the monitor off ends the episode at once, without a further tick.
    QVERIFY(!w->recorder.episode(Monitor::Sensors, EpisodeKind::Breach));

    const QList<AlarmEpisode> all = episodes(desk);
    QCOMPARE(all.size(), 1);
    const AlarmEpisode &e = all.first();
    QCOMPARE(e.monitor, Monitor::Sensors);
    QCOMPARE(e.sensors, (QStringList{"65910103", "65910105"}));
    QCOMPARE(e.alarms, 2);
    // The recorded limit is the text "2", the same count as the latest two readings checked per
    // sensor.
    QCOMPARE(e.limit, QStringLiteral("2"));
    QCOMPARE(e.endCause, EpisodeEnd::SwitchedOff);
    const QString summary = episodeSummary(e, false);
    QVERIFY2(summary.contains(QStringLiteral("65910103, 65910105")), qPrintable(summary));
}

void TestEpisodes::databaseStoppedIsOneBlindEpisode_data()
{
    // The reason is carried as an int and compared as an int against the stored reason.
    QTest::addColumn<QString>("monitor");
    QTest::addColumn<int>("reason");
    QTest::newRow("pool") << "pool" << int(EventDetail::PoolFieldsFailed);
    QTest::newRow("sampling") << "sampling" << int(EventDetail::PendingUnreadable);
    QTest::newRow("sensors") << "sensors" << int(EventDetail::ListUnreadable);
}

void TestEpisodes::databaseStoppedIsOneBlindEpisode()
{
    QFETCH(QString, monitor);
    QFETCH(int, reason);
    LabDesk desk(*w, deskOptions(state->filePath(QStringLiteral("events.db")), LabDesk::Tray::Never));
    w->cbAutoLot->click(); // the sampling statement is set by its switch
    // The row names are known monitor names, so the optional from monitorFromName is always set
    // here.
    const Monitor m = *monitorFromName(monitor);
    // Each monitor has its own timer slot; the lambda calls the one that belongs to the row's
    // monitor.
    const auto tick = [this, m] {
        if (m == Monitor::Pool)
            w->TimerLJCTimer();
        else if (m == Monitor::Sampling)
            w->TimerCJTimer();
        else
            w->TimerWSDTimer();
    };
    tick();
    // Five ticks with the database unreachable keep one blind episode open, not five.
    setLab(false);
    for (int i = 0; i < 5; ++i)
        tick();
    QVERIFY(w->recorder.episode(m, EpisodeKind::Blind));
    // A single tick against the real database again ends the blind episode.
    setLab(true);
    tick();
    QVERIFY(!w->recorder.episode(m, EpisodeKind::Blind));

    const QList<AlarmEpisode> all = episodes(desk);
    QCOMPARE(all.size(), 1);
    const AlarmEpisode &e = all.first();
    QCOMPARE(e.monitor, m);
    QCOMPARE(e.kind, EpisodeKind::Blind);
    QCOMPARE(int(e.reason), reason);
    QCOMPARE(e.endCause, EpisodeEnd::Cleared);
    QVERIFY(e.end.isValid());
    // The summary of a blind episode is not empty, whatever the monitor.
    QVERIFY(!episodeSummary(e).isEmpty());
}

void TestEpisodes::textThatIsNoNumberIsABlindEpisode_data()
{
    QTest::addColumn<QString>("monitor");
    QTest::addColumn<int>("reason");
    QTest::newRow("process alarm limit") << "pool" << int(EventDetail::InvalidLimit);
    // For the sampling monitor a limit that is no number gives the same reason as an unreadable
    // pending count.
    QTest::newRow("pending alarm limit") << "sampling" << int(EventDetail::PendingUnreadable);
    QTest::newRow("readings per sensor") << "sensors" << int(EventDetail::InvalidReadings);
}

void TestEpisodes::textThatIsNoNumberIsABlindEpisode()
{
    QFETCH(QString, monitor);
    QFETCH(int, reason);
    LabDesk desk(*w, deskOptions(state->filePath(QStringLiteral("events.db")), LabDesk::Tray::Never));
    w->cbAutoLot->click();
    const Monitor m = *monitorFromName(monitor);
    // The field read by each monitor: the process limit for the pool, the pending limit for
    // sampling and the readings per sensor for sensors.
    LabeledEdit *field = m == Monitor::Pool ? w->ledtJCPT : m == Monitor::Sampling ? w->ledtCJPT : w->ledtWsdPt;
    // The good text is kept so that it can be put back to end the episode.
    const QString good = field->text();
    const auto tick = [this, m] {
        if (m == Monitor::Pool)
            w->TimerLJCTimer();
        else if (m == Monitor::Sampling)
            w->TimerCJTimer();
        else
            w->TimerWSDTimer();
    };
    tick();
    // "2l0" has a letter where a digit should be, so the field no longer holds a number.
    field->setText(QStringLiteral("2l0"));
    tick();
    tick();
    QVERIFY(w->recorder.episode(m, EpisodeKind::Blind));
    // The tick itself is marked as failed in the metrics, not only the episode as blind.
    QVERIFY(!*w->recorder.metrics().monitor(m).lastTickOk);
    field->setText(good);
    // Putting the good text back ends the blind episode on the next tick.
    tick();
    QVERIFY(!w->recorder.episode(m, EpisodeKind::Blind));

    const QList<AlarmEpisode> all = episodes(desk);
    QCOMPARE(all.size(), 1);
    QCOMPARE(all.first().kind, EpisodeKind::Blind);
    QCOMPARE(int(all.first().reason), reason);
    // For the pool and the sensors the episode keeps the text that could not be read as its last
    // value; sampling is left out of this check.
    if (m != Monitor::Sampling)
        QCOMPARE(all.first().last, QStringLiteral("2l0"));
}

void TestEpisodes::staleSensorIsABlindEpisode_data()
{
    // When StaleAfter is not given it is three refresh intervals: 3 × 60 s = 180 s is under 300 s,
    // so 5-minute-old readings are stale, while 3 × 600 s = 1800 s is not; an explicit 120 s is
    // stale whatever the interval, and 0 never marks a reading stale.
    QTest::addColumn<int>("staleAfter");     // [Desk] StaleAfter; -1: not given
    QTest::addColumn<QString>("interval");   // the sensor refresh field, seconds
    QTest::addColumn<bool>("stale");         // readings 5 minutes old are stale
    QTest::newRow("not given: 3 x 60 s") << -1 << "60" << true;
    QTest::newRow("not given: 3 x 600 s") << -1 << "600" << false;
    QTest::newRow("120 s") << 120 << "600" << true;
    QTest::newRow("0: never") << 0 << "1" << false;
}

void TestEpisodes::staleSensorIsABlindEpisode()
{
    QFETCH(int, staleAfter);
    QFETCH(QString, interval);
    QFETCH(bool, stale);
    // 65910101 and 65910104 last reported 5 minutes ago, the others just now.
    const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    const QDateTime now = QDateTime::currentDateTime();
    QList<Reading> readings = parseReadings(everyWatchedSensor(QStringLiteral("1/1")));
    for (Reading &r : readings) {
        const bool old = r.sensor == QStringLiteral("65910101") || r.sensor == QStringLiteral("65910104");
        // Timestamps are written as text in the same format the readings use, so the age is
        // measured from these times.
        r.time = (old ? now.addSecs(-300) : now).toString(format);
    }
    rig->lab->add(readings);
    LabDesk::Options options = deskOptions(state->filePath(QStringLiteral("events.db")), LabDesk::Tray::Always);
    // The StaleAfter setting is given before the desk is built from these options.
    options.settings.staleAfter = staleAfter;
    LabDesk desk(*w, options);
    QSignalSpy notified(&desk, &LabDesk::notified);
    w->ledtWSDSX->setText(interval);
    // The change handler is called by hand after setText so the monitor takes up the new refresh
    // interval.
    w->ledtWSDSXChange();
    w->CheckBox3->click();
    w->TimerWSDTimer();
    const auto blind = w->recorder.episode(Monitor::Sensors, EpisodeKind::Blind);
    // A stale sensor opens a blind episode on the very first tick, with no three-tick wait.
    QCOMPARE(bool(blind), stale);
    // The tick itself worked, and no alarm sounded for it.
    QVERIFY(*w->recorder.metrics().monitor(Monitor::Sensors).lastTickOk);
    QVERIFY(rig->player->played.isEmpty());
    if (!stale) {
        QCOMPARE(notified.size(), 0);
        return;
    }
    QCOMPARE(blind->reason, EventDetail::StaleReadings);
    // The episode names the stale sensors as its reason arguments.
    QCOMPARE(blind->reasonArgs, (QStringList{"65910101", "65910104"}));
    // Told at once: the readings have waited several intervals already.
    QCOMPARE(notified.size(), 1);
    QCOMPARE(notified.at(0).at(0).toString(), QStringLiteral("HVI Lab Monitor: a monitor cannot see"));
    QVERIFY2(notified.at(0).at(1).toString().endsWith(
                 QStringLiteral("no reading newer than [Desk] StaleAfter from watched sensors 65910101 65910104")),
             qPrintable(notified.at(0).at(1).toString()));
    // A further tick with the same stale sensors sends no second notice.
    w->TimerWSDTimer();
    QCOMPARE(notified.size(), 1);

    // One of them reports again: the other still holds the episode, which
    // names both.
    Reading fresh = readings.first();
    fresh.sensor = QStringLiteral("65910101");
    fresh.time = QDateTime::currentDateTime().toString(format);
    rig->lab->add(fresh);
    w->TimerWSDTimer();
    // With one sensor still stale the episode stays open; its last value is now "1" while the
    // reason arguments still name both sensors.
    QCOMPARE(w->recorder.episode(Monitor::Sensors, EpisodeKind::Blind)->last, QStringLiteral("1"));
    QCOMPARE(w->recorder.episode(Monitor::Sensors, EpisodeKind::Blind)->reasonArgs,
             (QStringList{"65910101", "65910104"}));
    fresh.sensor = QStringLiteral("65910104");
    rig->lab->add(fresh);
    // Once the second sensor reports too, the episode ends, and its end is the second notice.
    w->TimerWSDTimer();
    QVERIFY(!w->recorder.episode(Monitor::Sensors, EpisodeKind::Blind));
    QCOMPARE(notified.size(), 2);

    const QList<AlarmEpisode> all = episodes(desk);
    // The stored episode keeps both names and ends as cleared.
    QCOMPARE(all.size(), 1);
    QCOMPARE(all.first().kind, EpisodeKind::Blind);
    QCOMPARE(all.first().reason, EventDetail::StaleReadings);
    QCOMPARE(all.first().reasonArgs, (QStringList{"65910101", "65910104"}));
    QCOMPARE(all.first().endCause, EpisodeEnd::Cleared);
}

QTEST_MAIN(TestEpisodes)
#include "tst_episodes.moc"
