// The counts over time in the history file: which ticks are kept, the
// samples written and read back with the value in force at the start of a
// range, under the retention of the events, and in a file of an earlier
// version (without their table); the recorder's samples of successful ticks.

#include "countsamples.h"
#include "eventhistory.h"
#include "monitorrecorder.h"

#include <QDateTime>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace hvi;

namespace {

using Q = CountQuantity;
// Milliseconds in one day, 24 × 60 × 60 × 1000 = 86,400,000, used for the ages of samples under
// retention and for a read range far wider than any sample written.
constexpr qint64 msPerDay = 24LL * 60 * 60 * 1000;

} // namespace

// Makes CountSample known to Qt's meta-type system, so that the argument of countSampled can be
// taken back out of the QSignalSpy with QVariant::value<CountSample>() below.
Q_DECLARE_METATYPE(hvi::CountSample)

class TestCountHistory : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Each row offers its samples in order to one fresh sampler and gives, for each offer by the
    // same index, whether a sample comes back.
    void sampler_data();
    void sampler();
    void writtenAndReadBack();
    void keptAsLongAsTheEvents();
    void aFileOfAnEarlierVersionGetsTheTable();
    void recorderSamplesSuccessfulTicks();
};

void TestCountHistory::sampler_data()
{
    // The samples are written as {time in ms, quantity, value}; the two lists have one entry per
    // offer.
    QTest::addColumn<QList<CountSample>>("offered");
    QTest::addColumn<QList<bool>>("kept");
    QTest::newRow("the first") << QList<CountSample>{{0, Q::Processes, 5}} << QList<bool>{true};
    // A repeated value is dropped while less than a minute has passed since the last kept sample:
    // kept at 0, then 30000 and 59999 are both under 60000 ms after it.
    QTest::newRow("the same within a minute")
        << QList<CountSample>{{0, Q::Processes, 5}, {30000, Q::Processes, 5}, {59999, Q::Processes, 5}}
        << QList<bool>{true, false, false};
    // 60000 − 0 reaches a full minute, so the third offer is kept; the dropped offer at 30000 did
    // not move the reference time, or 60000 would be only 30000 ms after it.
    QTest::newRow("the same a minute later")
        << QList<CountSample>{{0, Q::Processes, 5}, {30000, Q::Processes, 5}, {60000, Q::Processes, 5}}
        << QList<bool>{true, false, true};
    // A changed value is kept at once whatever the time, and so is the return to the earlier value
    // 5.
    QTest::newRow("a change at once")
        << QList<CountSample>{{0, Q::Sessions, 5}, {1000, Q::Sessions, 6}, {2000, Q::Sessions, 5}}
        << QList<bool>{true, true, true};
    // Each quantity is followed on its own: the same value 5 in three quantities gives three
    // samples.
    QTest::newRow("each quantity apart")
        << QList<CountSample>{{0, Q::Processes, 5}, {1000, Q::Sessions, 5}, {2000, Q::PendingChecks, 5}}
        << QList<bool>{true, true, true};
    // A time before the last kept one (50000 after 100000) is kept, not dropped as a repeat within
    // the minute.
    QTest::newRow("a clock set back") << QList<CountSample>{{100000, Q::Processes, 5}, {50000, Q::Processes, 5}}
                                      << QList<bool>{true, true};
}

// A new CountSampler per row, so no row sees the state of another.
void TestCountHistory::sampler()
{
    QFETCH(QList<CountSample>, offered);
    QFETCH(QList<bool>, kept);
    CountSampler sampler;
    for (qsizetype i = 0; i < offered.size(); ++i) {
        const CountSample &o = offered.at(i);
        // offer takes quantity, value and time in that order; a sample it returns must equal the
        // offer in all three fields.
        const std::optional<CountSample> sample = sampler.offer(o.quantity, o.value, o.timeMs);
        QCOMPARE(sample.has_value(), kept.at(i));
        if (sample)
            QCOMPARE(*sample, o);
    }
}

void TestCountHistory::writtenAndReadBack()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("events.db"));
    // An hour before now, so every sample written below lies in the past.
    const qint64 t0 = QDateTime::currentMSecsSinceEpoch() - 3600 * 1000;
    {
        // The history is destroyed at the closing brace, before readCountSamples opens the file by
        // its path.
        EventHistory history(path);
        for (const CountSample &s : {CountSample{t0, Q::Processes, 180}, CountSample{t0, Q::Sessions, 200},
                                     CountSample{t0 + 60000, Q::Processes, 181},
                                     CountSample{t0 + 120000, Q::Processes, 179},
                                     CountSample{t0 + 180000, Q::Processes, 185}})
            history.appendCount(s);
        // Waits until the queued samples are written; reading before that could miss some.
        QVERIFY(history.waitForIdle());
    }
    QList<CountSample> samples;
    QString error;
    // The range starts between two samples: the value in force comes first.
    QVERIFY2(readCountSamples(path, Q::Processes, t0 + 90000, t0 + 180000, &samples, &error), qPrintable(error));
    QCOMPARE(samples, (QList<CountSample>{{t0 + 60000, Q::Processes, 181}, {t0 + 120000, Q::Processes, 179}}));
    // A one-millisecond range returns the sample at exactly t0, so the start is included.
    QVERIFY(readCountSamples(path, Q::Sessions, t0, t0 + 1, &samples, &error));
    QCOMPARE(samples, (QList<CountSample>{{t0, Q::Sessions, 200}}));
    // A quantity never written reads as true with an empty list.
    QVERIFY(readCountSamples(path, Q::PendingChecks, t0, t0 + msPerDay, &samples, &error));
    QVERIFY(samples.isEmpty());
    // No file yet: nothing, and no failure.
    QVERIFY(readCountSamples(dir.filePath(QStringLiteral("none.db")), Q::Processes, 0, t0, &samples, &error));
    QVERIFY(samples.isEmpty());
}

void TestCountHistory::keptAsLongAsTheEvents()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("events.db"));
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The second argument is the retention in days; the counts are pruned by the same retention as
    // the events.
    EventHistory history(path, 30);
    // 31 days old is past the 30-day retention and is removed; 29 days old stays.
    history.appendCount({now - 31 * msPerDay, Q::PendingChecks, 12});
    history.appendCount({now - 29 * msPerDay, Q::PendingChecks, 14});
    history.appendCount({now - 1000, Q::PendingChecks, 15});
    QVERIFY(history.waitForIdle());
    // The prune is queued after the appends, so the second waitForIdle is needed before reading;
    // the read from 0 then starts at the 29-day sample, with nothing in force from the removed
    // one.
    history.pruneNow();
    QVERIFY(history.waitForIdle());
    QList<CountSample> samples;
    QString error;
    QVERIFY2(readCountSamples(path, Q::PendingChecks, 0, now, &samples, &error), qPrintable(error));
    QCOMPARE(samples, (QList<CountSample>{{now - 29 * msPerDay, Q::PendingChecks, 14},
                                          {now - 1000, Q::PendingChecks, 15}}));
}

void TestCountHistory::aFileOfAnEarlierVersionGetsTheTable()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("events.db"));
    {
        // Creates the file with the current tables, then closes it.
        EventHistory history(path);
        QVERIFY(history.waitForIdle());
    }
    {
        // A connection of its own name, outside EventHistory, drops the counts table to give a
        // file without that table.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("earlier"));
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("DROP TABLE counts")));
        db.close();
    }
    // Called after the block, when db is destroyed; removing a connection still held by a
    // QSqlDatabase object makes Qt warn.
    QSqlDatabase::removeDatabase(QStringLiteral("earlier"));
    QList<CountSample> samples;
    QString error;
    // A file without the table reads as success with no samples.
    QVERIFY2(readCountSamples(path, Q::Processes, 0, 1, &samples, &error), qPrintable(error));
    QVERIFY(samples.isEmpty());
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    {
        // Opening the file for writing again gives it the table, so the sample appended is read
        // back.
        EventHistory history(path);
        history.appendCount({now, Q::Processes, 7});
        QVERIFY(history.waitForIdle());
    }
    QVERIFY2(readCountSamples(path, Q::Processes, now, now + 1, &samples, &error), qPrintable(error));
    QCOMPARE(samples, (QList<CountSample>{{now, Q::Processes, 7}}));
}

void TestCountHistory::recorderSamplesSuccessfulTicks()
{
    MonitorRecorder recorder;
    QSignalSpy spy(&recorder, &MonitorRecorder::countSampled);
    // Gathers quantity and value of each sample emitted since the last call and clears the spy, so
    // each check sees only the ticks after the one before.
    const auto sampled = [&spy] {
        QList<std::pair<CountQuantity, qint64>> out;
        for (const QList<QVariant> &args : std::as_const(spy)) {
            const auto s = args.first().value<CountSample>();
            out.append({s.quantity, s.value});
        }
        spy.clear();
        return out;
    };
    // Of the five texts, only the third (Processes) and the fourth (Sessions) give samples; the
    // first, second and fifth give none.
    recorder.poolShown(QStringLiteral("300"), QStringLiteral("472"), QStringLiteral("180"), QStringLiteral("200"),
                       QStringLiteral("210"));
    QCOMPARE(sampled(), (QList<std::pair<CountQuantity, qint64>>{{Q::Processes, 180}, {Q::Sessions, 200}}));
    // The same values a moment later: nothing; one changed: that one.
    recorder.poolShown(QStringLiteral("300"), QStringLiteral("472"), QStringLiteral("180"), QStringLiteral("200"),
                       QStringLiteral("210"));
    recorder.poolShown(QStringLiteral("300"), QStringLiteral("472"), QStringLiteral("181"), QStringLiteral("200"),
                       QStringLiteral("210"));
    QCOMPARE(sampled(), (QList<std::pair<CountQuantity, qint64>>{{Q::Processes, 181}}));
    // A failed tick is no sample.
    recorder.poolShown(QStringLiteral("300"), QStringLiteral("472"), QStringLiteral("-2"), QStringLiteral("200"),
                       QStringLiteral("210"));
    // A first text that is not a number gives no sample either; together with the -2 above,
    // nothing was emitted since the last check.
    recorder.samplingShown(QStringLiteral("失败"), QStringLiteral("32"));
    QCOMPARE(sampled(), (QList<std::pair<CountQuantity, qint64>>{}));
    // The first text is the PendingChecks value; the second, 32, gives no sample.
    recorder.samplingShown(QStringLiteral("20"), QStringLiteral("32"));
    QCOMPARE(sampled(), (QList<std::pair<CountQuantity, qint64>>{{Q::PendingChecks, 20}}));
}

// Runs the tests under a QCoreApplication, which delivers the signals the tests wait for.
QTEST_GUILESS_MAIN(TestCountHistory)
#include "tst_counthistory.moc"
