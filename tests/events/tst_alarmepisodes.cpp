// The alarm episodes' rows in a real history file: written beside the
// events, left out of the events read, read back whole (also when the period
// read begins after an episode's start, or it began before the period and
// lasts), and still under way when no end was written.
//
// Their lengths on the monotonic clock whatever the wall clock does, the
// alarm of a breach's first tick counted in its start, and an episode that a
// process now gone left under way ended when the file is next opened.

#include "alarmepisode.h"
#include "deskclock.h"
#include "eventhistory.h"
#include "monitorrecorder.h"
#include "processmark.h"

#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace hvi;

class TestAlarmEpisodes : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void rowsRoundTrip_data();
    void rowsRoundTrip();
    void storedBesideTheEvents();
    void periodHoldsWhatOverlapsIt();
    void lengthOnTheMonotonicClock_data();
    void lengthOnTheMonotonicClock();
    void startCountsTheAlarmOfItsTick_data();
    void startCountsTheAlarmOfItsTick();
    void abandonedEpisodeEndsAtNextOpen_data();
    void abandonedEpisodeEndsAtNextOpen();
    void earlierVersionsEndRowsKeepTheirLength();
};

namespace {

AlarmEpisode breach(const QDateTime &start)
{
    AlarmEpisode a;
    a.monitor = Monitor::Sensors;
    a.start = start;
    a.peak = QStringLiteral("2");
    a.last = QStringLiteral("1");
    a.limit = QStringLiteral("2");
    a.sound = QStringLiteral("wsd.wav");
    a.alarms = 7;
    a.sensors = QStringList{QStringLiteral("65910103"), QStringLiteral("65910105")};
    return a;
}

} // namespace

void TestAlarmEpisodes::rowsRoundTrip_data()
{
    QTest::addColumn<AlarmEpisode>("episode");
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(QDateTime::currentMSecsSinceEpoch());
    AlarmEpisode ended = breach(start);
    ended.end = start.addSecs(125);
    ended.endCause = EpisodeEnd::SwitchedOff;
    AlarmEpisode blind;
    blind.kind = EpisodeKind::Blind;
    blind.start = start;
    blind.end = start.addSecs(50);
    blind.endCause = EpisodeEnd::Cleared;
    blind.last = QStringLiteral("-2");
    blind.reason = EventDetail::PoolFieldsFailed;
    blind.reasonArgs = QStringList{QStringLiteral("当前进程数"), QStringLiteral("当前会话数")};
    QTest::newRow("breach under way") << breach(start);
    QTest::newRow("breach ended by its switch") << ended;
    QTest::newRow("blind, ended") << blind;
    AlarmEpisode closed = ended;
    closed.endCause = EpisodeEnd::DeskClosed;
    QTest::newRow("breach cut short by the desk's end") << closed;
}

void TestAlarmEpisodes::rowsRoundTrip()
{
    QFETCH(AlarmEpisode, episode);
    const HistoryEvent row = episodeEvent(episode, !episode.ongoing());
    QCOMPARE(episodeOf(row), std::optional<AlarmEpisode>(episode));
    // Its words in the log and the detail column.
    const QString line = eventLogLine(row);
    if (episode.kind == EpisodeKind::Breach)
        QVERIFY2(line.contains(QStringLiteral("65910103, 65910105")), qPrintable(line));
    else
        QVERIFY2(line.contains(QStringLiteral("-2 in 当前进程数 当前会话数")), qPrintable(line));
}

void TestAlarmEpisodes::storedBesideTheEvents()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("events.db"));
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(QDateTime::currentMSecsSinceEpoch());
    AlarmEpisode old = breach(now.addSecs(-3600));
    AlarmEpisode ended = old;
    ended.end = now.addSecs(-600);
    ended.endCause = EpisodeEnd::Cleared;
    AlarmEpisode open = breach(now.addSecs(-60));
    open.monitor = Monitor::Pool;
    {
        EventHistory history(path);
        history.appendEpisodeRow(episodeEvent(old, false));
        history.append(HistoryEvent{now.addSecs(-3000), Monitor::Sensors, EventKind::Alarm, QStringLiteral("2"),
                                    QStringLiteral("2"), QStringLiteral("wsd.wav"), {}, EventDetail::SensorAlarm,
                                    {QStringLiteral("2")}});
        history.appendEpisodeRow(episodeEvent(ended, true));
        history.appendEpisodeRow(episodeEvent(open, false));
        QVERIFY(history.waitForIdle());
    }
    HistoryQuery q;
    q.path = path;
    QList<HistoryEvent> events;
    QString error;
    QVERIFY2(readHistory(q, &events, &error), qPrintable(error));
    QCOMPARE(events.size(), 1);
    QCOMPARE(events.first().kind, EventKind::Alarm);

    QList<AlarmEpisode> episodes;
    QVERIFY2(readEpisodes(q, &episodes, &error), qPrintable(error));
    QCOMPARE(episodes, (QList<AlarmEpisode>{open, ended}));
    // A period that starts after the episode's start still shows it whole.
    q.since = now.addSecs(-1800);
    QVERIFY(readEpisodes(q, &episodes, &error));
    QCOMPARE(episodes, (QList<AlarmEpisode>{open, ended}));
    q.limit = 1;
    QVERIFY(readEpisodes(q, &episodes, &error));
    QCOMPARE(episodes, QList<AlarmEpisode>{open});
    q.limit = 0;
    q.monitor = Monitor::Sensors;
    QVERIFY(readEpisodes(q, &episodes, &error));
    QCOMPARE(episodes, QList<AlarmEpisode>{ended});
}

// A period read holds every episode that overlaps it: also one under way that
// began before it, but not one that a killed desk left without an end and
// that a later episode of its monitor followed.
void TestAlarmEpisodes::periodHoldsWhatOverlapsIt()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("events.db"));
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(QDateTime::currentMSecsSinceEpoch());
    AlarmEpisode cutShort = breach(now.addSecs(-5 * 3600)); // no end: the desk was killed
    AlarmEpisode endedBefore = breach(now.addSecs(-4 * 3600));
    endedBefore.end = now.addSecs(-3 * 3600);
    endedBefore.endCause = EpisodeEnd::Cleared;
    AlarmEpisode endedWithin = breach(now.addSecs(-3 * 3600 + 60));
    endedWithin.end = now.addSecs(-1800);
    endedWithin.endCause = EpisodeEnd::Cleared;
    AlarmEpisode underWay = breach(now.addSecs(-2 * 3600));
    AlarmEpisode blindUnderWay = breach(now.addSecs(-6 * 3600));
    blindUnderWay.kind = EpisodeKind::Blind;
    blindUnderWay.sensors.clear();
    {
        EventHistory history(path);
        history.appendEpisodeRow(episodeEvent(blindUnderWay, false));
        history.appendEpisodeRow(episodeEvent(cutShort, false));
        history.appendEpisodeRow(episodeEvent(endedBefore, false));
        history.appendEpisodeRow(episodeEvent(endedBefore, true));
        history.appendEpisodeRow(episodeEvent(endedWithin, false));
        history.appendEpisodeRow(episodeEvent(underWay, false));
        history.appendEpisodeRow(episodeEvent(endedWithin, true));
        QVERIFY(history.waitForIdle());
    }
    HistoryQuery q;
    q.path = path;
    q.since = now.addSecs(-3600);
    QList<AlarmEpisode> episodes;
    QString error;
    QVERIFY2(readEpisodes(q, &episodes, &error), qPrintable(error));
    QCOMPARE(episodes, (QList<AlarmEpisode>{underWay, endedWithin, blindUnderWay}));
    // Without a period every episode is there, the one cut short too.
    q.since = QDateTime();
    QVERIFY(readEpisodes(q, &episodes, &error));
    QCOMPARE(episodes.size(), 5);
}

namespace {

// Both clocks of the desk, moved by the test.
class TestClock : public DeskClock
{
public:
    QDateTime wall = QDateTime(QDate(2026, 12, 14), QTime(9, 5, 9));
    qint64 monotonic = 5'000'000;

    QDateTime now() const override { return wall; }
    qint64 monotonicMs() const override { return monotonic; }
    void pass(qint64 ms)
    {
        wall = wall.addMSecs(ms);
        monotonic += ms;
    }
};

// A pool tick that breaches and sounds its alarm, as the window's handler
// reports it.
void breachingTick(MonitorRecorder &recorder, const QString &value)
{
    recorder.breached(Monitor::Pool, value, QStringLiteral("210"));
    recorder.alarm(Monitor::Pool, value, QStringLiteral("210"), QStringLiteral("jcs.wav"));
    recorder.tickDone(Monitor::Pool);
}

} // namespace

// A 20 s breach lasts 20 s whether the wall clock is set back an hour or
// forward a day in the middle of it; its end is never before its start. The
// history keeps the length, and the stamps as the wall clock gave them.
void TestAlarmEpisodes::lengthOnTheMonotonicClock_data()
{
    QTest::addColumn<qint64>("jumpMs");
    QTest::addColumn<QString>("shown"); // durationText of the ended episode
    QTest::newRow("clock right") << qint64(0) << QStringLiteral("20 s");
    QTest::newRow("clock set back an hour") << qint64(-3600'000) << QStringLiteral("20 s");
    QTest::newRow("clock set forward a day") << qint64(24 * 3600'000LL) << QStringLiteral("20 s");
    QTest::newRow("clock set back a minute") << qint64(-60'000) << QStringLiteral("20 s");
}

void TestAlarmEpisodes::lengthOnTheMonotonicClock()
{
    QFETCH(qint64, jumpMs);
    QFETCH(QString, shown);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("events.db"));
    TestClock clock;
    MonitorRecorder recorder;
    recorder.setClock(&clock);
    EventHistory history(path);
    connect(&recorder, &MonitorRecorder::episodeRecorded, &history, &EventHistory::appendEpisodeRow);
    QSignalSpy ended(&recorder, &MonitorRecorder::episodeEnded);
    recorder.switched(Monitor::Pool, true);
    const QDateTime start = clock.wall;
    breachingTick(recorder, QStringLiteral("215"));
    clock.pass(10'000);
    // Set back or forward between two ticks of the breach.
    clock.wall = clock.wall.addMSecs(jumpMs);
    breachingTick(recorder, QStringLiteral("230"));
    QCOMPARE(recorder.episode(Monitor::Pool, EpisodeKind::Breach)->seconds(), 10);
    clock.pass(10'000);
    recorder.tickDone(Monitor::Pool); // no breach: it is over
    QCOMPARE(ended.size(), 1);
    const AlarmEpisode episode = ended.at(0).at(0).value<AlarmEpisode>();
    QCOMPARE(episode.lengthMs, 20'000);
    QCOMPARE(durationText(episode.seconds()), shown);
    QCOMPARE(episode.start, start);
    QVERIFY2(episode.end >= episode.start, qPrintable(episode.end.toString(Qt::ISODate)));
    QCOMPARE(episode.end, jumpMs >= -20'000 ? clock.wall : start.addMSecs(20'000));
    QCOMPARE(episode.alarms, 2);

    QVERIFY(history.waitForIdle());
    HistoryQuery q;
    q.path = path;
    QList<AlarmEpisode> episodes;
    QString error;
    QVERIFY2(readEpisodes(q, &episodes, &error), qPrintable(error));
    QCOMPARE(episodes, QList<AlarmEpisode>{episode});
    QCOMPARE(durationText(episodes.first().seconds()), shown);
}

// The start of a breach is told (its row, episodeStarted()) with the alarm
// of its first tick counted; where that alarm does not sound (the monitor's
// own alarm is still under way), when its tick ends, with none.
void TestAlarmEpisodes::startCountsTheAlarmOfItsTick_data()
{
    QTest::addColumn<bool>("sounds");
    QTest::addColumn<int>("alarms");
    QTest::newRow("its alarm sounds") << true << 1;
    QTest::newRow("an alarm already under way") << false << 0;
}

void TestAlarmEpisodes::startCountsTheAlarmOfItsTick()
{
    QFETCH(bool, sounds);
    QFETCH(int, alarms);
    MonitorRecorder recorder;
    QSignalSpy started(&recorder, &MonitorRecorder::episodeStarted);
    QSignalSpy rows(&recorder, &MonitorRecorder::episodeRecorded);
    QSignalSpy events(&recorder, &MonitorRecorder::eventRecorded);
    recorder.breached(Monitor::Sampling, QStringLiteral("33"), QStringLiteral("32"));
    if (sounds)
        recorder.alarm(Monitor::Sampling, QStringLiteral("33"), QStringLiteral("32"), QStringLiteral("vol.wav"));
    recorder.tickDone(Monitor::Sampling);
    QCOMPARE(started.size(), 1);
    const AlarmEpisode episode = started.at(0).at(0).value<AlarmEpisode>();
    QCOMPARE(episode.alarms, alarms);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(episodeOf(rows.at(0).at(0).value<HistoryEvent>())->alarms, alarms);
    QCOMPARE(events.size(), sounds ? 1 : 0);
    // The next tick's alarm is counted as ever; the start is told once.
    recorder.breached(Monitor::Sampling, QStringLiteral("34"), QStringLiteral("32"));
    recorder.alarm(Monitor::Sampling, QStringLiteral("34"), QStringLiteral("32"), QStringLiteral("vol.wav"));
    recorder.tickDone(Monitor::Sampling);
    QCOMPARE(started.size(), 1);
    QCOMPARE(recorder.episode(Monitor::Sampling, EpisodeKind::Breach)->alarms, alarms + 1);
}

namespace {

// A history left as a process leaves it that ends without a word during an
// episode: its rows written straight into the file through Qt SQL.
class LeftHistory
{
public:
    explicit LeftHistory(const QString &path) : m_name(QStringLiteral("left-%1").arg(quintptr(this)))
    {
        {
            // The tables, as the monitor makes them.
            EventHistory history(path);
            [&] { QVERIFY(history.waitForIdle()); }();
        }
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        [&] { QVERIFY2(db.open(), qPrintable(db.lastError().text())); }();
        // Only the writers the test names: none, as an earlier version left
        // its files.
        QSqlQuery q(db);
        [&] { QVERIFY2(q.exec(QStringLiteral("DELETE FROM writers")), qPrintable(q.lastError().text())); }();
    }
    ~LeftHistory()
    {
        QSqlDatabase::database(m_name).close();
        QSqlDatabase::removeDatabase(m_name);
    }

    // A writer of the file; gone: a process whose number is now another's.
    qint64 writer(bool gone)
    {
        ProcessMark me = thisProcess();
        if (gone)
            me.started = QStringLiteral("0"), me.boot.clear();
        QSqlQuery q(QSqlDatabase::database(m_name));
        q.prepare(QStringLiteral("INSERT INTO writers (pid, host, boot, started, seen_ms, seen_mono_ms) "
                                 "VALUES (?, ?, ?, ?, 0, 0)"));
        q.addBindValue(me.pid);
        q.addBindValue(me.host);
        q.addBindValue(me.boot.isNull() ? QStringLiteral("") : me.boot);
        q.addBindValue(me.started.isNull() ? QStringLiteral("") : me.started);
        [&] { QVERIFY2(q.exec(), qPrintable(q.lastError().text())); }();
        return q.lastInsertId().toLongLong();
    }

    void row(const HistoryEvent &e)
    {
        QSqlQuery q(QSqlDatabase::database(m_name));
        q.prepare(QStringLiteral("INSERT INTO events (time_ms, monitor, kind, value, limit_value, sound, detail, "
                                 "detail_code, detail_args) VALUES (?, ?, ?, ?, ?, ?, '', ?, ?)"));
        q.addBindValue(e.time.toMSecsSinceEpoch());
        q.addBindValue(monitorName(e.monitor));
        q.addBindValue(eventKindName(e.kind));
        q.addBindValue(e.value.isNull() ? QStringLiteral("") : e.value);
        q.addBindValue(e.limit.isNull() ? QStringLiteral("") : e.limit);
        q.addBindValue(e.sound.isNull() ? QStringLiteral("") : e.sound);
        q.addBindValue(eventDetailName(e.detailCode));
        QString args = QStringLiteral("[");
        for (const QString &arg : e.detailArgs)
            args += (args.size() > 1 ? QStringLiteral(",\"") : QStringLiteral("\"")) + arg + QLatin1Char('"');
        q.addBindValue(args + QLatin1Char(']'));
        [&] { QVERIFY2(q.exec(), qPrintable(q.lastError().text())); }();
    }

    void alarm(Monitor monitor, const QDateTime &time, const QString &value)
    {
        row(HistoryEvent{time, monitor, EventKind::Alarm, value, QStringLiteral("210"), QStringLiteral("jcs.wav"),
                         {}, EventDetail::PoolAlarm, {}});
    }

    // The writer's heartbeat, after the rows written so far.
    void heartbeat(qint64 writer, const QDateTime &seen, qint64 seenMonotonicMs)
    {
        QSqlQuery q(QSqlDatabase::database(m_name));
        q.prepare(QStringLiteral("UPDATE writers SET seen_ms = ?, seen_mono_ms = ?, "
                                 "seen_id = (SELECT max(id) FROM events) WHERE id = ?"));
        q.addBindValue(seen.toMSecsSinceEpoch());
        q.addBindValue(seenMonotonicMs);
        q.addBindValue(writer);
        [&] { QVERIFY2(q.exec(), qPrintable(q.lastError().text())); }();
    }

private:
    QString m_name;
};

} // namespace

// An episode that a process now gone left under way is ended when the file
// is next opened: at the last sign of life the file holds of that process
// (its heartbeat, or a later row of its monitor), with the alarms it sounded
// meanwhile, its length on the monotonic clock where both readings are
// there; told (abandonedEpisodesClosed) where its start was told. One of a
// process that still runs is left alone.
void TestAlarmEpisodes::abandonedEpisodeEndsAtNextOpen_data()
{
    QTest::addColumn<QString>("writer");  // gone, running, none (an earlier version's rows)
    QTest::addColumn<bool>("blind");      // a blind episode, else a breach
    QTest::addColumn<bool>("told");       // its start row says it was told
    QTest::addColumn<qint64>("clockStepMs"); // the wall clock moved after the start
    QTest::addColumn<qint64>("heartbeatMs"); // the last heartbeat, after the start
    QTest::addColumn<QList<qint64>>("alarmsMs"); // the alarms after the start
    QTest::addColumn<bool>("ends");
    QTest::addColumn<qint64>("endMs");    // after the start, by the wall stamps
    QTest::addColumn<qint64>("lengthMs");
    QTest::addColumn<int>("alarms");
    QTest::addColumn<bool>("toldOver");

    const QList<qint64> three{0, 5'000, 10'000};
    QTest::newRow("killed during a breach") << QStringLiteral("gone") << false << true << qint64(0) << qint64(25'000)
                                            << three << true << qint64(25'000) << qint64(25'000) << 3 << true;
    QTest::newRow("an alarm after its last heartbeat")
        << QStringLiteral("gone") << false << true << qint64(0) << qint64(10'000) << QList<qint64>{0, 5'000, 18'000}
        << true << qint64(18'000) << qint64(18'000) << 3 << true;
    QTest::newRow("clock set back an hour after the start")
        << QStringLiteral("gone") << false << true << qint64(-3600'000) << qint64(25'000) << QList<qint64>{0} << true
        << qint64(25'000) << qint64(25'000) << 1 << true;
    QTest::newRow("clock set forward a day after the start")
        << QStringLiteral("gone") << false << true << qint64(24 * 3600'000LL) << qint64(20'000) << QList<qint64>{0}
        << true << qint64(24 * 3600'000LL + 20'000) << qint64(20'000) << 1 << true;
    QTest::newRow("an earlier version's rows")
        << QStringLiteral("none") << false << false << qint64(0) << qint64(0) << three << true << qint64(10'000)
        << qint64(10'000) << 3 << true;
    QTest::newRow("a blind monitor told") << QStringLiteral("gone") << true << true << qint64(0) << qint64(30'000)
                                          << QList<qint64>{} << true << qint64(30'000) << qint64(30'000) << 0 << true;
    QTest::newRow("a blind monitor not yet told")
        << QStringLiteral("gone") << true << false << qint64(0) << qint64(4'000) << QList<qint64>{} << true
        << qint64(4'000) << qint64(4'000) << 0 << false;
    QTest::newRow("its process still runs") << QStringLiteral("running") << false << true << qint64(0)
                                            << qint64(25'000) << three << false << qint64(0) << qint64(-1) << 1
                                            << false;
}

void TestAlarmEpisodes::abandonedEpisodeEndsAtNextOpen()
{
    QFETCH(QString, writer);
    QFETCH(bool, blind);
    const EpisodeKind kind = blind ? EpisodeKind::Blind : EpisodeKind::Breach;
    QFETCH(bool, told);
    QFETCH(qint64, clockStepMs);
    QFETCH(qint64, heartbeatMs);
    QFETCH(QList<qint64>, alarmsMs);
    QFETCH(bool, ends);
    QFETCH(qint64, endMs);
    QFETCH(qint64, lengthMs);
    QFETCH(int, alarms);
    QFETCH(bool, toldOver);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("events.db"));
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(QDateTime::currentMSecsSinceEpoch()).addSecs(-3600);
    const qint64 startMonotonic = 7'000'000;
    AlarmEpisode open;
    open.monitor = Monitor::Pool;
    open.kind = kind;
    open.start = start;
    open.last = QStringLiteral("215");
    if (kind == EpisodeKind::Breach) {
        open.peak = QStringLiteral("215");
        open.limit = QStringLiteral("210");
        open.sound = QStringLiteral("jcs.wav");
        open.alarms = 1;
    } else {
        open.last = QStringLiteral("-2");
        open.reason = EventDetail::PoolFieldsFailed;
        open.reasonArgs = QStringList{QStringLiteral("当前进程数")};
    }
    {
        LeftHistory left(path);
        HistoryEvent startRow = episodeEvent(open, false);
        qint64 id = -1;
        if (writer != QLatin1String("none")) {
            id = left.writer(writer == QLatin1String("gone"));
            markStartRow(&startRow, startMonotonic, told);
            markRowWriter(&startRow, id);
        }
        left.row(startRow);
        bool beaten = false;
        const auto beat = [&] {
            if (id >= 0 && !std::exchange(beaten, true))
                left.heartbeat(id, start.addMSecs(clockStepMs + heartbeatMs), startMonotonic + heartbeatMs);
        };
        const QStringList values{QStringLiteral("215"), QStringLiteral("230"), QStringLiteral("220")};
        for (qsizetype i = 0; i < alarmsMs.size(); ++i) {
            if (alarmsMs.at(i) > heartbeatMs)
                beat();
            left.alarm(Monitor::Pool, start.addMSecs(alarmsMs.at(i) + (i > 0 ? clockStepMs : 0)), values.at(i));
        }
        beat();
        // What the next process did is not the episode's.
        left.row(HistoryEvent{start.addSecs(3000), Monitor::Pool, EventKind::SwitchOn, {}, {}, {}, {},
                              EventDetail::Switch, {}});
        left.alarm(Monitor::Pool, start.addSecs(3005), QStringLiteral("290"));
        // A sampling alarm meanwhile is not the pool's either.
        left.alarm(Monitor::Sampling, start.addMSecs(3'000), QStringLiteral("40"));
    }

    EventHistory history(path);
    QSignalSpy closed(&history, &EventHistory::abandonedEpisodesClosed);
    QVERIFY(history.waitForIdle());
    if (toldOver)
        QTRY_COMPARE(closed.size(), 1);
    else
        QTest::qWait(50);
    HistoryQuery q;
    q.path = path;
    QList<AlarmEpisode> episodes;
    QString error;
    QVERIFY2(readEpisodes(q, &episodes, &error), qPrintable(error));
    QCOMPARE(episodes.size(), 1);
    // A copy: the list is read again below.
    const AlarmEpisode e = episodes.first();
    if (!ends) {
        QVERIFY(e.ongoing());
        QCOMPARE(closed.size(), 0);
        return;
    }
    QCOMPARE(e.endCause, EpisodeEnd::DeskStopped);
    QCOMPARE(e.start, start);
    QCOMPARE(e.end, start.addMSecs(endMs));
    QCOMPARE(e.lengthMs, lengthMs);
    QCOMPARE(e.alarms, alarms);
    if (kind == EpisodeKind::Breach && alarmsMs.size() == 3) {
        QCOMPARE(e.last, QStringLiteral("220"));
        QCOMPARE(e.peak, QStringLiteral("230"));
    }
    QVERIFY2(episodeSummary(e).contains(QStringLiteral("stopped unexpectedly")), qPrintable(episodeSummary(e)));
    if (toldOver) {
        const auto told = closed.at(0).at(0).value<QList<AlarmEpisode>>();
        QCOMPARE(told, QList<AlarmEpisode>{e});
    } else {
        QCOMPARE(closed.size(), 0);
    }
    // Ended once: another opening finds nothing left under way.
    {
        EventHistory again(path);
        QSignalSpy none(&again, &EventHistory::abandonedEpisodesClosed);
        QVERIFY(again.waitForIdle());
        QTest::qWait(50);
        QCOMPARE(none.size(), 0);
    }
    QVERIFY(readEpisodes(q, &episodes, &error));
    QCOMPARE(episodes, QList<AlarmEpisode>{e});
}

// An end row of an earlier version has no length: the stamps tell it, and
// the row still reads as before.
void TestAlarmEpisodes::earlierVersionsEndRowsKeepTheirLength()
{
    AlarmEpisode old = breach(QDateTime::fromMSecsSinceEpoch(QDateTime::currentMSecsSinceEpoch()));
    old.end = old.start.addSecs(125);
    old.endCause = EpisodeEnd::Cleared;
    HistoryEvent row = episodeEvent(old, true);
    QVERIFY(std::none_of(row.detailArgs.cbegin(), row.detailArgs.cend(),
                         [](const QString &arg) { return arg.startsWith(QLatin1String("length=")); }));
    const auto read = episodeOf(row);
    QVERIFY(read);
    QCOMPARE(read->lengthMs, -1);
    QCOMPARE(read->seconds(), 125);
    AlarmEpisode measured = old;
    measured.lengthMs = 20'000;
    QCOMPARE(episodeOf(episodeEvent(measured, true))->seconds(), 20);
}

QTEST_MAIN(TestAlarmEpisodes)
#include "tst_alarmepisodes.moc"
