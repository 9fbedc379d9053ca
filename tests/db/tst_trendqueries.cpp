// The trend plots' statements on a real SQLite file holding the demo schema:
// one sensor, one time range, bound parameters, reduced as they are read.

#include "errors.h"
#include "labdatabase.h"
#include "sqlobjects.h"
#include "trendqueries.h"

#include <QTest>

#include <cmath>

using namespace hvi;
using namespace hvi::test;

namespace {

// The zone that every wall-clock text in these tests is read in. init verifies it because an
// unknown zone id gives an invalid QTimeZone, and then every localMs value would be wrong.
const QTimeZone shanghai("Asia/Shanghai");

qint64 localMs(const QString &text)
{
    // Goes through hvi::readTime, the function checked in readTime below, so a text it cannot
    // parse comes back as -1, as in the "damaged text" row.
    return readTime(text, shanghai);
}

// "sensor@yyyy-MM-dd HH:mm:ss[.z]" separated by ";"; "null" for a NULL time.
QList<Reading> timedReadings(const QString &text)
{
    QList<Reading> out;
    for (const QString &item : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList parts = item.trimmed().split(QLatin1Char('@'));
        Reading r;
        r.sensor = parts.at(0).toLongLong();
        // "null" stores an invalid QVariant, so the row's time is written as NULL. Any other text
        // is passed on as a string for the lab database to store.
        r.time = parts.at(1) == QLatin1String("null") ? QVariant() : QVariant(parts.at(1));
        out.append(r);
    }
    return out;
}

} // namespace

// Runs the trend statements against a LabDatabase through a TSQLConnection. Each test adds its own
// readings, then reads them back with readSensorTrend or readSensors.
class TestTrendQueries : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void boundTime_data();
    void boundTime();
    void readTime_data();
    void readTime();
    void rangeFiltersBySensorAndTime_data();
    void rangeFiltersBySensorAndTime();
    void columnsHoldWhatTheReadingsSay();
    void thirtyDaysAtAReadingAMinute();
    void sensors();
    void aFailingStatementRaises();

private:
    std::unique_ptr<LabDatabase> m_lab;
    std::unique_ptr<TSQLConnection> m_connection;
};

// A new LabDatabase object and connection are built for every test function, and cleanup tears
// them down.
void TestTrendQueries::init()
{
    QVERIFY(shanghai.isValid());
    m_lab = std::make_unique<LabDatabase>();
    QVERIFY(m_lab->ok());
    m_connection = std::make_unique<TSQLConnection>();
    m_connection->configure(m_lab->settings());
}

void TestTrendQueries::cleanup()
{
    // The connection is shut down and released before the lab database it was configured for is
    // released.
    if (m_connection)
        m_connection->shutDown(5000);
    m_connection.reset();
    m_lab.reset();
}

void TestTrendQueries::boundTime_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("local");
    QTest::addColumn<QVariant>("bound");

    // No zone is given, so this is Qt::LocalTime, which boundTime checks for every date-time it
    // expects.
    const QDateTime wall(QDate(2015, 3, 7), QTime(8, 5, 9));
    // The .750 fraction is dropped, not rounded: the bound text stays at 08:05:09, not 08:05:10.
    // The Oracle row below also drops .250.
    QTest::newRow("SQLite: text, fraction dropped") << "QSQLITE" << "2015-03-07 08:05:09.750"
                                                    << QVariant(QStringLiteral("2015-03-07 08:05:09"));
    QTest::newRow("PostgreSQL: text") << "QPSQL" << "2015-03-07 08:05:09" << QVariant(QStringLiteral("2015-03-07 08:05:09"));
    QTest::newRow("Oracle: a date-time without zone") << "QOCI" << "2015-03-07 08:05:09.250" << QVariant(wall);
    QTest::newRow("ODBC: a date-time without zone") << "QODBC" << "2015-03-07 08:05:09" << QVariant(wall);
}

void TestTrendQueries::boundTime()
{
    QFETCH(QString, driver);
    QFETCH(QString, local);
    QFETCH(QVariant, bound);
    // The local text becomes UTC ms in Shanghai, then boundTime turns it back into the value the
    // driver binds. The types are compared first, so a string where a date-time is expected fails
    // on its type.
    const QVariant value = hvi::boundTime(driver, localMs(local), shanghai);
    QCOMPARE(value.metaType(), bound.metaType());
    QCOMPARE(value, bound);
    // A bound date-time must be the Shanghai wall clock with no zone attached.
    if (value.metaType().id() == QMetaType::QDateTime)
        QCOMPARE(value.toDateTime().timeSpec(), Qt::LocalTime);
}

void TestTrendQueries::readTime_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<qint64>("utcMs");

    // 08:05:09 in Shanghai is 00:05:09 UTC.
    const qint64 base = QDateTime(QDate(2015, 3, 7), QTime(0, 5, 9), QTimeZone::utc()).toMSecsSinceEpoch();
    QTest::newRow("SQLite text") << QVariant(QStringLiteral("2015-03-07 08:05:09")) << base;
    QTest::newRow("text with hundredths") << QVariant(QStringLiteral("2015-03-07 08:05:09.25")) << base + 250;
    QTest::newRow("ISO text") << QVariant(QStringLiteral("2015-03-07T08:05:09")) << base;
    // A date-time with no zone is taken as Shanghai wall time, not the machine's zone, so it gives
    // the same base as the text rows.
    QTest::newRow("date-time of a DATE column") << QVariant(QDateTime(QDate(2015, 3, 7), QTime(8, 5, 9))) << base;
    // A NULL and a text that cannot be parsed both read as -1.
    QTest::newRow("NULL") << QVariant() << qint64(-1);
    QTest::newRow("damaged text") << QVariant(QStringLiteral("abc")) << qint64(-1);
}

void TestTrendQueries::readTime()
{
    QFETCH(QVariant, value);
    QFETCH(qint64, utcMs);
    QCOMPARE(hvi::readTime(value, shanghai), utcMs);
}

void TestTrendQueries::rangeFiltersBySensorAndTime_data()
{
    QTest::addColumn<QString>("readings");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<qint64>("rows");
    QTest::addColumn<qint64>("inRange");

    // rows counts what the statement returned, inRange what the reduction kept. 08:00 and 08:30
    // are in; 09:00 equals the end and is left out.
    QTest::newRow("start included, end left out")
        << "1@2015-03-07 08:00:00; 1@2015-03-07 08:30:00; 1@2015-03-07 09:00:00" << "2015-03-07 08:00:00"
        << "2015-03-07 09:00:00" << qint64(2) << qint64(2);
    // 07:59:59.75 lies before the start and is not returned. 08:00:00.25 and 08:59:59.5 are.
    QTest::newRow("hundredths at the start and before the end")
        << "1@2015-03-07 07:59:59.75; 1@2015-03-07 08:00:00.25; 1@2015-03-07 08:59:59.5" << "2015-03-07 08:00:00"
        << "2015-03-07 09:00:00" << qint64(2) << qint64(2);
    // Sensor 12 shares sensor 1's leading digit and is still left out.
    QTest::newRow("other sensors left out")
        << "1@2015-03-07 08:10:00; 2@2015-03-07 08:10:00; 12@2015-03-07 08:10:00" << "2015-03-07 08:00:00"
        << "2015-03-07 09:00:00" << qint64(1) << qint64(1);
    // The NULL-time row is not returned at all, so untimed stays 0.
    QTest::newRow("a NULL time is no reading of the range")
        << "1@null; 1@2015-03-07 08:10:00" << "2015-03-07 08:00:00" << "2015-03-07 09:00:00" << qint64(1) << qint64(1);
    // 2015 is not a leap year. 23:59:59 on Feb 28 and 00:00:00 on Mar 1 fall inside; 00:00:01 is
    // the end and is left out.
    QTest::newRow("across midnight and a month")
        << "1@2015-02-28 23:59:59; 1@2015-03-01 00:00:00; 1@2015-03-01 00:00:01" << "2015-02-28 12:00:00"
        << "2015-03-01 00:00:01" << qint64(2) << qint64(2);
    // The server is asked by whole seconds; what lies outside the range within
    // them is left out here.
    QTest::newRow("a range inside a second")
        << "1@2015-03-07 08:00:00.25; 1@2015-03-07 08:00:00.75" << "2015-03-07 08:00:00.5"
        << "2015-03-07 08:00:00.6" << qint64(2) << qint64(0);
}

void TestTrendQueries::rangeFiltersBySensorAndTime()
{
    QFETCH(QString, readings);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(qint64, rows);
    QFETCH(qint64, inRange);
    m_lab->add(timedReadings(readings));
    // Always sensor 1, reduced into 10 columns and read in Shanghai time.
    const SensorTrend trend = readSensorTrend(*m_connection, 1, localMs(from), localMs(to), 10, shanghai);
    QCOMPARE(trend.rows, rows);
    QCOMPARE(trend.temperature.samples(), inRange);
    QCOMPARE(trend.moisture.samples(), inRange);
    // A row with no usable time would be counted here; the statement already leaves those rows
    // out.
    QCOMPARE(trend.untimed, qint64(0));
}

void TestTrendQueries::columnsHoldWhatTheReadingsSay()
{
    // Ten minutes in ten columns. Minute 3: temperature 1.5 above its band;
    // minute 7: humidity NULL, then 2 below its band.
    QList<Reading> readings;
    for (int minute = 0; minute < 10; ++minute) {
        Reading r;
        r.sensor = 65910101;
        // The minute is padded to two digits, e.g. "08:03:30".
        r.time = QStringLiteral("2015-03-07 08:%1:30").arg(minute, 2, 10, QLatin1Char('0'));
        // Minute m gives 20.0 + m * 0.1, so minute 9 gives 20.9, the last value checked in column
        // 9.
        r.temperature = 20.0 + minute * 0.1;
        readings.append(r);
    }
    // The upper edge comes out as value minus deviation: 23.5 - 1.5 = 22.0.
    readings[3].temperature = 23.5;
    readings[3].temperatureEligible = 0;
    readings[3].temperatureDeviation = 1.5;
    // Minute 7's first reading has a NULL humidity; its copy below supplies the column's one
    // counted value.
    readings[7].moisture = QVariant();
    Reading low = readings[7];
    low.time = QStringLiteral("2015-03-07 08:07:40");
    // With deviation -2 the lower edge is 60 - (-2) = 62.
    low.moisture = 60.0;
    low.moistureEligible = 0;
    low.moistureDeviation = -2.0;
    readings.append(low);
    m_lab->add(readings);

    // Ten minutes over 10 columns is one minute per column, so a reading at 08:0m:30 lands in
    // column m.
    const SensorTrend trend = readSensorTrend(*m_connection, 65910101, localMs(QStringLiteral("2015-03-07 08:00:00")),
                                              localMs(QStringLiteral("2015-03-07 08:10:00")), 10, shanghai);
    // Ten readings plus the extra one at 08:07:40.
    QCOMPARE(trend.rows, qint64(11));
    const QList<TrendColumn> &t = trend.temperature.columns();
    QCOMPARE(t.size(), 10);
    QCOMPARE(t[3].count, 1);
    QCOMPARE(t[3].outCount, 1);
    QCOMPARE(t[3].max, 23.5);
    QCOMPARE(t[3].upper, 22.0);
    QCOMPARE(t[2].outCount, 0);
    QCOMPARE(t[9].last, 20.9);
    const QList<TrendColumn> &m = trend.moisture.columns();
    QCOMPARE(m[7].nullCount, 1);
    QCOMPARE(m[7].count, 1);
    QCOMPARE(m[7].outMin, 60.0);
    QCOMPARE(m[7].lower, 62.0);
    // The lower edge first appears in column 7, so column 6 has none (NaN) and column 9 carries
    // 62.
    const TrendBand band = carriedBand(m);
    QVERIFY(std::isnan(band.lower[6]));
    QCOMPARE(band.lower[9], 62.0);
    // One logon, which the connection knows of, serves the next reads too.
    QVERIFY(m_connection->connected());
    (void)readSensors(*m_connection);
    // Both reads shared the one logon.
    QCOMPARE(m_connection->logonCount(), 1);
}

void TestTrendQueries::thirtyDaysAtAReadingAMinute()
{
    // 43,200 readings of the sensor and as many of another, into 1,000
    // columns: 43.2 readings each, so 43 or 44.
    const QDateTime start(QDate(2015, 3, 1), QTime(0, 0), shanghai);
    QList<Reading> readings;
    // Two readings per minute: one for each sensor.
    readings.reserve(2 * 43200);
    for (int i = 0; i < 43200; ++i) {
        Reading r;
        // start is in Shanghai, so these are Shanghai wall-clock texts, the form the lab stores.
        r.time = start.addSecs(60LL * i).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        // The temperature cycles every 100 minutes: minute i reads 20 + (i % 100) * 0.01, the
        // value checked below.
        r.temperature = 20.0 + (i % 100) * 0.01;
        r.sensor = 65910101;
        readings.append(r);
        // The same reading again under another sensor; only sensor 65910101's 43,200 rows may be
        // returned.
        r.sensor = 65910102;
        readings.append(r);
    }
    m_lab->add(readings);
    const qint64 from = start.toMSecsSinceEpoch();
    // 30 days is 2,592,000,000 ms; over 1,000 columns that is 2,592,000 ms, or 43.2 minutes, per
    // column.
    const SensorTrend trend = readSensorTrend(*m_connection, 65910101, from, from + 30LL * 86400000, 1000, shanghai);
    QCOMPARE(trend.rows, qint64(43200));
    QCOMPARE(trend.temperature.samples(), qint64(43200));
    const QList<TrendColumn> &columns = trend.temperature.columns();
    for (int c = 0; c < columns.size(); ++c) {
        QVERIFY2(columns[c].count == 43 || columns[c].count == 44, qPrintable(QString::number(columns[c].count)));
        // Its first reading is that of the first minute at or after its start.
        const qint64 minute = (trend.temperature.columnStart(c) - from + 59999) / 60000;
        // Adding 59999 rounds up to a whole minute. A column starting 2,592,000 ms in gives
        // (2,592,000 + 59,999) / 60,000 = 44, so its first reading is at minute 44.
        QCOMPARE(columns[c].firstMs, from + minute * 60000);
        QCOMPARE(columns[c].first, 20.0 + (minute % 100) * 0.01);
        QVERIFY(columns[c].min <= columns[c].first && columns[c].first <= columns[c].max);
    }
}

void TestTrendQueries::sensors()
{
    // Sensor 65910101 appears twice. The expected list is distinct and ascending.
    m_lab->add(timedReadings(QStringLiteral("65910102@2015-03-07 08:00:00; 65910101@2015-03-07 09:00:00; "
                                            "65910201@2015-03-06 09:00:00; 65910101@2015-03-07 10:00:00")));
    Reading noSensor;
    // A Reading left at its defaults; the expected list shows it adds no sensor.
    m_lab->add(noSensor);
    QCOMPARE(readSensors(*m_connection), (QList<qint64>{65910101, 65910102, 65910201}));
}

void TestTrendQueries::aFailingStatementRaises()
{
    // Both readSensorTrend and readSensors fail once this table is gone.
    m_lab->exec(QStringLiteral("drop table B_CTN_TEMPERATUREMOISTURE"));
    QVERIFY_THROWS_EXCEPTION(DatabaseError, (void)readSensorTrend(*m_connection, 1, 0, 1000, 10, shanghai));
    // The failure is also recorded on the connection, besides being thrown.
    QVERIFY(!m_connection->lastFailure().isEmpty());
    // The connection goes on serving the next call.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, (void)readSensors(*m_connection));
}

QTEST_GUILESS_MAIN(TestTrendQueries)
#include "tst_trendqueries.moc"
