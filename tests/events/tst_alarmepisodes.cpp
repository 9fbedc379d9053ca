// The alarm episodes' rows in a real history file: written beside the
// events, left out of the events read, read back whole (also when the period
// read begins after an episode's start), and still under way when no end was
// written.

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

QTEST_MAIN(TestAlarmEpisodes)
#include "tst_alarmepisodes.moc"
