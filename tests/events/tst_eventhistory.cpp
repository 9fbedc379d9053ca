// The event history against real SQLite files: events written and read back
// with their filters, the state path, retention, the settings of the
// additions, a history that cannot be written (reported once, nothing waits),
// a file that is no history (set aside, a new one started), a disk that hangs
// (the exit waits for it with a limit), and a writer killed mid-run whose
// file stays intact. Details are stored as codes and put into words in the
// desk's language, also those that the previous version stored as English
// words, in a file of its own form.

#include "eventhistory.h"
#include "monitorsettings.h"
#include "logcatcher.h"
#include "schedulingnoise.h"
#include "scopedstate.h"
#include "quit.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QProcess>
#include <QSet>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <memory>

using namespace hvi;
using namespace hvi::test;

namespace {

// Events at these ages (minutes before now), one per monitor and kind.
struct Sample
{
    // Minutes before now; writeSamples turns it into the event's time.
    int ageMinutes;
    // The event with an empty time and every other field as it is to be stored.
    HistoryEvent event;
};

// Seven events, oldest first; their indexes 0 to 6 are what the expected lists of
// writtenAndReadBack_data name.
QList<Sample> samples()
{
    // Builds an event with a default time and, in order, value, limit, sound and detail from UTF-8
    // texts.
    const auto e = [](Monitor m, EventKind k, const char *value, const char *limit, const char *sound,
                      const char *detail) {
        return HistoryEvent{{}, m, k, QString::fromUtf8(value), QString::fromUtf8(limit), QString::fromUtf8(sound),
                            QString::fromUtf8(detail)};
    };
    // The last detail holds quotes, a comma and blanks, to check the quoting of the log line.
    return {
        {3 * 24 * 60, e(Monitor::Pool, EventKind::SwitchOn, "", "", "", "连结池监测")},
        {2 * 24 * 60, e(Monitor::Sampling, EventKind::Failure, "失败", "", "", "the pending count could not be read")},
        {20 * 60, e(Monitor::Sampling, EventKind::Recovery, "20", "", "", "pending checks")},
        {90, e(Monitor::Pool, EventKind::Alarm, "215", "210", "jcs.wav", "current processes >= limit")},
        {45, e(Monitor::Sensors, EventKind::Failure, "", "", "", "the readings list could not be read")},
        {10, e(Monitor::Sensors, EventKind::Alarm, "3", "2", "wsd.wav", "value: rows in red")},
        {1, e(Monitor::Pool, EventKind::SwitchOff, "", "", "", "a \"quoted\" note, with blanks")},
    };
}

// Writes the samples, their times counted back from now.
QList<HistoryEvent> writeSamples(EventHistory &history, const QDateTime &now)
{
    // The events are returned with their times, so the tests compare what is read back with
    // exactly what was appended.
    QList<HistoryEvent> written;
    for (Sample s : samples()) {
        // An age of 90 minutes gives now minus 5400 seconds.
        s.event.time = now.addSecs(-60LL * s.ageMinutes);
        history.append(s.event);
        written.append(s.event);
    }
    return written;
}

// A failed read only warns and returns what it has, so the test sees a failure as a mismatch in
// its comparison.
QList<HistoryEvent> read(const HistoryQuery &query)
{
    QList<HistoryEvent> events;
    QString error;
    if (!readHistory(query, &events, &error))
        qWarning("%s", qPrintable(error));
    return events;
}

// Returns the first row of SQLite's integrity check, "ok" for a sound file, or an empty text if
// the file cannot be opened.
QString integrity(const QString &path)
{
    QString result;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("PRAGMA integrity_check")) && q.next())
                result = q.value(0).toString();
        }
    }
    // Outside the block, so that db is destroyed before its connection is removed.
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    return result;
}

// Counts a signal of the history as the writer thread emits it (a QSignalSpy
// is not meant to be filled from another thread).
template<typename Signal>
std::shared_ptr<std::atomic<int>> counter(EventHistory &history, Signal signal)
{
    // Shared, so the lambda's copy and the caller's copy are one counter; atomic, because the
    // writer thread increments it while the test thread reads it.
    auto n = std::make_shared<std::atomic<int>>(0);
    // A direct connection runs the lambda in the thread that emits, without waiting for the test
    // thread's event loop.
    QObject::connect(&history, signal, &history, [n] { ++*n; }, Qt::DirectConnection);
    return n;
}

} // namespace

class TestEventHistory : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void writtenAndReadBack_data();
    void writtenAndReadBack();
    void detailsInWords_data();
    void detailsInWords();
    void historyOfThePreviousVersion();
    void statePath_data();
    void statePath();
    void retention_data();
    void retention();
    void settings_data();
    void settings();
    void unwritable_data();
    void unwritable();
    void damagedFileIsSetAside_data();
    void damagedFileIsSetAside();
    void diskThatHangsDoesNotHoldTheExit();
    void appendNeverWaitsForTheDisk();
    void intactAfterTheWriterIsKilled();
};

void TestEventHistory::writtenAndReadBack_data()
{
    QTest::addColumn<QString>("monitor");
    // The monitor is a name and an empty name stands for every monitor; a limit of 0 means no
    // limit, as the first row returns all seven events.
    QTest::addColumn<int>("sinceMinutes"); // 0: no period
    QTest::addColumn<int>("limit");
    // Indexes into samples(), newest first.
    QTest::addColumn<QList<int>>("expected");
    QTest::newRow("every event") << "" << 0 << 0 << QList<int>{6, 5, 4, 3, 2, 1, 0};
    // The pool events at indexes 6, 3 and 0, newest first.
    QTest::newRow("pool") << "pool" << 0 << 0 << QList<int>{6, 3, 0};
    QTest::newRow("sampling") << "sampling" << 0 << 0 << QList<int>{2, 1};
    QTest::newRow("sensors") << "sensors" << 0 << 0 << QList<int>{5, 4};
    // Only the events 1 and 10 minutes old are within 30 minutes.
    QTest::newRow("last 30 minutes") << "" << 30 << 0 << QList<int>{6, 5};
    // 24 hours is 1440 minutes: the event 20 hours old is in, the one 2 days old is out.
    QTest::newRow("last 24 hours") << "" << 24 * 60 << 0 << QList<int>{6, 5, 4, 3, 2};
    QTest::newRow("sampling, last 7 days") << "sampling" << 7 * 24 * 60 << 0 << QList<int>{2, 1};
    // The limit counts across monitors and keeps the newest.
    QTest::newRow("the newest 2") << "" << 0 << 2 << QList<int>{6, 5};
}

void TestEventHistory::writtenAndReadBack()
{
    QFETCH(QString, monitor);
    QFETCH(int, sinceMinutes);
    QFETCH(int, limit);
    QFETCH(QList<int>, expected);

    QTemporaryDir dir;
    // The folders on this path do not exist yet; EventHistory must create them.
    const QString path = dir.filePath(QStringLiteral("state/hvi-lab-monitor/events.db"));
    const QDateTime now = QDateTime::currentDateTime();
    // Collects the messages of the hvi.events category that are checked below.
    LogCatcher log("hvi.events");
    QList<HistoryEvent> written;
    {
        EventHistory history(path);
        // Counts each eventWritten; once idle it must equal the events appended.
        const auto committed = counter(history, &EventHistory::eventWritten);
        written = writeSamples(history, now);
        QVERIFY(history.waitForIdle());
        QCOMPARE(committed->load(), int(written.size()));
        QVERIFY(!history.hasFailed());
    }
    // One line in the log per event, and no warning.
    const QStringList lines = log.texts(QtInfoMsg);
    // One info line per event.
    QCOMPARE(lines.size(), written.size());
    // Index 3 is the pool alarm: the kind, then key=value pairs, with the detail in quotes.
    QCOMPARE(lines.at(3), QStringLiteral("alarm monitor=pool value=215 limit=210 sound=jcs.wav "
                                         "detail=\"current processes >= limit\""));
    // The switch-off line has no value, limit or sound, so empty fields are left out; the inner
    // quotes are escaped with a backslash.
    QCOMPARE(lines.at(6), QStringLiteral("switch-off monitor=pool detail=\"a \\\"quoted\\\" note, with blanks\""));
    QVERIFY(log.texts(QtWarningMsg).isEmpty());

    HistoryQuery query;
    query.path = path;
    query.monitor = monitorFromName(monitor);
    if (sinceMinutes > 0)
        query.since = now.addSecs(-60LL * sinceMinutes);
    query.limit = limit;
    QList<HistoryEvent> want;
    for (int i : expected)
        want.append(written.at(i));
    // Read back newest first, as the expected indexes run.
    QCOMPARE(read(query), want);
}

void TestEventHistory::detailsInWords_data()
{
    QTest::addColumn<HistoryEvent>("event");
    // What eventDetailText gives at the default desk and eventDetailSourceText gives at every
    // desk.
    QTest::addColumn<QString>("english"); // also the detail of the log line
    QTest::addColumn<QString>("chinese");
    // An event with a detail code and its arguments and no detail text.
    const auto coded = [](Monitor m, EventDetail detail, const QStringList &args = {}) {
        return HistoryEvent{{}, m, EventKind::Alarm, {}, {}, {}, {}, detail, args};
    };
    // An event with only a detail text, as the previous version stored it.
    const auto words = [](Monitor m, const char *detail) {
        return HistoryEvent{{}, m, EventKind::Alarm, {}, {}, {}, QString::fromUtf8(detail)};
    };
    QTest::newRow("pool alarm") << coded(Monitor::Pool, EventDetail::PoolAlarm) << "current processes >= limit"
                                << "当前进程数 ≥ 进程报警数";
    // The arguments are put into the text, joined by a blank.
    QTest::newRow("fields showing -2")
        << coded(Monitor::Pool, EventDetail::PoolFieldsFailed, {"最大进程数", "当前会话数"})
        << "-2 in 最大进程数 当前会话数" << "最大进程数 当前会话数显示 -2";
    QTest::newRow("sensor alarm") << coded(Monitor::Sensors, EventDetail::SensorAlarm, {"5"})
                                  << "a watched sensor has no reading in tolerance among its latest 5; value: rows "
                                     "in red"
                                  << "受监测探头最近 5 个读数中没有合格的温度或湿度（值为红色行数）";
    QTest::newRow("pending count unreadable")
        << coded(Monitor::Sampling, EventDetail::PendingUnreadable)
        << "the pending count could not be read, or the limit is not a number" << "无法读取抽检个数，或抽检报警数不是数字";
    // The text of the Switch detail is the window's caption, alike in both languages.
    QTest::newRow("switch: the window's caption") << coded(Monitor::Sampling, EventDetail::Switch) << "抽检个数监测"
                                                  << "抽检个数监测";
    // No detail gives an empty text, and the log line then has no detail= part.
    QTest::newRow("no detail") << coded(Monitor::Pool, EventDetail::None) << "" << "";
    // As the previous version stored them.
    QTest::newRow("earlier words: sampling alarm") << words(Monitor::Sampling, "pending checks >= limit")
                                                   << "pending checks >= limit" << "当前抽检个数 ≥ 抽检报警数";
    // An earlier English text with a field name in it is recognised and put into the desk's
    // language.
    QTest::newRow("earlier words: fields showing -2") << words(Monitor::Pool, "-2 in 当前进程数")
                                                      << "-2 in 当前进程数" << "当前进程数显示 -2";
    // The number within a recognised text is carried into the translation.
    QTest::newRow("earlier words: sensor alarm")
        << words(Monitor::Sensors, "a watched sensor has no reading in tolerance among its latest 2; value: rows in red")
        << "a watched sensor has no reading in tolerance among its latest 2; value: rows in red"
        << "受监测探头最近 2 个读数中没有合格的温度或湿度（值为红色行数）";
    QTest::newRow("earlier words: a switch") << words(Monitor::Pool, "连结池监测") << "连结池监测" << "连结池监测";
    // Text that matches no known form stays as it is at every desk.
    QTest::newRow("words of nobody's") << words(Monitor::Pool, "a note of someone's") << "a note of someone's"
                                       << "a note of someone's";
    // A known text with more after it is not recognised, so the whole text must match.
    QTest::newRow("earlier words, but more") << words(Monitor::Pool, "current processes >= limit, twice")
                                             << "current processes >= limit, twice"
                                             << "current processes >= limit, twice";
}

void TestEventHistory::detailsInWords()
{
    QFETCH(HistoryEvent, event);
    QFETCH(QString, english);
    QFETCH(QString, chinese);
    QCOMPARE(eventDetailText(event), english);
    QCOMPARE(eventDetailSourceText(event), english);
    // The log line has detail= exactly when there is a detail text.
    QCOMPARE(eventLogLine(event).contains(QStringLiteral("detail=")), !english.isEmpty());
    {
        // ScopedLanguage switches the desk's language for this block; translated must be true, or
        // the Chinese comparison below would check nothing.
        const ScopedLanguage desk(QLocale(QLocale::Chinese, QLocale::China));
        QVERIFY(desk.translated);
        QCOMPARE(eventDetailText(event), chinese);
        // The log line is the same at every desk.
        QCOMPARE(eventDetailSourceText(event), english);
    }
    // Stored and read back as it was.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("events.db"));
    // The rows leave time and value empty; set here so the whole event, codes and arguments
    // included, is compared after the round trip.
    event.time = QDateTime::currentDateTime();
    event.value = QStringLiteral("7");
    {
        EventHistory history(path);
        history.append(event);
        QVERIFY(history.waitForIdle());
    }
    HistoryQuery query;
    query.path = path;
    QCOMPARE(read(query), QList<HistoryEvent>{event});
}

void TestEventHistory::historyOfThePreviousVersion()
{
    // A file as the version before detail codes made it: no detail_code or
    // detail_args, English words in detail.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("events.db"));
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("previous"));
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery q(db);
        // The table of the previous version, without the columns for codes and arguments.
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE events (id INTEGER PRIMARY KEY, time_ms INTEGER NOT NULL, "
                                      "monitor TEXT NOT NULL, kind TEXT NOT NULL, value TEXT NOT NULL DEFAULT '', "
                                      "limit_value TEXT NOT NULL DEFAULT '', sound TEXT NOT NULL DEFAULT '', "
                                      "detail TEXT NOT NULL DEFAULT '')")));
        QVERIFY(q.exec(QStringLiteral("CREATE INDEX events_by_time ON events (time_ms)")));
        // One pool alarm a minute ago, its detail stored as English words.
        QVERIFY(q.prepare(QStringLiteral("INSERT INTO events (time_ms, monitor, kind, value, limit_value, sound, "
                                         "detail) VALUES (?, 'pool', 'alarm', '215', '210', 'jcs.wav', "
                                         "'current processes >= limit')")));
        q.addBindValue(now - 60000);
        QVERIFY(q.exec());
        db.close();
    }
    // After the block, once db is destroyed.
    QSqlDatabase::removeDatabase(QStringLiteral("previous"));
    const HistoryEvent earlier{QDateTime::fromMSecsSinceEpoch(now - 60000), Monitor::Pool, EventKind::Alarm,
                               QStringLiteral("215"), QStringLiteral("210"), QStringLiteral("jcs.wav"),
                               QStringLiteral("current processes >= limit")};
    HistoryQuery query;
    query.path = path;
    // Read as it is, without a change to the file.
    QCOMPARE(read(query), QList<HistoryEvent>{earlier});
    {
        const ScopedLanguage desk(QLocale(QLocale::Chinese, QLocale::China));
        // Stored words are recognised from a file without codes too.
        QCOMPARE(eventDetailText(read(query).value(0)), QStringLiteral("当前进程数 ≥ 进程报警数"));
    }
    // This version writes to it: the columns are added, the old event kept.
    const HistoryEvent later{QDateTime::fromMSecsSinceEpoch(now), Monitor::Sensors, EventKind::Alarm,
                             QStringLiteral("3"), QStringLiteral("2"), QStringLiteral("wsd.wav"), {},
                             EventDetail::SensorAlarm, {QStringLiteral("2")}};
    {
        LogCatcher log("hvi.events");
        // Opening the file for writing adds the columns; no warning may be logged for it.
        EventHistory history(path);
        history.append(later);
        QVERIFY(history.waitForIdle());
        QVERIFY(!history.hasFailed());
        QVERIFY(log.texts(QtWarningMsg).isEmpty());
    }
    // Newest first: the new event, then the earlier one unchanged.
    QCOMPARE(read(query), (QList<HistoryEvent>{later, earlier}));
    QCOMPARE(integrity(path), QStringLiteral("ok"));
}

void TestEventHistory::statePath_data()
{
    // A null and an empty text are separate rows; both fall back to the home folder.
    QTest::addColumn<QString>("xdgStateHome"); // a null text: unset
    QTest::addColumn<QString>("expected");     // "~" stands for the home folder
    QTest::newRow("XDG_STATE_HOME set") << "/var/tmp/state" << "/var/tmp/state/hvi-lab-monitor/events.db";
    QTest::newRow("unset") << QString() << "~/.local/state/hvi-lab-monitor/events.db";
    QTest::newRow("empty") << "" << "~/.local/state/hvi-lab-monitor/events.db";
    // A relative value is not used, as the XDG base directory rules require an absolute path.
    QTest::newRow("relative: ignored") << "state" << "~/.local/state/hvi-lab-monitor/events.db";
}

void TestEventHistory::statePath()
{
    QFETCH(QString, xdgStateHome);
    QFETCH(QString, expected);
#ifdef Q_OS_WIN
    QSKIP("Windows keeps the history in the local application data (tst_windowsdesk)");
#endif
    // Sets XDG_STATE_HOME from the row while historyDatabasePath reads it.
    ScopedEnv env("XDG_STATE_HOME", xdgStateHome);
    // The "~" in the expected text is replaced by the home folder before comparing.
    QCOMPARE(historyDatabasePath(), expected.replace(QLatin1Char('~'), QDir::homePath()));
}

void TestEventHistory::retention_data()
{
    QTest::addColumn<int>("retentionDays");
    QTest::addColumn<QList<int>>("agesInDays"); // newest first
    QTest::addColumn<QList<int>>("kept"); // the ages that remain, newest first
    // With 90 days, ages 0, 1 and 89 stay and 91 and 400 go.
    QTest::newRow("90 days") << 90 << QList<int>{0, 1, 89, 91, 400} << QList<int>{0, 1, 89};
    QTest::newRow("7 days") << 7 << QList<int>{0, 6, 8, 30} << QList<int>{0, 6};
    QTest::newRow("1 day") << 1 << QList<int>{0, 2} << QList<int>{0};
}

void TestEventHistory::retention()
{
    QFETCH(int, retentionDays);
    QFETCH(QList<int>, agesInDays);
    QFETCH(QList<int>, kept);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("events.db"));
    const QDateTime now = QDateTime::currentDateTime();
    const auto eventAged = [&](int days) {
        // The value holds the age in days, so keptAges reads the ages back from the events.
        return HistoryEvent{now.addDays(-days), Monitor::Pool, EventKind::Alarm, QString::number(days), {}, {}, {}};
    };
    const auto keptAges = [&] {
        QList<int> ages;
        HistoryQuery query;
        query.path = path;
        for (const HistoryEvent &e : read(query))
            ages.append(e.value.toInt());
        return ages;
    };

    // Written by a run that kept everything...
    {
        // A retention of 100000 days keeps every age written.
        EventHistory history(path, 100000);
        for (int days : agesInDays)
            history.append(eventAged(days));
        QVERIFY(history.waitForIdle());
    }
    // Read newest first, so the ages come back in the order written.
    QCOMPARE(keptAges(), agesInDays);
    // ...the next start removes what is older than its retention,
    EventHistory history(path, retentionDays);
    QVERIFY(history.waitForIdle());
    QCOMPARE(keptAges(), kept);
    // and so does each later pass (the daily one), over events added since.
    for (int days : agesInDays)
        history.append(eventAged(days));
    history.pruneNow();
    QVERIFY(history.waitForIdle());
    // Each kept age twice, e.g. 7 days gives 0, 0, 6, 6.
    QList<int> twice;
    for (int days : kept)
        twice << days << days;
    QCOMPARE(keptAges(), twice);
}

void TestEventHistory::settings_data()
{
    QTest::addColumn<QByteArray>("ini"); // empty: no file at all
    QTest::addColumn<int>("retentionDays");
    QTest::addColumn<int>("metricsPort");
    QTest::addColumn<QString>("metricsAddress");
    // The number of problems reported for values that cannot be used.
    QTest::addColumn<int>("problems");
    // Only the connection section; its password must never appear in a problem.
    const QByteArray db = "[Database]\nDriver=QSQLITE\nPassword=secret\n";
    QTest::newRow("no file") << QByteArray() << 90 << 0 << "127.0.0.1" << 0;
    QTest::newRow("only the connection") << db << 90 << 0 << "127.0.0.1" << 0;
    QTest::newRow("all set") << db + "[History]\nRetentionDays=30\n[Metrics]\nMetricsPort=9464\n"
                                     "MetricsAddress=0.0.0.0\n"
                             << 30 << 9464 << "0.0.0.0" << 0;
    // A port without an address listens on the loopback address.
    QTest::newRow("port only: loopback") << QByteArray("[Metrics]\nMetricsPort=9100\n") << 90 << 9100
                                         << "127.0.0.1" << 0;
    // 0 days and a port of "http" are each a problem and fall back to 90 days and port 0.
    QTest::newRow("bad values: defaults")
        << QByteArray("[History]\nRetentionDays=0\n[Metrics]\nMetricsPort=http\n") << 90 << 0 << "127.0.0.1" << 2;
    // −5 days and a port above 65535 are each a problem, with the same fallbacks.
    QTest::newRow("negative days, port too large")
        << QByteArray("[History]\nRetentionDays=-5\n[Metrics]\nMetricsPort=70000\n") << 90 << 0 << "127.0.0.1"
        << 2;
}

void TestEventHistory::settings()
{
    QFETCH(QByteArray, ini);
    QFETCH(int, retentionDays);
    QFETCH(int, metricsPort);
    QFETCH(QString, metricsAddress);
    QFETCH(int, problems);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("connection.ini"));
    // An empty row writes no file, which gives the defaults without problems.
    if (!ini.isEmpty()) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(ini);
    }
    const MonitorSettings s = readMonitorSettings(path);
    QCOMPARE(s.retentionDays, retentionDays);
    QCOMPARE(s.metricsPort, metricsPort);
    QCOMPARE(s.metricsAddress, metricsAddress);
    QCOMPARE(s.problems.size(), problems);
    // The password from the file must not show up in any problem text.
    QVERIFY(!s.problems.join(QLatin1Char(' ')).contains(QLatin1String("secret")));
}

void TestEventHistory::unwritable_data()
{
    QTest::addColumn<QString>("fault");
    // A read-only folder does not stop root, who runs the tests in CI; these
    // stop everyone.
    QTest::newRow("the state folder is under a regular file") << "file-parent";
}

void TestEventHistory::unwritable()
{
    QFETCH(QString, fault);
    QTemporaryDir dir;
    QString stateHome = dir.filePath(QStringLiteral("state"));
    const QString folder = stateHome + QStringLiteral("/hvi-lab-monitor");
    // A regular file at the state folder's place makes every folder beneath it impossible to
    // create.
    if (fault == QLatin1String("file-parent")) {
        QFile f(stateHome);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("a file, not a folder\n");
    }
    ScopedEnv env("XDG_STATE_HOME", stateHome);
#ifdef Q_OS_WIN
    // The state folder is Linux's: the file is named directly.
    const QString path = folder + QStringLiteral("/events.db");
#else
    // Elsewhere the path is found through XDG_STATE_HOME, set above to the blocked folder.
    const QString path = historyDatabasePath();
#endif

    LogCatcher log("hvi.events");
    EventHistory history(path);
    // Spied on in the test thread, so the report counts once it is delivered there.
    QSignalSpy reports(&history, &EventHistory::unavailable);
    const auto committed = counter(history, &EventHistory::eventWritten);
    constexpr int events = 25;
    for (int i = 0; i < events; ++i)
        history.append(HistoryEvent{QDateTime::currentDateTime(), Monitor::Sampling, EventKind::Alarm,
                                    QString::number(i), QStringLiteral("32"), QStringLiteral("vol.wav"), {}});
    // The prune fails too, and must not add a report.
    history.pruneNow();
    QVERIFY(history.waitForIdle());
    QVERIFY(history.hasFailed());
    QCOMPARE(committed->load(), 0);
    // Reported once, however many events failed; every event is still logged.
    QTRY_COMPARE(reports.size(), 1);
    QCoreApplication::processEvents();
    QCOMPARE(reports.size(), 1);
    // A single warning, yet an info line for each of the 25 events.
    QCOMPARE(log.texts(QtWarningMsg).size(), 1);
    QVERIFY(log.texts(QtWarningMsg).at(0).contains(QLatin1String("cannot be written")));
    QCOMPARE(log.texts(QtInfoMsg).size(), events);
}

void TestEventHistory::damagedFileIsSetAside_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("events.db is a folder") << "folder";
    QTest::newRow("events.db is not a database") << "garbage";
}

void TestEventHistory::damagedFileIsSetAside()
{
    QFETCH(QString, fault);
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("hvi-lab-monitor"));
    const QString path = folder + QStringLiteral("/events.db");
    // 8192 bytes of 'x', which SQLite cannot open as a database.
    const QByteArray garbage(8192, 'x');
    if (fault == QLatin1String("folder")) {
        // A folder at the file's place, holding a file, so that the folder is checked to be moved
        // with its contents.
        QVERIFY(QDir().mkpath(path));
        QFile kept(path + QStringLiteral("/kept.txt"));
        // Opening for writing creates kept.txt empty.
        QVERIFY(kept.open(QIODevice::WriteOnly));
    } else {
        QVERIFY(QDir().mkpath(folder));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(garbage);
    }

    LogCatcher log("hvi.events");
    constexpr int events = 25;
    {
        EventHistory history(path);
        QSignalSpy reports(&history, &EventHistory::unavailable);
        const auto committed = counter(history, &EventHistory::eventWritten);
        for (int i = 0; i < events; ++i)
            history.append(HistoryEvent{QDateTime::currentDateTime(), Monitor::Sampling, EventKind::Alarm,
                                        QString::number(i), QStringLiteral("32"), QStringLiteral("vol.wav"), {}});
        QVERIFY(history.waitForIdle());
        // A new history took its place and holds every event.
        QVERIFY(!history.hasFailed());
        QCOMPARE(committed->load(), events);
        QCoreApplication::processEvents();
        // The history kept working, so unavailable was never emitted.
        QCOMPARE(reports.size(), 0);
    }
    // One report, naming both files.
    const QStringList warnings = log.texts(QtWarningMsg);
    QCOMPARE(warnings.size(), 1);
    // The one warning names the original path and what it was set aside as.
    QVERIFY2(warnings.at(0).contains(path) && warnings.at(0).contains(QStringLiteral("set aside as")),
             qPrintable(warnings.at(0)));
    // What stood there is kept, under a name with the time.
    const QStringList aside = QDir(folder).entryList({QStringLiteral("events.db.damaged-*")},
                                                     QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    QCOMPARE(aside.size(), 1);
    // The name ends in damaged- followed by 8 digits, a dash and 6 digits.
    QVERIFY2(QRegularExpression(QStringLiteral("^events\\.db\\.damaged-\\d{8}-\\d{6}$")).match(aside.at(0)).hasMatch(),
             qPrintable(aside.at(0)));
    const QString keptAt = folder + QLatin1Char('/') + aside.at(0);
    if (fault == QLatin1String("folder")) {
        QVERIFY(QFile::exists(keptAt + QStringLiteral("/kept.txt")));
    } else {
        QFile kept(keptAt);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        // The damaged content is moved byte for byte.
        QCOMPARE(kept.readAll(), garbage);
    }
    HistoryQuery query;
    query.path = path;
    QCOMPARE(read(query).size(), events);
    QCOMPARE(integrity(path), QStringLiteral("ok"));
    // The next start finds a good history: nothing more is set aside.
    {
        // A second start over the new, good file sets nothing aside and warns no more.
        EventHistory again(path);
        QVERIFY(again.waitForIdle());
        QVERIFY(!again.hasFailed());
    }
    QCOMPARE(QDir(folder).entryList({QStringLiteral("events.db.damaged-*")},
                                    QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)
                 .size(),
             1);
    QCOMPARE(log.texts(QtWarningMsg).size(), 1);
}

void TestEventHistory::diskThatHangsDoesNotHoldTheExit()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("events.db"));
    const int strays = StrayThreads::count();
    // Declared outside the block so the lock stays held while the history is destroyed.
    QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
    // longestLateMs widens the time bound below.
    SchedulingNoise noise;
    QElapsedTimer clock;
    {
        EventHistory history(path);
        QVERIFY(history.waitForIdle());
        // Another process holds the file, so the writer cannot finish what
        // is queued: it waits, as for a disk that does not answer.
        other.setDatabaseName(path);
        QVERIFY(other.open());
        QSqlQuery q(other);
        // SQLite's exclusive lock keeps the writer from committing the event appended next.
        QVERIFY(q.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        history.append(HistoryEvent{QDateTime::currentDateTime(), Monitor::Pool, EventKind::SwitchOn, {}, {}, {}, {}});
        // The event is still queued after 300 ms, so waitForIdle returns false.
        QVERIFY(!history.waitForIdle(300));
        // Started just before the history is destroyed at the closing brace.
        clock.start();
    }
    const qint64 took = clock.elapsed();
    // The destruction must end within finishMs plus 500 ms plus the value from SchedulingNoise.
    QVERIFY2(took < EventHistory::finishMs + 500 + noise.longestLateMs(), qPrintable(QString::number(took)));
    // The writer is left to end by itself, counted until it does.
    QCOMPARE(StrayThreads::count(), strays + 1);
    {
        QSqlQuery q(other);
        // The commit lets the writer finish; the count of stray threads then returns to the
        // earlier value within 10 s.
        QVERIFY(q.exec(QStringLiteral("COMMIT")));
    }
    other.close();
    // The last reference is dropped, so that the connection can be removed without a warning.
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("holder"));
    QTRY_COMPARE_WITH_TIMEOUT(StrayThreads::count(), strays, 10000);
}

void TestEventHistory::appendNeverWaitsForTheDisk()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("events.db"));
    EventHistory history(path);
    QVERIFY(history.waitForIdle());
    const auto committed = counter(history, &EventHistory::eventWritten);
    {
        // Another process holds the file's write lock, so the writer waits.
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("locker"));
        other.setDatabaseName(path);
        QVERIFY(other.open());
        QSqlQuery q(other);
        QVERIFY(q.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        // Five appends while the file is locked.
        for (int i = 0; i < 5; ++i)
            history.append(HistoryEvent{QDateTime::currentDateTime(), Monitor::Pool, EventKind::Alarm,
                                        QString::number(i), {}, {}, {}});
        // Every append has returned while nothing could be written.
        QCOMPARE(committed->load(), 0);
        // A held lock is not a failure; the writer waits.
        QVERIFY(!history.hasFailed());
        QVERIFY(q.exec(QStringLiteral("COMMIT")));
        other.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("locker"));
    // Once the lock is released, all five are written.
    QVERIFY(history.waitForIdle());
    QCOMPARE(committed->load(), 5);
    QVERIFY(!history.hasFailed());
}

void TestEventHistory::intactAfterTheWriterIsKilled()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("events.db"));
    // A process of its own, at the path HVI_HISTORY_WRITER, writes to the file and prints each
    // commit.
    QProcess writer;
    // The writer's error output goes to the test's own.
    writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    writer.start(QStringLiteral(HVI_HISTORY_WRITER), {path});
    QVERIFY2(writer.waitForStarted(), qPrintable(writer.errorString()));

    // Killed once it has reported a good number of commits, while it goes on.
    QMap<qint64, QString> reported;
    // Keeps a partly read line between reads.
    QByteArray pending;
    while (reported.size() < 200) {
        QVERIFY2(writer.waitForReadyRead(20000), "the writer stopped reporting commits");
        pending += writer.readAllStandardOutput();
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            // trimmed: the line ends in CR LF on Windows.
            const QList<QByteArray> words = pending.left(end).trimmed().split(' ');
            pending.remove(0, end + 1);
            // Each line reads "committed <id> <value>"; reported maps the id to the value.
            QCOMPARE(words.size(), 3);
            QCOMPARE(words.at(0), QByteArray("committed"));
            reported.insert(words.at(1).toLongLong(), QString::fromUtf8(words.at(2)));
        }
    }
    writer.kill(); // SIGKILL: no clean-up of any kind
    QVERIFY(writer.waitForFinished());
    // CrashExit shows the writer was killed and did not end by itself.
    QCOMPARE(writer.exitStatus(), QProcess::CrashExit);

    QCOMPARE(integrity(path), QStringLiteral("ok"));
    // Every event reported as committed is there, as it was written.
    QHash<qint64, QString> stored;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("after"));
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("SELECT id, value FROM events")));
        while (q.next())
            stored.insert(q.value(0).toLongLong(), q.value(1).toString());
    }
    QSqlDatabase::removeDatabase(QStringLiteral("after"));
    // The file may hold more than was reported: commits after the last line read.
    QVERIFY(stored.size() >= reported.size());
    for (auto it = reported.cbegin(); it != reported.cend(); ++it)
        QCOMPARE(stored.value(it.key()), it.value());
    // The file takes new events after the crash.
    EventHistory again(path);
    const auto committed = counter(again, &EventHistory::eventWritten);
    again.append(HistoryEvent{QDateTime::currentDateTime(), Monitor::Pool, EventKind::SwitchOn, {}, {}, {}, {}});
    QVERIFY(again.waitForIdle());
    QCOMPARE(committed->load(), 1);
}

QTEST_GUILESS_MAIN(TestEventHistory)
#include "tst_eventhistory.moc"
