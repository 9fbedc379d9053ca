// The sensor reading statements and the watched-sensor alarm test, against
// real SQLite files holding the demo schema.

#include "Un_MyDM.h"
#include "Un_WSDMonitor.h"
#include "labdatabase.h"
#include "recordingdialogs.h"

#include <QTemporaryDir>
#include <QTest>
#include <limits>
#include <memory>

using namespace hvi;
using namespace hvi::test;

// Expected result of CheckSensorAlarm, whose bool is true for NoAlarm. Q_DECLARE_METATYPE lets
// QTest::addColumn<Outcome> carry it in the data rows.
enum class Outcome { NoAlarm, Alarm };
Q_DECLARE_METATYPE(Outcome)

class TestWsdQueries : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void statementTexts_data();
    void statementTexts();
    void setReadingsQueryClosesEvenForTheSameN();
    void readingsStatementTakesTheLatestNPerSensor();
    void checkSensorAlarm_data();
    void checkSensorAlarm();
    void sumsAsTheDriverDeliversThem_data();
    void sumsAsTheDriverDeliversThem();
    void checkLeavesTheAggregationOpen();
    void unreachableDatabase_data();
    void unreachableDatabase();

private:
    void useDatabase(const QString &driver, const QString &path);

    // The three fields are rebuilt by init for every test function, so no readings or query state
    // carries from one test to the next.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<LabDatabase> m_lab;
    std::unique_ptr<Tmydm> m_dm;
};

// Each test starts with a new temporary directory, a lab.db file in it and a data module whose
// connection points at that file through the SQLite driver.
void TestWsdQueries::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_lab = std::make_unique<LabDatabase>(m_dir->filePath(QStringLiteral("lab.db")));
    m_dm = std::make_unique<Tmydm>();
    // Runs before useDatabase, which reaches the connection through m_dm->SQLConn.
    m_dm->DataModuleCreate();
    useDatabase(QStringLiteral("QSQLITE"), m_lab->path());
}

// Resets in the reverse order of init: the data module, then the lab database, then the directory,
// which QTemporaryDir removes with its files.
void TestWsdQueries::cleanup()
{
    m_dm.reset();
    m_lab.reset();
    m_dir.reset();
}

// Sets only the driver and database name. unreachableDatabase calls it again to point the same
// connection at a missing folder, an empty file or an unknown driver.
void TestWsdQueries::useDatabase(const QString &driver, const QString &path)
{
    ConnectionSettings settings;
    settings.driver = driver;
    settings.database = path;
    m_dm->SQLConn->configure(settings);
}

// The expected texts are fixed templates with N's decimal text put in, so each row pins the exact
// spacing, the column lists and the repeated N_MAXID alias. The extremes check that N is written
// as given, for example -2147483648, with no clamping.
void TestWsdQueries::statementTexts_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("readings");
    QTest::addColumn<QString>("aggregation");

    const auto readings = [](const char *n) {
        return QStringLiteral("select *  from  ( select  N_ID,D_TIME,N_TEMPERATURE,N_TEMPERATUREELIGIBLE,"
                              "N_TEMPERATURESTDDIF,  N_MOISTURE,N_MOISTUREELIGIBLE,N_MOISTURESTDDIF,N_SENSORID,  "
                              "row_number() over(partition by N_SENSORID order by N_ID desc)  myid  from "
                              "B_CTN_TEMPERATUREMOISTURE  )  where myid<=%1 order by N_SENSORID ")
            .arg(QLatin1String(n));
    };
    const auto aggregation = [](const char *n) {
        return QStringLiteral("SELECT N_SENSORID, Max(N_ID) N_MAXID, Max(D_TIME) N_MAXID, "
                              "SUM(N_TEMPERATUREELIGIBLE) N_SUMTEMPERA, SUM(N_MOISTUREELIGIBLE) N_SUMMOIS  FROM "
                              "(SELECT * FROM  (SELECT N_ID,D_TIME,N_TEMPERATUREELIGIBLE,N_MOISTUREELIGIBLE,"
                              "N_SENSORID, ROW_NUMBER() OVER(PARTITION BY N_SENSORID ORDER BY N_ID DESC) MYID  "
                              "FROM B_CTN_TEMPERATUREMOISTURE) WHERE MYID<=%1 ORDER BY N_SENSORID)  GROUP BY "
                              "N_SENSORID ")
            .arg(QLatin1String(n));
    };
    QTest::newRow("default 2") << 2 << readings("2") << aggregation("2");
    QTest::newRow("zero") << 0 << readings("0") << aggregation("0");
    QTest::newRow("negative") << -7 << readings("-7") << aggregation("-7");
    QTest::newRow("largest") << std::numeric_limits<int>::max() << readings("2147483647")
                             << aggregation("2147483647");
    QTest::newRow("smallest") << std::numeric_limits<int>::min() << readings("-2147483648")
                              << aggregation("-2147483648");
}

// SetReadingsQuery must leave exactly ReadingsStatement(n) as the query's text. No readings are
// added, so the check returns true for every row.
void TestWsdQueries::statementTexts()
{
    QFETCH(int, n);
    QFETCH(QString, readings);
    QFETCH(QString, aggregation);

    SetReadingsQuery(m_dm->SQLQueryA, n);
    QCOMPARE(m_dm->SQLQueryA->sql(), readings);
    QCOMPARE(ReadingsStatement(n), readings);
    QCOMPARE(AggregationStatement(n), aggregation);

    // The check sends exactly that text.
    QVERIFY(CheckSensorAlarm(m_dm->SQLQueryC, n));
    QCOMPARE(m_dm->SQLQueryC->sql(), aggregation);
}

// Each item of the parseReadings text reads sensor:temperature flag/humidity flag, as the row
// names of checkSensorAlarm_data show.
void TestWsdQueries::setReadingsQueryClosesEvenForTheSameN()
{
    m_lab->add(parseReadings(QStringLiteral("65910101:1/1")));
    TSQLQuery *q = m_dm->SQLQueryA;
    SetReadingsQuery(q, 2);
    q->open();
    QVERIFY(q->isOpen());
    // The second call with an unchanged N must still close the open query, so the next open runs
    // the statement again.
    SetReadingsQuery(q, 2);
    QVERIFY(!q->isOpen());
    QCOMPARE(m_dm->SQLConn->logonCount(), 1); // opens nothing, not even the connection
    q->open();
    QVERIFY(!q->eof());
}

// Four rounds over three sensors give 12 readings with N_TEMPERATURE equal to the round. With N 2,
// each sensor keeps the readings with its two highest N_ID, which are rounds 3 and 4.
void TestWsdQueries::readingsStatementTakesTheLatestNPerSensor()
{
    // Interleaved readings of three sensors; N_ID grows with each reading.
    QList<Reading> readings;
    for (int round = 1; round <= 4; ++round) {
        for (int sensor : {65910103, 65910101, 65920001})
            readings.append(Reading().set(QStringLiteral("N_SENSORID"), sensor)
                                .set(QStringLiteral("N_TEMPERATURE"), round));
    }
    m_lab->add(readings);

    TSQLQuery *q = m_dm->SQLQueryA;
    SetReadingsQuery(q, 2);
    q->open();
    // The nine columns named in the statement plus myid.
    QCOMPARE(q->fieldCount(), 10);
    QList<QPair<qlonglong, QList<double>>> bySensor;
    // Rows are grouped by runs of equal N_SENSORID. The test therefore relies on the statement's
    // ORDER BY N_SENSORID: a sensor split over two runs would make more than three groups.
    for (; !q->eof(); q->next()) {
        const qlonglong sensor = q->fieldByName(QStringLiteral("N_SENSORID")).toLongLong();
        if (bySensor.isEmpty() || bySensor.last().first != sensor)
            bySensor.append(qMakePair(sensor, QList<double>()));
        bySensor.last().second.append(q->fieldByName(QStringLiteral("N_TEMPERATURE")).toDouble());
        QVERIFY(q->fieldByName(QStringLiteral("myid")).toInt() <= 2);
    }
    QCOMPARE(bySensor.size(), 3);
    // Numeric order. Insertion order put 65910103 first, so this also checks the sort.
    const qlonglong order[] = {65910101, 65910103, 65920001};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(bySensor[i].first, order[i]);
        // The order of rows within a sensor is not fixed by the statement, so the temperatures are
        // sorted before they are compared.
        std::sort(bySensor[i].second.begin(), bySensor[i].second.end());
        QCOMPARE(bySensor[i].second, (QList<double>{3, 4}));
    }
}

// The rows show an alarm when a watched sensor's sum of temperature flags or of humidity flags
// over its latest N readings is 0. Unwatched sensors and watched sensors with no readings never
// alarm.
void TestWsdQueries::checkSensorAlarm_data()
{
    QTest::addColumn<QString>("readings");
    QTest::addColumn<int>("n");
    QTest::addColumn<Outcome>("expected");

    const QString allGood = everyWatchedSensor(QStringLiteral("1/1"));
    // Each watched sensor gets one reading of 0/1 and one of 1/0, so with N 2 both of its sums are
    // 1.
    const QString mixed = everyWatchedSensor(QStringLiteral("0/1")) + QLatin1Char(' ')
                          + everyWatchedSensor(QStringLiteral("1/0"));

    QTest::newRow("no readings") << QString() << 2 << Outcome::NoAlarm;
    QTest::newRow("every watched sensor in tolerance") << allGood << 2 << Outcome::NoAlarm;
    QTest::newRow("temperature 0 and 0, humidity 1 and 0")
        << QStringLiteral("65910101:0/1 65910101:0/0") << 2 << Outcome::Alarm;
    QTest::newRow("humidity 0 and 0 alone") << allGood + QStringLiteral(" 65910106:1/0 65910106:1/0") << 2
                                            << Outcome::Alarm;
    QTest::newRow("one in tolerance of each among the latest two") << mixed << 2 << Outcome::NoAlarm;
    QTest::newRow("unwatched sensor with both sums 0")
        << allGood + QStringLiteral(" 65920001:0/0 65920001:0/0") << 2 << Outcome::NoAlarm;
    QTest::newRow("watched sensor without readings") << QStringLiteral("65910102:1/1") << 2 << Outcome::NoAlarm;
    // Sensor 65910104 has readings 1/1, 0/1 and 0/1. The latest two give a temperature sum of 0,
    // so it alarms. With N 3 the sum is 1, so it does not.
    QTest::newRow("good reading older than the latest two")
        << QStringLiteral("65910104:1/1 65910104:0/1 65910104:0/1") << 2 << Outcome::Alarm;
    QTest::newRow("the same within the latest three")
        << QStringLiteral("65910104:1/1 65910104:0/1 65910104:0/1") << 3 << Outcome::NoAlarm;
    QTest::newRow("N larger than the readings: all count")
        << QStringLiteral("65910105:1/0 65910105:0/1") << 1000 << Outcome::NoAlarm;
    QTest::newRow("N larger than the readings: none in tolerance")
        << QStringLiteral("65910105:0/1 65910105:0/1") << 1000 << Outcome::Alarm;
    QTest::newRow("N 1 looks at the latest reading only")
        << QStringLiteral("65910103:1/1 65910103:1/0") << 1 << Outcome::Alarm;
    // row_number() starts at 1, so myid<=0 or myid<=-1 keeps no rows. The aggregation is then
    // empty and nothing can alarm.
    QTest::newRow("N 0 selects nothing") << QStringLiteral("65910101:0/0") << 0 << Outcome::NoAlarm;
    QTest::newRow("negative N selects nothing") << QStringLiteral("65910101:0/0") << -1 << Outcome::NoAlarm;
    // SUM skips NULL: NULL and 0 sum to 0, which alarms, and NULL and 1 sum to 1, which does not.
    QTest::newRow("NULL and 0 flags sum to 0")
        << QStringLiteral("65910102:null/1 65910102:0/1") << 2 << Outcome::Alarm;
    QTest::newRow("NULL and 1 flags sum to 1")
        << QStringLiteral("65910102:null/1 65910102:1/1") << 2 << Outcome::NoAlarm;

    // Watched sensors are items of the list, not parts of its text.
    QTest::newRow("mend: sensor 1 is not watched") << allGood + QStringLiteral(" 1:0/0") << 2 << Outcome::NoAlarm;
    QTest::newRow("mend: sensor 6591010 is not watched")
        << allGood + QStringLiteral(" 6591010:0/0") << 2 << Outcome::NoAlarm;
    // A reading without a sensor is passed over, so it can neither fail the
    // check nor hide a failing watched sensor behind an error.
    QTest::newRow("mend: readings without a sensor are passed over")
        << allGood + QStringLiteral(" null:0/0 null:0/0") << 2 << Outcome::NoAlarm;
    QTest::newRow("mend: readings without a sensor hide no alarm")
        << QStringLiteral("null:0/0 65910106:1/0") << 2 << Outcome::Alarm;
    // Only NULL flags: nothing is known to be in tolerance.
    QTest::newRow("mend: only NULL temperature flags sound the alarm")
        << allGood + QStringLiteral(" 65910103:null/1 65910103:null/1") << 2 << Outcome::Alarm;
    QTest::newRow("mend: only NULL humidity flags sound the alarm")
        << QStringLiteral("65910105:1/null") << 1 << Outcome::Alarm;

    // Damaged rows: a sum counts by whether it is 0, whatever its size or
    // type, and one bad sum never stops the scan before another sensor.
    QTest::newRow("mend: sum beyond 32 bits is in tolerance")
        << QStringLiteral("65910101:3000000000/1") << 2 << Outcome::NoAlarm;
    QTest::newRow("mend: sum beyond 32 bits hides no later alarm")
        << QStringLiteral("65910101:3000000000/1 65910102:0/1 65910102:0/0") << 2 << Outcome::Alarm;
    QTest::newRow("mend: sum of 1e308 is in tolerance") << QStringLiteral("65910101:1/1e308") << 2
                                                        << Outcome::NoAlarm;
    // 0.5 plus 0 gives 0.5, which counts as non-zero although truncating it to an integer would
    // give 0.
    QTest::newRow("mend: fractional sum is in tolerance")
        << QStringLiteral("65910103:0.5/1 65910103:0/1") << 2 << Outcome::NoAlarm;
    // SQLite's SUM takes the text 'abc' as 0, so that sensor's temperature sum is 0.
    QTest::newRow("mend: text flags sound that sensor's alarm")
        << allGood + QStringLiteral(" 65910104:'abc'/1 65910104:'abc'/1") << 2 << Outcome::Alarm;
    // SQLite fails to step to the second group (its sum overflows 64 bits).
    // An SQLite result is read whole at the open, so the failure is the
    // open's: the check reports no alarm and shows nothing.
    QTest::newRow("fetch failure of SQLite fails the open")
        << QStringLiteral("65910101:1/1 65920001:9223372036854775807/1 65920001:9223372036854775807/1") << 2
        << Outcome::NoAlarm;
}

// In every row, including alarms and database failures, RecordingDialogs must record no error and
// no message, so the check itself shows nothing.
void TestWsdQueries::checkSensorAlarm()
{
    QFETCH(QString, readings);
    QFETCH(int, n);
    QFETCH(Outcome, expected);

    m_lab->add(parseReadings(readings));
    RecordingDialogs boxes;
    QCOMPARE(CheckSensorAlarm(m_dm->SQLQueryC, n), expected == Outcome::NoAlarm);
    QCOMPARE(boxes.errors, QStringList());
    QCOMPARE(boxes.messages, QStringList());
}

void TestWsdQueries::sumsAsTheDriverDeliversThem_data()
{
    // SQLite's SUM always yields a number; another driver may deliver a sum
    // as text, which counts by its number, or as 0 when it holds none.
    QTest::addColumn<QString>("temperature");
    QTest::addColumn<QString>("moisture");
    QTest::addColumn<bool>("eligible");
    // Each value is spliced as an SQL literal, so a quoted value reaches SensorsEligible as text.
    // The rows expect ' 0.5' with its leading space to count as 0.5, and 'nan', '' and 'abc' to
    // count as 0.
    QTest::newRow("text beyond 32 bits") << "'3000000000'" << "1" << true;
    QTest::newRow("text 1E+308") << "1" << "'1E+308'" << true;
    QTest::newRow("text fraction") << "' 0.5'" << "1" << true;
    QTest::newRow("text 0") << "'0'" << "1" << false;
    QTest::newRow("text of letters") << "1" << "'abc'" << false;
    QTest::newRow("empty text") << "''" << "1" << false;
    QTest::newRow("text nan") << "'nan'" << "1" << false;
}

void TestWsdQueries::sumsAsTheDriverDeliversThem()
{
    QFETCH(QString, temperature);
    QFETCH(QString, moisture);
    QFETCH(bool, eligible);

    TSQLQuery *q = m_dm->SQLQueryC;
    // The single row uses sensor 65910101. The rows expecting false show that this sensor is in
    // WatchedSensors.
    QVERIFY(OpenQuery(q, QStringLiteral("SELECT 65910101 AS N_SENSORID, %1 AS N_SUMTEMPERA, %2 AS N_SUMMOIS")
                             .arg(temperature, moisture)));
    QCOMPARE(SensorsEligible(q, WatchedSensors), eligible);
}

void TestWsdQueries::checkLeavesTheAggregationOpen()
{
    // The result names N_MAXID twice and must still open; the scan stops on
    // the failing sensor and the query stays open there.
    m_lab->add(parseReadings(QStringLiteral("65910101:0/1 65910102:1/1")));
    // Sensor 65910101's temperature sum over its latest two readings is 0, so the check returns
    // false.
    QVERIFY(!CheckSensorAlarm(m_dm->SQLQueryC, 2));
    QVERIFY(m_dm->SQLQueryC->isOpen());
    // Five columns: the result opens even though it names N_MAXID twice.
    QCOMPARE(m_dm->SQLQueryC->fieldCount(), 5);
    // The cursor rests on the failing sensor's row instead of moving on to 65910102.
    QCOMPARE(m_dm->SQLQueryC->fieldByName(QStringLiteral("N_SENSORID")).toLongLong(), 65910101);
}

void TestWsdQueries::unreachableDatabase_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("file");

    QTest::newRow("no such folder") << QStringLiteral("QSQLITE") << QStringLiteral("missing/lab.db");
    QTest::newRow("database without the table") << QStringLiteral("QSQLITE") << QStringLiteral("empty.db");
    QTest::newRow("no such driver") << QStringLiteral("QNOSUCHDRIVER") << QStringLiteral("lab.db");
}

// The lab file holds a 0/0 reading that would alarm. When the connection cannot reach it, the
// check still returns true, leaves the query closed and shows no dialog, while OpenQuery reports
// the failure as false.
void TestWsdQueries::unreachableDatabase()
{
    QFETCH(QString, driver);
    QFETCH(QString, file);

    m_lab->add(parseReadings(QStringLiteral("65910101:0/0")));
    // The zero-byte file is made in every row but only the "database without the table" row opens
    // it.
    QFile empty(m_dir->filePath(QStringLiteral("empty.db")));
    QVERIFY(empty.open(QIODevice::WriteOnly));
    empty.close();

    useDatabase(driver, m_dir->filePath(file));
    RecordingDialogs boxes;
    QVERIFY(CheckSensorAlarm(m_dm->SQLQueryC, 2));
    QVERIFY(!m_dm->SQLQueryC->isOpen());
    QVERIFY(!OpenQuery(m_dm->SQLQueryC, AggregationStatement(2)));
    QCOMPARE(boxes.errors, QStringList());
    QCOMPARE(boxes.messages, QStringList());
}

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestWsdQueries)
#include "tst_wsdqueries.moc"
