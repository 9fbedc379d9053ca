// The --history table printed from a real history file, and its options.

#include "alarmepisode.h"
#include "eventhistory.h"
#include "historycli.h"
#include "historynight.h"
#include "scopedstate.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

using namespace hvi;
using namespace hvi::test;

namespace {

// The time passed to historyQuery as now in every test here, so periods are counted back from
// 06:00 and not from the clock.
const QDateTime morning(QDate(2024, 5, 1), QTime(6, 0, 0));

} // namespace

// Calls historyQuery, printHistory and printEpisodes within the test, writing their output to
// strings.
class TestHistoryCli : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void options_data();
    void options();
    void printed_data();
    void printed();
    void unreadableHistory();
    void timesThatWentBackwards();
    void levelRestoredIsShown_data();
    void levelRestoredIsShown();
    void episodesPrinted();
    void acknowledgedEpisodePrinted();
};

void TestHistoryCli::options_data()
{
    QTest::addColumn<QString>("since");
    QTest::addColumn<QString>("monitor");
    // secondsBack is the expected distance from since to morning: 30m gives 1800, 2w gives 14 *
    // 86400 = 1209600.
    QTest::addColumn<qint64>("secondsBack"); // -1: no period; -2: refused
    QTest::addColumn<QString>("monitorName");
    QTest::newRow("nothing given") << "" << "" << qint64(-1) << "";
    QTest::newRow("30m") << "30m" << "" << qint64(1800) << "";
    QTest::newRow("24h") << "24h" << "" << qint64(86400) << "";
    QTest::newRow("7d, sensors") << "7d" << "sensors" << qint64(7 * 86400) << "sensors";
    QTest::newRow("2w") << "2w" << "" << qint64(14 * 86400) << "";
    QTest::newRow("pool") << "" << "pool" << qint64(-1) << "pool";
    // A number without a unit, zero, a negative value and the unit y are refused, as is a monitor
    // name the program does not know.
    QTest::newRow("no unit") << "24" << "" << qint64(-2) << "";
    QTest::newRow("zero") << "0h" << "" << qint64(-2) << "";
    QTest::newRow("negative") << "-1d" << "" << qint64(-2) << "";
    QTest::newRow("unknown unit") << "3y" << "" << qint64(-2) << "";
    QTest::newRow("unknown monitor") << "" << "pumps" << qint64(-2) << "";
}

void TestHistoryCli::options()
{
    QFETCH(QString, since);
    QFETCH(QString, monitor);
    QFETCH(qint64, secondsBack);
    QFETCH(QString, monitorName);
    QString error;
    const auto q = historyQuery(since, monitor, &error, morning);
    // Only -2 means the query is refused.
    QCOMPARE(q.has_value(), secondsBack != -2);
    if (!q) {
        // The error names the value at fault: the period when one was given, else the monitor.
        QVERIFY(error.contains(since.isEmpty() ? monitor : since));
        return;
    }
    // With no --since, since stays invalid instead of holding some earliest time.
    QCOMPARE(q->since.isValid(), secondsBack >= 0);
    if (secondsBack >= 0)
        QCOMPARE(q->since.secsTo(morning), secondsBack);
    QCOMPARE(q->monitor ? hvi::monitorName(*q->monitor) : QString(), monitorName);
    // The query always carries historyDatabasePath(); printed points it at a file of its own.
    QCOMPARE(q->path, historyDatabasePath());
}

void TestHistoryCli::printed_data()
{
    QTest::addColumn<QString>("since");
    QTest::addColumn<QString>("monitor");
    // Each column is as wide as its widest cell plus two blanks, so a filter changes the widths:
    // EVENT is 11 wide with switch-on and 10 with recovery as its longest cell, and SOUND shrinks
    // to 7 when no sound file is listed. Each Chinese character counts as two columns, so 失败 fills
    // four.
    QTest::addColumn<QString>("expected"); // "<path>" stands for the file
    QTest::newRow("every event")
        << "" << ""
        << "TIME                 MONITOR   EVENT      VALUE  LIMIT  SOUND    DETAIL\n"
           "2024-05-01 02:58:00  pool      switch-on                         连结池监测\n"
           "2024-05-01 03:12:00  pool      alarm      215    210    jcs.wav  current processes >= limit\n"
           "2024-05-01 03:40:00  sampling  failure    失败                   the pending count could not be read, "
           "or the limit is not a number\n"
           "2024-05-01 04:10:00  sampling  recovery   20                     pending checks\n"
           "2024-05-01 05:10:00  sensors   alarm      2      2      wsd.wav  a watched sensor has no reading in "
           "tolerance\n";
    QTest::newRow("--since 2h")
        << "2h" << ""
        << "TIME                 MONITOR   EVENT     VALUE  LIMIT  SOUND    DETAIL\n"
           "2024-05-01 04:10:00  sampling  recovery  20                     pending checks\n"
           "2024-05-01 05:10:00  sensors   alarm     2      2      wsd.wav  a watched sensor has no reading in "
           "tolerance\n";
    QTest::newRow("--monitor sampling")
        << "" << "sampling"
        << "TIME                 MONITOR   EVENT     VALUE  LIMIT  SOUND  DETAIL\n"
           "2024-05-01 03:40:00  sampling  failure   失败                 the pending count could not be read, or "
           "the limit is not a number\n"
           "2024-05-01 04:10:00  sampling  recovery  20                   pending checks\n";
    // With no event in the period, the table gives way to one line naming its start, 06:00 less 30
    // minutes, and the file.
    QTest::newRow("--since 30m: none")
        << "30m" << "" << "No events since 2024-05-01 05:30:00 in <path>\n";
    QTest::newRow("--since 24h --monitor pool")
        << "24h" << "pool"
        << "TIME                 MONITOR  EVENT      VALUE  LIMIT  SOUND    DETAIL\n"
           "2024-05-01 02:58:00  pool     switch-on                         连结池监测\n"
           "2024-05-01 03:12:00  pool     alarm      215    210    jcs.wav  current processes >= limit\n";
}

void TestHistoryCli::printed()
{
    QFETCH(QString, since);
    QFETCH(QString, monitor);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("events.db"));
    // Stores the night's events, which the expected tables list, before any query runs.
    writeEvents(path, night(morning));

    QString error;
    auto query = historyQuery(since, monitor, &error, morning);
    QVERIFY2(query, qPrintable(error));
    // The query is built against the default path, then pointed at the temporary file.
    query->path = path;
    QString out;
    QString err;
    QTextStream outStream(&out);
    QTextStream errStream(&err);
    // printHistory returns 0 when the table printed, and nothing goes to the error stream.
    QCOMPARE(printHistory(outStream, errStream, *query), 0);
    QCOMPARE(out, expected.replace(QLatin1String("<path>"), path));
    QVERIFY(err.isEmpty());
}

void TestHistoryCli::unreadableHistory()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("events.db"));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // 4096 bytes of text in place of a database: printHistory returns 1, prints nothing on out
        // and names the file on err.
        f.write(QByteArray(4096, 'x'));
    }
    HistoryQuery query;
    query.path = path;
    QString out;
    QString err;
    QTextStream outStream(&out);
    QTextStream errStream(&err);
    QCOMPARE(printHistory(outStream, errStream, query), 1);
    QVERIFY(out.isEmpty());
    QVERIFY(err.contains(path));
    // A history that does not exist yet is simply empty.
    query.path = dir.filePath(QStringLiteral("none/events.db"));
    QCOMPARE(printHistory(outStream, errStream, query), 0);
    QVERIFY(out.startsWith(QLatin1String("No events in ")));
}

void TestHistoryCli::timesThatWentBackwards()
{
    // Three events, then the desk's clock set back an hour, then four more:
    // stored later, they bear earlier times.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("events.db"));
    QList<HistoryEvent> events;
    // Minutes before 06:00, in the order stored: the first three fall at 05:35, 05:40 and 05:45,
    // the last four at 04:50, 04:55, 05:00 and 05:05. Each event's value is its own minute count.
    for (const int minutesBefore : {25, 20, 15, 70, 65, 60, 55})
        events.append(historyEvent(morning.addSecs(-60LL * minutesBefore), Monitor::Pool, EventKind::Alarm,
                                   QString::number(minutesBefore), QStringLiteral("210"), QStringLiteral("jcs.wav")));
    writeEvents(path, events);

    QString error;
    auto query = historyQuery(QStringLiteral("30m"), QString(), &error, morning);
    QVERIFY2(query, qPrintable(error));
    query->path = path;
    QString out;
    QString err;
    QTextStream outStream(&out);
    QTextStream errStream(&err);
    QCOMPARE(printHistory(outStream, errStream, *query), 0);
    // By the times stored, three are of the last 30 minutes; the table says
    // why the others are missing.
    const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // A header, three rows and the note; the four events stored last fall outside the 30 minutes
    // by the times they bear.
    QCOMPARE(lines.size(), 1 + 3 + 1);
    QCOMPARE(lines.at(1).left(19), QStringLiteral("2024-05-01 05:35:00"));
    QCOMPARE(lines.at(3).left(19), QStringLiteral("2024-05-01 05:45:00"));
    // The step from 05:45 back to 04:50 is 55 minutes, the size the note gives.
    QCOMPARE(lines.at(4), QStringLiteral("Times went backwards by 55 min 0 s: an event stored after one of "
                                         "2024-05-01 05:45:00 bears 2024-05-01 04:50:00 (the desk's clock was set "
                                         "back); events are listed by the times stored, so a period may leave out "
                                         "some that came later"));
    QVERIFY(err.isEmpty());
}

void TestHistoryCli::levelRestoredIsShown_data()
{
    QTest::addColumn<bool>("chinese");
    QTest::addColumn<QString>("line");
    // The same event in both languages: in Chinese the monitor and event words are translated too,
    // and the empty LIMIT column leaves only blanks between value and sound file.
    QTest::newRow("English") << false
                             << "2024-05-01 05:59:00  sensors  level restored  30 %          wsd.wav  a desk that ended "
                                "during this alarm left the loudspeakers at full volume; their level was put back "
                                "and they were muted again";
    QTest::newRow("Chinese") << true
                             << "2024-05-01 05:59:00  温湿度  音量恢复  30 %          wsd.wav  一个在此报警中途结束的监测"
                                "程序把扬声器留在了最大音量；其原音量已恢复并重新静音";
}

void TestHistoryCli::levelRestoredIsShown()
{
    QFETCH(bool, chinese);
    QFETCH(QString, line);
    // Held in a unique_ptr so the English row needs none; the language applies for this row only.
    std::unique_ptr<ScopedLanguage> desk;
    if (chinese) {
        desk = std::make_unique<ScopedLanguage>(QLocale(QLocale::Chinese, QLocale::China));
        // translated must be true, or the Chinese row would compare English text.
        QVERIFY(desk->translated);
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("events.db"));
    HistoryEvent restored = historyEvent(morning.addSecs(-60), Monitor::Sensors, EventKind::LevelRestored,
                                         QStringLiteral("30 %"), {}, QStringLiteral("wsd.wav"));
    // The same stored event prints its DETAIL sentence in the language of the run, so the sentence
    // comes from the detail code.
    restored.detailCode = EventDetail::LevelPutBackMuted;
    writeEvents(path, {restored});
    HistoryQuery query;
    query.path = path;
    QString out;
    QString err;
    QTextStream outStream(&out);
    QTextStream errStream(&err);
    QCOMPARE(printHistory(outStream, errStream, query), 0);
    // value(1) is the first line after the header; it is empty, not out of range, when no row
    // printed, so the compare fails plainly.
    QCOMPARE(out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).value(1), line);
}

void TestHistoryCli::episodesPrinted()
{
    QTemporaryDir dir;
    HistoryQuery query;
    query.path = dir.filePath(QStringLiteral("events.db"));
    QString out;
    QString err;
    QTextStream outStream(&out);
    QTextStream errStream(&err);
    // None yet: said plainly, with the way to every event.
    QCOMPARE(printEpisodes(outStream, errStream, query), 0);
    QVERIFY2(out.startsWith(QStringLiteral("No alarm episodes in ")), qPrintable(out));
    QVERIFY(out.contains(QStringLiteral("--history --detail")));

    // The pool episode lasts 125 s, printed as 2 min 5 s; the blind episode starts 600 s after it
    // and has no end.
    const QDateTime start = QDateTime::currentDateTime().addSecs(-3600);
    AlarmEpisode pool;
    pool.start = start;
    pool.end = start.addSecs(125);
    pool.endCause = EpisodeEnd::Cleared;
    pool.peak = QStringLiteral("230");
    pool.last = QStringLiteral("215");
    pool.limit = QStringLiteral("210");
    pool.alarms = 10;
    AlarmEpisode blind;
    blind.monitor = Monitor::Sampling;
    blind.kind = EpisodeKind::Blind;
    blind.start = start.addSecs(600);
    blind.last = QStringLiteral("失败");
    blind.reason = EventDetail::PendingUnreadable;
    {
        EventHistory history(query.path);
        // The pool episode is written twice, with false and then with true, yet prints as one
        // line; the blind episode is written once.
        history.appendEpisodeRow(episodeEvent(pool, false));
        history.appendEpisodeRow(episodeEvent(pool, true));
        history.appendEpisodeRow(episodeEvent(blind, false));
        QVERIFY(history.waitForIdle());
    }
    out.clear();
    QCOMPARE(printEpisodes(outStream, errStream, query), 0);
    QCOMPARE(err, QString());
    const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // One header and one line per episode: the two rows for the pool episode merge into one.
    QCOMPARE(lines.size(), 1 + 2);
    // Cells are split at runs of two or more blanks, since single blanks occur inside cells such
    // as LAST VALUE and 2 min 5 s.
    static const QRegularExpression columns(QStringLiteral("\\s{2,}"));
    QCOMPARE(lines.at(0).split(columns),
             (QStringList{"START", "END", "LASTED", "MONITOR", "EPISODE", "LAST VALUE", "LIMIT", "SUMMARY"}));
    // Oldest first: the pool's breach, then the blind sampling monitor still under way.
    QCOMPARE(lines.at(1).split(columns).mid(1),
             (QStringList{pool.end.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), "2 min 5 s", "pool", "breach",
                          "215", "210", "peak 230, 10 alarms"}));
    // The cell after (not ended) is compared with itself, so only its place is checked, not its
    // value.
    QCOMPARE(lines.at(2).split(columns).mid(1, 4), (QStringList{"(not ended)", lines.at(2).split(columns).at(2),
                                                                 "sampling", "blind"}));
    QVERIFY2(lines.at(2).endsWith(QStringLiteral("the pending count could not be read, or the limit is not a number")),
             qPrintable(lines.at(2)));
}

void TestHistoryCli::acknowledgedEpisodePrinted()
{
    // An episode under way that an operator acknowledged: its start row, then
    // the row of the acknowledgement; --history names who and when.
    QTemporaryDir dir;
    HistoryQuery query;
    query.path = dir.filePath(QStringLiteral("events.db"));
    AlarmEpisode pool;
    pool.start = QDateTime::currentDateTime().addSecs(-600);
    pool.peak = QStringLiteral("230");
    pool.last = QStringLiteral("215");
    pool.limit = QStringLiteral("210");
    pool.alarms = 3;
    {
        EventHistory history(query.path);
        history.appendEpisodeRow(episodeEvent(pool, false));
        // The acknowledgement is set after the start row was written, 90 s into the episode, so
        // the second row holds only the acknowledgement.
        pool.acknowledged = pool.start.addSecs(90);
        pool.acknowledgedBy = QStringLiteral("li");
        history.appendEpisodeRow(acknowledgementEvent(pool));
        QVERIFY(history.waitForIdle());
    }
    QString out;
    QString err;
    QTextStream outStream(&out);
    QTextStream errStream(&err);
    QCOMPARE(printEpisodes(outStream, errStream, query), 0);
    const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The acknowledgement adds to the episode's line instead of printing one of its own.
    QCOMPARE(lines.size(), 1 + 1);
    QVERIFY2(lines.at(1).contains(QStringLiteral("(not ended)")), qPrintable(lines.at(1)));
    // Only the time of day of the acknowledgement is printed, after the name of who gave it.
    QVERIFY2(lines.at(1).endsWith(QStringLiteral("peak 230, 3 alarms, acknowledged by li at %1")
                                      .arg(pool.acknowledged.toString(QStringLiteral("HH:mm:ss")))),
             qPrintable(lines.at(1)));
}

QTEST_GUILESS_MAIN(TestHistoryCli)
#include "tst_historycli.moc"
