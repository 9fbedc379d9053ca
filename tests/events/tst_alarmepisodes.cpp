// The alarm episodes' rows in a real history file: written beside the
// events, left out of the events read, read back whole (also when the period
// read begins after an episode's start, or it began before the period and
// lasts), and still under way when no end was written.

#include "alarmepisode.h"
#include "eventhistory.h"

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

QTEST_MAIN(TestAlarmEpisodes)
#include "tst_alarmepisodes.moc"
