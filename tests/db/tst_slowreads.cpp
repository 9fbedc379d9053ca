// Long reads given up on, on a real SQLite laboratory whose readings come
// slowly: a trend read, a conditioning record read and the sensor list that
// run past QueryTimeout fail with the time-out; the read left running writes
// only into its own storage (the caller's frame is gone by then, and its
// objects are reused at once), a streaming one stops at its next row, and
// later calls on the same connection work. The long reads' lane keeps its
// own cap, and the monitors' calls may run during a long read's wait, never
// the other way round.

#include "conditioningreport.h"
#include "errors.h"
#include "labdatabase.h"
#include "sqlobjects.h"
#include "trendqueries.h"

#include <QElapsedTimer>
#include <QTest>
#include <QThread>
#include <QTimer>

using namespace hvi;
using namespace hvi::test;

namespace {

constexpr qint64 sensor = 65910177;
const QTimeZone shanghai("Asia/Shanghai");
const qint64 fromMs = QDateTime(QDate(2015, 3, 7), QTime(0, 0), shanghai).toMSecsSinceEpoch();
const qint64 toMs = QDateTime(QDate(2015, 3, 8), QTime(0, 0), shanghai).toMSecsSinceEpoch();
constexpr int rows = 400;
constexpr double msPerRow = 10.0;

QList<Reading> dayOfReadings()
{
    QList<Reading> out;
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(fromMs, shanghai);
    for (int i = 0; i < rows; ++i) {
        Reading r;
        r.sensor = sensor;
        r.time = start.addSecs(200LL * i).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        r.temperature = 20.0 + (i % 7) / 10.0;
        out.append(r);
    }
    return out;
}

// What a read of the kind gives, as a count of rows.
qint64 readWith(TSQLConnection &connection, const QString &kind)
{
    if (kind == QLatin1String("trend"))
        return readSensorTrend(connection, sensor, fromMs, toMs, 300, shanghai).rows;
    if (kind == QLatin1String("report"))
        return readConditioningReadings(connection, sensor, fromMs, toMs, shanghai).size();
    return readSensors(connection).size();
}

// Fills a stretch of the stack with garbage, as the caller's next calls do
// with the frame of a read given up on.
Q_NEVER_INLINE int scribble(int depth)
{
    volatile char junk[4096];
    for (size_t i = 0; i < sizeof junk; ++i)
        junk[i] = char(0xA5 ^ i);
    return depth > 0 ? scribble(depth - 1) + junk[depth] : junk[0];
}

} // namespace

class TestSlowReads : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void aReadGivenUpOnOwnsWhatItWrites_data();
    void aReadGivenUpOnOwnsWhatItWrites();
    void theLongReadsLaneKeepsItsOwnCap();
    void aMonitorsCallRunsDuringALongReadsWait();
    void aLongReadDuringAMonitorsWaitIsRefused();

private:
    std::unique_ptr<LabDatabase> m_lab;
};

void TestSlowReads::init()
{
    QVERIFY(shanghai.isValid());
    m_lab = std::make_unique<LabDatabase>();
    QVERIFY(m_lab->ok());
    m_lab->add(dayOfReadings());
}

void TestSlowReads::cleanup()
{
    // The reads given up on end by themselves (SQLite's cannot be ended from
    // outside) before the next test counts threads.
    QTRY_COMPARE_WITH_TIMEOUT(TSQLConnection::abandonedCalls(DbLane::LongReads), 0, 60000);
    QTRY_COMPARE_WITH_TIMEOUT(TSQLConnection::abandonedCalls(DbLane::Monitors), 0, 30000);
    m_lab.reset();
}

void TestSlowReads::aReadGivenUpOnOwnsWhatItWrites_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<qint64>("expected");
    // Streams its rows: the read left running stops at its next row.
    QTest::addColumn<bool>("streams");
    QTest::newRow("trend") << "trend" << qint64(rows) << true;
    // In time order: every row comes at the end, after the time-out.
    QTest::newRow("conditioning record") << "report" << qint64(rows) << false;
    QTest::newRow("sensor list") << "sensors" << qint64(1) << false;
}

void TestSlowReads::aReadGivenUpOnOwnsWhatItWrites()
{
    QFETCH(QString, kind);
    QFETCH(qint64, expected);
    QFETCH(bool, streams);
    m_lab->slowReadings(msPerRow);
    QVERIFY(m_lab->ok());
    ConnectionSettings settings = m_lab->settings();
    settings.queryTimeout = 1;
    TSQLConnection connection(nullptr, DbLane::LongReads);
    connection.configure(settings);
    connection.open();

    QElapsedTimer clock;
    clock.start();
    QString error;
    try {
        (void)readWith(connection, kind);
    } catch (const DatabaseError &e) {
        error = e.message();
    }
    const qint64 failedAfter = clock.elapsed();
    QCOMPARE(error, QStringLiteral("The database did not answer within 1 s"));
    QVERIFY2(failedAfter < 3000, qPrintable(QString::number(failedAfter)));
    QCOMPARE(TSQLConnection::abandonedCalls(DbLane::LongReads), 1);
    QCOMPARE(TSQLConnection::abandonedCalls(DbLane::Monitors), 0);
    // The frame the read was called from is overwritten while it goes on.
    while (TSQLConnection::abandonedCalls(DbLane::LongReads) > 0 && clock.elapsed() < 30000) {
        (void)scribble(16);
        QTest::qWait(5);
    }
    QCOMPARE(TSQLConnection::abandonedCalls(DbLane::LongReads), 0);
    if (streams) {
        // Well before the rest of its rows would have come.
        const qint64 endedAfterGivingUp = clock.elapsed() - failedAfter;
        QVERIFY2(endedAfterGivingUp < qint64(rows * msPerRow / 2),
                 qPrintable(QString::number(endedAfterGivingUp)));
    }

    // The same connection reads again, on a fresh thread and logon.
    m_lab->fastReadings();
    QCOMPARE(readWith(connection, kind), expected);
    connection.shutDown(5000);
}

void TestSlowReads::theLongReadsLaneKeepsItsOwnCap()
{
    // Each read given up on goes on long after the next one has been.
    m_lab->slowReadings(3 * msPerRow);
    QVERIFY(m_lab->ok());
    ConnectionSettings settings = m_lab->settings();
    settings.queryTimeout = 1;
    TSQLConnection reads(nullptr, DbLane::LongReads);
    reads.configure(settings);
    // In time order: each read left running goes on for its whole length.
    for (int i = 0; i < TSQLConnection::maxAbandonedCalls; ++i)
        QVERIFY_THROWS_EXCEPTION(DatabaseError, (void)readWith(reads, QStringLiteral("report")));
    QCOMPARE(TSQLConnection::abandonedCalls(DbLane::LongReads), TSQLConnection::maxAbandonedCalls);
    QVERIFY(TSQLConnection::databaseThreads(DbLane::LongReads) <= TSQLConnection::maxDatabaseThreads);
    // The long reads' lane fails at once now; the monitors' calls go on.
    QElapsedTimer clock;
    clock.start();
    QVERIFY_THROWS_EXCEPTION(DatabaseError, (void)readWith(reads, QStringLiteral("report")));
    QVERIFY(clock.elapsed() < 500);
    TSQLConnection monitors;
    monitors.configure(m_lab->settings());
    TSQLQuery query(QStringLiteral("SQLQueryB"));
    query.setConnection(&monitors);
    query.setSql(QStringLiteral("select 1"));
    query.open();
    QCOMPARE(query.field(0).toInt(), 1);
    query.close();
    monitors.shutDown(5000);
    reads.shutDown(5000);
}

void TestSlowReads::aMonitorsCallRunsDuringALongReadsWait()
{
    m_lab->slowReadings(msPerRow);
    QVERIFY(m_lab->ok());
    TSQLConnection reads(nullptr, DbLane::LongReads);
    reads.configure(m_lab->settings());
    TSQLConnection monitors;
    monitors.configure(m_lab->settings());
    TSQLQuery query(QStringLiteral("SQLDS1"));
    query.setConnection(&monitors);
    query.setSql(QStringLiteral("select 7"));
    // As a monitor's tick during the read: its call runs now, on its own lane.
    QList<qint64> ranAt;
    QElapsedTimer clock;
    clock.start();
    QTimer tick;
    connect(&tick, &QTimer::timeout, this, [&] {
        try {
            query.open();
            if (query.field(0).toInt() == 7)
                ranAt.append(clock.elapsed());
            query.close();
        } catch (const Error &e) {
            QFAIL(qPrintable(e.message()));
        }
    });
    tick.start(500);
    QCOMPARE(readWith(reads, QStringLiteral("trend")), qint64(rows));
    const qint64 readMs = clock.elapsed();
    tick.stop();
    // Long enough for ticks to fall due during it (std::clock, which sizes
    // the rows, counts the wall's time on Windows: shorter reads there).
    if (readMs < 1000)
        QSKIP("The rows came too quickly here for ticks to fall due during the read");
    QVERIFY2(!ranAt.isEmpty() && ranAt.size() >= readMs / 500 - 2, qPrintable(QString::number(ranAt.size())));
    monitors.shutDown(5000);
    reads.shutDown(5000);
}

void TestSlowReads::aLongReadDuringAMonitorsWaitIsRefused()
{
    TSQLConnection reads(nullptr, DbLane::LongReads);
    reads.configure(m_lab->settings());
    TSQLConnection monitors;
    monitors.configure(m_lab->settings());
    QString nestedError;
    bool nestedRan = false;
    // A long read inside a monitor's wait would hold that handler for as long
    // as the read takes.
    QTimer::singleShot(100, this, [&] {
        try {
            reads.run([](DbSession &) {});
            nestedRan = true;
        } catch (const DatabaseError &e) {
            nestedError = e.message();
        }
    });
    monitors.run([](DbSession &) { QThread::msleep(500); });
    QVERIFY(!nestedRan);
    QCOMPARE(nestedError, QStringLiteral("A database call was made while another one waits"));
    QCOMPARE(readWith(reads, QStringLiteral("trend")), qint64(rows));
    monitors.shutDown(5000);
    reads.shutDown(5000);
}

QTEST_MAIN(TestSlowReads)
#include "tst_slowreads.moc"
