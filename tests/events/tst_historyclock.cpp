// Retention against a wrong clock: a history whose events were stamped by a
// right clock, opened by a process whose wall clock is moved (libfaketime;
// the monotonic clock left alone), never loses an event that a right clock
// would keep. A clock far ahead or far back skips the pass with a warning;
// one an hour back prunes no more than a right one would. And once the
// clock is right again, the events stamped by the wrong one take nothing
// with them.

#include "eventhistory.h"

#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace hvi;

namespace {

const QString libfaketime = QStringLiteral("/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1");
constexpr int retentionDays = 90;
// The ages, in days, of the events a right clock wrote; the first is ten
// minutes old.
const QList<int> ages{0, 1, 30, 89, 91, 200};
const QList<int> rightClockKeeps{0, 1, 30, 89};

QList<int> keptAges(const QString &path)
{
    HistoryQuery query;
    query.path = path;
    QList<HistoryEvent> events;
    QString error;
    if (!readHistory(query, &events, &error))
        qWarning("%s", qPrintable(error));
    QList<int> kept;
    for (auto it = events.crbegin(); it != events.crend(); ++it) {
        if (it->value != QLatin1String("new"))
            kept.append(it->value.toInt());
    }
    std::sort(kept.begin(), kept.end());
    return kept;
}

// Runs the history with the wall clock moved by faketime ("" : not moved);
// what it logged.
QString runHistory(const QString &path, const QString &faketime, bool *ok)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!faketime.isEmpty()) {
        env.insert(QStringLiteral("LD_PRELOAD"), libfaketime);
        env.insert(QStringLiteral("FAKETIME"), faketime);
        env.insert(QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC"), QStringLiteral("1"));
        // Debian's libfaketime turns its "monotonic fix" on for this glibc,
        // which makes every timed wait on a condition (QWaitCondition's)
        // return at once; the monotonic clock is not faked here anyway.
        env.insert(QStringLiteral("FAKETIME_FORCE_MONOTONIC_FIX"), QStringLiteral("0"));
        // Under AddressSanitizer (the sanitize preset) the preloaded library
        // comes before ASan's runtime, which it accepts when told so.
        const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   (asan.isEmpty() ? QString() : asan + QLatin1Char(':')) + QStringLiteral("verify_asan_link_order=0"));
    }
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(HVI_HISTORY_CLOCK), {path, QString::number(retentionDays), QStringLiteral("3")});
    *ok = p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return QString::fromUtf8(p.readAllStandardError());
}

} // namespace

class TestHistoryClock : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void wrongClockPrunesNothingARightOneKeeps_data();
    void wrongClockPrunesNothingARightOneKeeps();
    void episodeLastsAsLongAsItLasted_data();
    void episodeLastsAsLongAsItLasted();
};

void TestHistoryClock::initTestCase()
{
    if (!QFile::exists(libfaketime))
        QSKIP("libfaketime is not installed; scripts/install-deps.sh installs it (faketime)");
}

void TestHistoryClock::wrongClockPrunesNothingARightOneKeeps_data()
{
    QTest::addColumn<QString>("faketime");
    QTest::addColumn<QList<int>>("kept");
    QTest::addColumn<QString>("warning"); // empty: none
    QTest::newRow("the clock right") << "" << rightClockKeeps << "";
    QTest::newRow("the clock 400 days ahead") << "+400d" << ages << "is later than the newest event";
    QTest::newRow("the clock 1 hour back") << "-1h" << rightClockKeeps << "";
    QTest::newRow("the clock 2 days back") << "-2d" << ages << "is more than a day earlier than the newest event";
}

void TestHistoryClock::wrongClockPrunesNothingARightOneKeeps()
{
    QFETCH(QString, faketime);
    QFETCH(QList<int>, kept);
    QFETCH(QString, warning);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("events.db"));
    {
        // Written by a right clock that kept everything.
        EventHistory history(path, 100000);
        const QDateTime now = QDateTime::currentDateTime();
        for (int days : ages)
            history.append(HistoryEvent{days == 0 ? now.addSecs(-600) : now.addDays(-days), Monitor::Pool,
                                        EventKind::Alarm, QString::number(days), {}, {}, {}});
        QVERIFY(history.waitForIdle());
    }

    bool ok = false;
    const QString log = runHistory(path, faketime, &ok);
    QVERIFY2(ok, qPrintable(log));
    QCOMPARE(keptAges(path), kept);
    if (warning.isEmpty())
        QVERIFY2(!log.contains(QStringLiteral("keeps its old events")), qPrintable(log));
    else
        QVERIFY2(log.contains(warning) && log.contains(QStringLiteral("keeps its old events for now")),
                 qPrintable(log));

    // The clock set right again: the events the wrong one stamped take
    // nothing away, however far off they are.
    const QList<int> before = keptAges(path);
    const QString later = runHistory(path, QString(), &ok);
    QVERIFY2(ok, qPrintable(later));
    const QList<int> after = keptAges(path);
    const QSet<int> left(after.cbegin(), after.cend());
    for (int days : rightClockKeeps)
        QVERIFY2(left.contains(days), qPrintable(QStringLiteral("%1 days old: gone").arg(days) + later));
    if (before == ages && faketime.startsWith(QLatin1Char('+')))
        QCOMPARE(keptAges(path), ages);
}

void TestHistoryClock::episodeLastsAsLongAsItLasted_data()
{
    QTest::addColumn<QString>("step"); // the wall clock's step once the breach has begun
    QTest::newRow("the clock right") << "+0";
    QTest::newRow("the clock set forward a day") << "+1d";
    QTest::newRow("the clock set back an hour") << "-1h";
}

void TestHistoryClock::episodeLastsAsLongAsItLasted()
{
    QFETCH(QString, step);
    constexpr qint64 breachMs = 2000;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("events.db"));
    // libfaketime reads the offset from this file at every call.
    const QString offset = dir.filePath(QStringLiteral("faketime"));
    const auto setOffset = [&offset](const QString &text) {
        QFile f(offset);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text.toLatin1() + '\n') > 0;
    };
    QVERIFY(setOffset(QStringLiteral("+0")));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_PRELOAD"), libfaketime);
    env.insert(QStringLiteral("FAKETIME_TIMESTAMP_FILE"), offset);
    env.insert(QStringLiteral("FAKETIME_NO_CACHE"), QStringLiteral("1"));
    env.insert(QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC"), QStringLiteral("1"));
    env.insert(QStringLiteral("FAKETIME_FORCE_MONOTONIC_FIX"), QStringLiteral("0"));
    const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               (asan.isEmpty() ? QString() : asan + QLatin1Char(':')) + QStringLiteral("verify_asan_link_order=0"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(HVI_EPISODE_CLOCK), {path, QString::number(breachMs)});
    QVERIFY(p.waitForStarted());
    QByteArray said;
    while (!said.contains("started\n") && p.state() == QProcess::Running && p.waitForReadyRead(10000))
        said += p.readAllStandardOutput();
    QVERIFY2(said.contains("started\n"), said.constData());
    QVERIFY(setOffset(step));
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);
    said += p.readAllStandardOutput();
    const qsizetype at = said.indexOf("length ");
    QVERIFY2(at >= 0, said.constData());
    const qint64 length = said.mid(at + 7).trimmed().toLongLong();
    QVERIFY2(length >= breachMs && length < breachMs + 1500, said.constData());

    HistoryQuery q;
    q.path = path;
    QList<AlarmEpisode> episodes;
    QString error;
    QVERIFY2(readEpisodes(q, &episodes, &error), qPrintable(error));
    QCOMPARE(episodes.size(), 1);
    const AlarmEpisode &e = episodes.first();
    QCOMPARE(e.lengthMs, length);
    QCOMPARE(e.seconds(), length / 1000);
    QVERIFY2(e.end >= e.start, qPrintable(e.start.toString(Qt::ISODate) + QLatin1Char(' ') + e.end.toString(Qt::ISODate)));
    // The stamps are the wall clock's: a day later, when it was set so.
    if (step == QLatin1String("+1d"))
        QVERIFY(e.start.secsTo(e.end) >= 24 * 3600);
}

QTEST_GUILESS_MAIN(TestHistoryClock)
#include "tst_historyclock.moc"
