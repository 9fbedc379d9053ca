// A history of two million events older than the retention (and a day of
// recent ones), on the real
// program (the quit probe, sounding an alarm at every tick, on a PulseAudio
// null sink): while the start's retention pass removes them, an alarm's
// event line reaches the log within a second of its sound, the write-ahead
// log stays small, and SIGTERM in the middle of the pass ends the program
// within 2 s with every event it logged written.

#include "eventhistory.h"
#include "labdatabase.h"
#include "pulseserver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>

using namespace hvi;
using namespace hvi::test;

namespace {

// The count of old rows to insert; at 5 ms apart they span 10,000,000 ms, about 2.8 hours, all of
// it around 300 days back, far past the retention.
constexpr int oldEvents = 2000000;
// The ceiling on the "-wal" file's size at any poll: 64 MiB, or 67,108,864 bytes.
constexpr qint64 walLimit = 64LL * 1024 * 1024;

// Counts the rows of events matching the SQL condition where, which is pasted into the query as it
// is, over a read-only connection named "counter"; returns -1 when the file will not open or the
// query fails.
qint64 count(const QString &path, const QString &where)
{
    qint64 n = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("counter"));
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("SELECT count(*) FROM events WHERE ") + where) && q.next())
                n = q.value(0).toLongLong();
        }
    }
    // This runs only after the block has destroyed db and q, so no handle still uses the
    // connection when it is removed; the name "counter" can then be added again on the next of the
    // three calls.
    QSqlDatabase::removeDatabase(QStringLiteral("counter"));
    return n;
}

} // namespace

class TestLargeHistory : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void alarmsAreLoggedAndWrittenWhileOldEventsGo();
};

// Fills the history in this process, starts the quit probe, and polls its output until the first
// alarm sound or the end of the pass. It then sends SIGTERM and checks how long the quit took, how
// far each line lagged its sound, how many old rows were left, what was written, and the WAL's
// peak size.
void TestLargeHistory::alarmsAreLoggedAndWrittenWhileOldEventsGo()
{
    // Skips the whole test when no PulseAudio server can be run here, with missing() giving the
    // reason.
    if (const QString why = PulseServer::missing(); !why.isEmpty())
        QSKIP(qPrintable(why));
    PulseServer pulse;
    QVERIFY2(pulse.start(), qPrintable(pulse.errorString()));
    LabDatabase lab;
    QVERIFY(lab.ok());
    lab.setProcesses(180);
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("connection.ini"));
    {
        QFile f(ini);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Points the program at the lab database through the SQLite driver.
        f.write(QStringLiteral("[Database]\nDriver=QSQLITE\nDatabase=%1\n").arg(lab.path()).toUtf8());
    }
    const QString state = dir.filePath(QStringLiteral("state"));
    // The same path the program will use once XDG_STATE_HOME is set to state in its environment
    // below.
    const QString path = state + QStringLiteral("/hvi-lab-monitor/events.db");

    // The old events, in one transaction.
    QElapsedTimer clock;
    clock.start();
    {
        // Opening EventHistory and waiting for it to go idle creates the file and its events
        // table, which the raw inserts need. The block closes the file before the second
        // connection opens it.
        EventHistory history(path);
        QVERIFY(history.waitForIdle());
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("filler"));
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("BEGIN")));
        // A recursive CTE numbers the rows 1 to oldEvents. Each row's time is the base plus i * 5,
        // so the newest lies 10,000,000 ms after a base 300 days back.
        QVERIFY(q.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                      "INSERT INTO events (time_ms, monitor, kind, value, limit_value, sound, "
                                      "detail_code) SELECT %2 + i * 5, 'pool', 'alarm', '215', '210', 'jcs.wav', "
                                      "'pool-alarm' FROM n")
                           .arg(oldEvents)
                           .arg(QDateTime::currentDateTime().addDays(-300).toMSecsSinceEpoch())));
        // And a day of the desk's recent events, which are kept.
        QVERIFY(q.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100) "
                                      "INSERT INTO events (time_ms, monitor, kind, value, limit_value, sound, "
                                      "detail_code) SELECT %1 + i * 600000, 'sampling', 'alarm', '33', '32', "
                                      "'vol.wav', 'sampling-alarm' FROM n")
                           .arg(QDateTime::currentDateTime().addDays(-1).toMSecsSinceEpoch())));
        // One commit covers both inserts. The recent rows are 600,000 ms apart from a day ago, so
        // the 100th lands 60,000,000 ms, about 16.7 h, after that start, and all of them fall
        // within the last day.
        QVERIFY(q.exec(QStringLiteral("COMMIT")));
        // A TRUNCATE checkpoint moves the WAL into the main file and empties the "-wal" file, so
        // the sizes watched later measure only what the program writes.
        QVERIFY(q.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("filler"));
    qInfo("%d old events written in %lld ms; the file has %lld MB", oldEvents, clock.elapsed(),
          QFileInfo(path).size() / 1024 / 1024);

    pulse.setSink(QStringLiteral("30%"), false);
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With no display variables and the offscreen platform below, the child cannot reach a real
    // screen.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(QLatin1String(name));
    // PulseServer's variables are copied in so that the probe's sound goes to this test's server.
    const QProcessEnvironment sound = pulse.environment();
    for (const QString &key : sound.keys())
        env.insert(key, sound.value(key));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HVI_MONITOR_CONFIG"), ini);
    env.insert(QStringLiteral("XDG_STATE_HOME"), state);
    env.insert(QStringLiteral("TMPDIR"), dir.path());
    env.insert(QStringLiteral("HVI_PROBE_SOUND_TIMES"), QStringLiteral("1"));
    // Every log line then starts with the seconds since boot, including a fraction, which lineAt
    // turns into ms to compare directly with the numbers the probe prints after "sound".
    env.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{time boot} %{category}: %{message}"));
    probe.setProcessEnvironment(env);
    probe.start(QStringLiteral(HVI_QUIT_PROBE), {QStringLiteral("alarm")});
    QVERIFY2(probe.waitForStarted(), qPrintable(probe.errorString()));

    // Sounds and their lines while the pass runs; the log's size watched.
    QByteArray out;
    QByteArray err;
    qint64 largestWal = 0;
    // Reparses all of out and err on each call and returns sound times and alarm-line times in ms,
    // in the order they appear, so the i-th sound pairs with the i-th line.
    const auto soundsAndLines = [&] {
        QList<qint64> sounds;
        QList<qint64> lines;
        static const QRegularExpression soundAt(QStringLiteral("^sound (\\d+)$"), QRegularExpression::MultilineOption);
        for (const QRegularExpressionMatch &m : soundAt.globalMatch(QString::fromUtf8(out)))
            sounds << m.captured(1).toLongLong();
        static const QRegularExpression lineAt(QStringLiteral("^\\s*(\\d+)\\.(\\d+) hvi\\.events: alarm "),
                                               QRegularExpression::MultilineOption);
        for (const QRegularExpressionMatch &m : lineAt.globalMatch(QString::fromUtf8(err)))
            lines << m.captured(1).toLongLong() * 1000 + m.captured(2).leftJustified(3, QLatin1Char('0')).left(3).toLongLong();
        return std::pair{sounds, lines};
    };
    clock.restart();
    // Polls in steps of up to 50 ms for at most 30 s, sampling the WAL size on every round.
    while (clock.elapsed() < 30000 && probe.state() == QProcess::Running) {
        probe.waitForReadyRead(50);
        out += probe.readAllStandardOutput();
        err += probe.readAllStandardError();
        largestWal = std::max(largestWal, QFileInfo(path + QStringLiteral("-wal")).size());
        // The quit in the middle of the pass, once an alarm has sounded
        // during it (the pass says when it has ended).
        if (!soundsAndLines().first.isEmpty() || err.contains("removed"))
            break;
    }
    QElapsedTimer quitting;
    quitting.start();
    QCOMPARE(::kill(pid_t(probe.processId()), SIGTERM), 0); // our own probe
    // Waits up to 10 s so that a slow quit is still measured and reported against the 2 s limit.
    // On a timeout the probe is killed, so the reads and counts that follow do not race a running
    // process.
    const bool ended = probe.waitForFinished(10000);
    const qint64 took = quitting.elapsed();
    if (!ended) {
        probe.kill();
        probe.waitForFinished();
    }
    // Picks up what the probe wrote while shutting down.
    out += probe.readAllStandardOutput();
    err += probe.readAllStandardError();
    largestWal = std::max(largestWal, QFileInfo(path + QStringLiteral("-wal")).size());

    const auto [sounds, lines] = soundsAndLines();
    // The value, the sound and the 200-day cutoff match only the old filled rows, which sit 300
    // days back. A positive count means the pass had not finished when the quit came.
    const qint64 left = count(path, QStringLiteral("value = '215' AND sound = 'jcs.wav' AND time_ms < %1")
                                        .arg(QDateTime::currentDateTime().addDays(-200).toMSecsSinceEpoch()));
    // The recent filled rows are at least about 7.3 h old, so a 600 s window counts only rows the
    // probe wrote.
    const QString thisRun = QStringLiteral("time_ms > %1").arg(QDateTime::currentDateTime().addSecs(-600).toMSecsSinceEpoch());
    const qint64 written = count(path, thisRun);
    const qint64 alarmsWritten = count(path, QStringLiteral("kind = 'alarm' AND ") + thisRun);
    qInfo("%lld sounds, %lld alarm lines; quit took %lld ms (exit code %d); %lld old events still there; "
          "%lld new events written (%lld alarms); the write-ahead log reached %lld KB",
          qint64(sounds.size()), qint64(lines.size()), took, probe.exitCode(), left, written, alarmsWritten,
          largestWal / 1024);
    QVERIFY2(ended && took <= 2000, qPrintable(QString::number(took)));
    QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
    QCOMPARE(probe.exitCode(), 0);
    QVERIFY2(!sounds.isEmpty(), out.constData());
    // Each sound's line came with it, not after the pass.
    for (qsizetype i = 0; i < sounds.size(); ++i) {
        // Each sound must have a matching alarm line.
        QVERIFY2(i < lines.size(), qPrintable(QStringLiteral("no line for sound %1").arg(i + 1)));
        qInfo("alarm %lld: its line %lld ms from its sound", qint64(i + 1), lines[i] - sounds[i]);
        // A line may come up to 1000 ms before or after its sound.
        QVERIFY2(std::abs(lines[i] - sounds[i]) <= 1000, qPrintable(QString::number(lines[i] - sounds[i])));
    }
    // The quit came in the middle of the pass...
    QVERIFY2(left > 0, "the pass had ended before the quit; the test proves nothing");
    // ...and every alarm it logged is in the file.
    QCOMPARE(alarmsWritten, qint64(lines.size()));
    // The peak covers every poll and the final look after exit.
    QVERIFY2(largestWal < walLimit, qPrintable(QString::number(largestWal)));
}

QTEST_GUILESS_MAIN(TestLargeHistory)
#include "tst_largehistory.moc"
