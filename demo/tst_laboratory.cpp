// The simulated laboratory against real SQLite files: the monitor's own
// statements must find what the demo promises.

#include "laboratory.h"

#include <QRegularExpression>
#include <QSet>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace hvi::demo;

namespace {

// A monitor statement: row_number numbers each sensor's readings newest first and %1 keeps that
// many. The tests read by index: 1 time, 2 temperature, 3 its eligibility, 4 its deviation, 5
// humidity, 8 sensor.
const QString kReadings = QStringLiteral(
    "select *  from  ( select  N_ID,D_TIME,N_TEMPERATURE,N_TEMPERATUREELIGIBLE,N_TEMPERATURESTDDIF,  "
    "N_MOISTURE,N_MOISTUREELIGIBLE,N_MOISTURESTDDIF,N_SENSORID,  row_number() over(partition by N_SENSORID "
    "order by N_ID desc)  myid  from B_CTN_TEMPERATUREMOISTURE  )  where myid<=%1 order by N_SENSORID ");
// Per sensor, the sums of the eligibility flags over its %1 newest readings; a sum of 0 means
// every one of them was out of tolerance. Column 3 is temperature, 4 humidity.
const QString kAggregation = QStringLiteral(
    "SELECT N_SENSORID, Max(N_ID) N_MAXID, Max(D_TIME) N_MAXID, SUM(N_TEMPERATUREELIGIBLE) N_SUMTEMPERA, "
    "SUM(N_MOISTUREELIGIBLE) N_SUMMOIS  FROM (SELECT * FROM  (SELECT N_ID,D_TIME,N_TEMPERATUREELIGIBLE,"
    "N_MOISTUREELIGIBLE,N_SENSORID, ROW_NUMBER() OVER(PARTITION BY N_SENSORID ORDER BY N_ID DESC) MYID  FROM "
    "B_CTN_TEMPERATUREMOISTURE) WHERE MYID<=%1 ORDER BY N_SENSORID)  GROUP BY N_SENSORID ");
// A fixed start so a given seed always yields the same course.
const QDateTime kStart(QDate(2026, 5, 15), QTime(9, 30, 0));

QVariant scalar(const QSqlDatabase &db, const QString &sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql) || !q.next())
        return QStringLiteral("failed: ") + q.lastError().text();
    return q.value(0);
}

// Watched sensors whose latest two readings have a zero temperature or humidity sum.
QSet<qint64> alarmingSensors(const QSqlDatabase &db)
{
    QSet<qint64> result;
    QSqlQuery q(db);
    if (!q.exec(kAggregation.arg(2)))
        return {-1};
    while (q.next()) {
        const qint64 id = q.value(0).toLongLong();
        // Unwatched sensors are skipped even when out of tolerance.
        if (watchedSensorIds().contains(id) && (q.value(3).toInt() == 0 || q.value(4).toInt() == 0))
            result.insert(id);
    }
    return result;
}

} // namespace

class TestLaboratory : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void judge_data();
    void judge();
    void schemaStatements();
    void seededCounts_data();
    void seededCounts();
    void seededReadings();
    void walMode();
    void countsDriftPastLimits();
    void disturbedSensorAlarms();
    void reopenKeepsData();

private:
    [[nodiscard]] QSqlDatabase openSeeded(quint32 seed);

    // One temporary directory for all tests; each connection gets its own file in it.
    QTemporaryDir m_dir;
    // Grows across tests, so connection and file names never repeat: lab1, lab2 and so on.
    int m_connections = 0;
};

void TestLaboratory::init()
{
    QVERIFY(m_dir.isValid());
}

void TestLaboratory::cleanup()
{
    // Runs after each test, when the test's own QSqlDatabase handles have gone out of scope.
    for (const QString &name : QSqlDatabase::connectionNames())
        QSqlDatabase::removeDatabase(name);
}

QSqlDatabase TestLaboratory::openSeeded(quint32 seed)
{
    const QString name = QStringLiteral("lab%1").arg(++m_connections);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(m_dir.filePath(name + QStringLiteral(".db")));
    if (!db.open()) {
        qWarning("%s", qPrintable(db.lastError().text()));
        // A database that failed to open or seed is returned closed; every caller checks isOpen
        // first.
        return db;
    }
    Laboratory lab(db, seed);
    QSqlError e = lab.createSchema();
    // Seeding only after the schema was created.
    if (!e.isValid())
        e = lab.seedIfEmpty(kStart);
    if (e.isValid()) {
        qWarning("%s", qPrintable(e.text()));
        db.close();
    }
    return db;
}

void TestLaboratory::judge_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("standard");
    QTest::addColumn<int>("tolerance");
    QTest::addColumn<bool>("eligible");
    QTest::addColumn<double>("stdDif");

    // The expected deviation is the distance past the nearer edge divided by ten, e.g. 228 against
    // 200±20 lies 8 past 220, so 0.8; 165 lies 15 below 180, so -1.5.
    QTest::newRow("temperature on standard") << 200 << 200 << 20 << true << 0.0;
    QTest::newRow("temperature at upper edge") << 220 << 200 << 20 << true << 0.0;
    QTest::newRow("temperature at lower edge") << 180 << 200 << 20 << true << 0.0;
    QTest::newRow("temperature 0.1 too warm") << 221 << 200 << 20 << false << 0.1;
    QTest::newRow("temperature 0.8 too warm") << 228 << 200 << 20 << false << 0.8;
    QTest::newRow("temperature 1.5 too cold") << 165 << 200 << 20 << false << -1.5;
    QTest::newRow("humidity within") << 672 << 650 << 30 << true << 0.0;
    QTest::newRow("humidity 2.4 too damp") << 704 << 650 << 30 << false << 2.4;
    QTest::newRow("humidity 0.1 too dry") << 619 << 650 << 30 << false << -0.1;
}

void TestLaboratory::judge()
{
    QFETCH(int, value);
    QFETCH(int, standard);
    QFETCH(int, tolerance);
    QFETCH(bool, eligible);
    QFETCH(double, stdDif);

    const Judgement j = hvi::demo::judge(value, standard, tolerance);
    QCOMPARE(j.eligible, eligible);
    QCOMPARE(j.stdDif, stdDif);
    // The monitor paints a row red when the deviation's text is not "0".
    QCOMPARE(QVariant(j.stdDif).toString() == QLatin1String("0"), eligible);
}

void TestLaboratory::schemaStatements()
{
    const QStringList statements = splitStatements(schemaText());
    // Six CREATE statements, with no "--" comment left in any.
    QCOMPARE(statements.size(), 6);
    for (const QString &s : statements) {
        QVERIFY2(s.startsWith(QLatin1String("CREATE")), qPrintable(s));
        QVERIFY(!s.contains(QLatin1String("--")));
    }
}

void TestLaboratory::seededCounts_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QVariant>("expected");

    // Parameter values come back as text and counts as 64-bit integers; seededCounts also compares
    // the types, so "300" and 300 do not match.
    QTest::newRow("maximum of processes") << QStringLiteral("select value from v$parameter where name = 'processes' ")
                                          << QVariant(QStringLiteral("300"));
    QTest::newRow("maximum of sessions") << QStringLiteral("select value from v$parameter where name = 'sessions'  ")
                                         << QVariant(QStringLiteral("472"));
    QTest::newRow("current processes") << QStringLiteral("select count(*) from v$process") << QVariant(180LL);
    QTest::newRow("current sessions") << QStringLiteral("select count(*) from v$session") << QVariant(200LL);
    QTest::newRow("pending checks") << QStringLiteral("select count(*) as ct from b_ctn_autolot where N_ISCHECKED=1")
                                    << QVariant(20LL);
}

void TestLaboratory::seededCounts()
{
    QFETCH(QString, statement);
    QFETCH(QVariant, expected);

    const QSqlDatabase db = openSeeded(1);
    QVERIFY(db.isOpen());
    const QVariant value = scalar(db, statement);
    QCOMPARE(value.metaType(), expected.metaType());
    QCOMPARE(value, expected);
}

void TestLaboratory::seededReadings()
{
    const QSqlDatabase db = openSeeded(2);
    QVERIFY(db.isOpen());
    // 480 readings for the 10 sensors.
    QCOMPARE(scalar(db, QStringLiteral("select count(*) from B_CTN_TEMPERATUREMOISTURE")).toInt(), 48 * 10);

    QSqlQuery q(db);
    // Two newest readings per sensor: 20 rows, 10 distinct sensors, so each sensor has two.
    QVERIFY2(q.exec(kReadings.arg(2)), qPrintable(q.lastError().text()));
    const QRegularExpression timeText(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"));
    QSet<qint64> sensors;
    int rows = 0;
    while (q.next()) {
        ++rows;
        sensors.insert(q.value(8).toLongLong());
        // Times are stored as text in this form, e.g. "2026-05-15 09:30:00".
        QVERIFY2(timeText.match(q.value(1).toString()).hasMatch(), qPrintable(q.value(1).toString()));
        QCOMPARE(q.value(2).metaType(), QMetaType::fromType<double>());
        // Temperature stays within 4.5 of 20 and humidity within 6.5 of 65.
        QVERIFY(qAbs(q.value(2).toDouble() - 20.0) < 4.5);
        QVERIFY(qAbs(q.value(5).toDouble() - 65.0) < 6.5);
    }
    QCOMPARE(rows, 20);
    QCOMPARE(sensors.size(), 10);
    // The seeded history runs out calm: no alarm at start.
    QCOMPARE(alarmingSensors(db), QSet<qint64>());
    // The unwatched sensors never match the watched list as text.
    const QString watchedText = QStringLiteral("65910101,65910102,65910103,65910104,65910105,65910106");
    for (qint64 id : otherSensorIds())
        QVERIFY(!watchedText.contains(QString::number(id)));
}

void TestLaboratory::walMode()
{
    const QSqlDatabase db = openSeeded(3);
    QVERIFY(db.isOpen());
    QCOMPARE(scalar(db, QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
}

void TestLaboratory::countsDriftPastLimits()
{
    QSqlDatabase db = openSeeded(4);
    QVERIFY(db.isOpen());
    Laboratory lab(db, 4);
    QVERIFY(!lab.seedIfEmpty(kStart).isValid());

    int processesOver = 0, processesUnder = 0, pendingOver = 0, pendingUnder = 0, outOfTolerance = 0, alarms = 0;
    // 600 steps 5 s apart, 50 minutes of simulated time.
    for (int i = 1; i <= 600; ++i) {
        StepReport r;
        const QSqlError e = lab.step(kStart.addSecs(5 * i), &r);
        QVERIFY2(!e.isValid(), qPrintable(e.text()));
        (r.processes >= kProcessLimit ? processesOver : processesUnder)++;
        (r.pending >= kPendingLimit ? pendingOver : pendingUnder)++;
        outOfTolerance += r.outOfTolerance;
        alarms += r.alarming.isEmpty() ? 0 : 1;
        QCOMPARE(r.readings, 10);
        // Every 50th step, twelve times in all, the report is checked against the monitor's
        // statements.
        if (i % 50 == 0) {
            // What the report claims is what the monitor reads.
            QCOMPARE(scalar(db, QStringLiteral("select count(*) from v$process")).toInt(), r.processes);
            QCOMPARE(scalar(db, QStringLiteral("select count(*) from v$session")).toInt(), r.sessions);
            QCOMPARE(scalar(db, QStringLiteral("select count(*) from b_ctn_autolot where N_ISCHECKED=1")).toInt(), r.pending);
            QCOMPARE(alarmingSensors(db), QSet<qint64>(r.alarming.cbegin(), r.alarming.cend()));
        }
    }
    // Mostly below the limits, but over them for a while now and then.
    QVERIFY(processesOver > 0);
    QVERIFY(processesUnder > processesOver);
    QVERIFY(pendingOver > 0);
    QVERIFY(pendingUnder > pendingOver);
    QVERIFY(outOfTolerance > 0);
    QVERIFY(alarms > 0);
    // An alarm on under half the steps.
    QVERIFY(alarms < 300);
}

void TestLaboratory::disturbedSensorAlarms()
{
    QSqlDatabase db = openSeeded(5);
    QVERIFY(db.isOpen());
    Laboratory lab(db, 5);
    QVERIFY(!lab.seedIfEmpty(kStart).isValid());
    lab.disturb(65910103, 2);

    StepReport r;
    // The steps continue 5 s after the seeded start.
    QVERIFY(!lab.step(kStart.addSecs(5), &r).isValid());
    QVERIFY(!r.alarming.contains(65910103)); // one bad reading is not yet an alarm
    QVERIFY(!lab.step(kStart.addSecs(10), &r).isValid());
    QVERIFY(r.alarming.contains(65910103));
    QVERIFY(alarmingSensors(db).contains(65910103));

    QSqlQuery q(db);
    // Only the newest reading of each sensor.
    QVERIFY(q.exec(kReadings.arg(1)));
    bool seen = false;
    while (q.next()) {
        if (q.value(8).toLongLong() == 65910103) {
            seen = true;
            // The disturbed sensor's newest temperature is out of tolerance, and its deviation
            // text is not "0".
            QCOMPARE(q.value(3).toInt(), 0);
            QVERIFY(q.value(4).toString() != QLatin1String("0"));
        }
    }
    QVERIFY(seen);
}

void TestLaboratory::reopenKeepsData()
{
    QSqlDatabase db = openSeeded(6);
    QVERIFY(db.isOpen());
    const int readings = scalar(db, QStringLiteral("select count(*) from B_CTN_TEMPERATUREMOISTURE")).toInt();
    // A second simulator on the same file, with another seed.
    Laboratory again(db, 99);
    QVERIFY(!again.createSchema().isValid());
    // Seeding an already filled file, an hour later, adds no readings.
    QVERIFY(!again.seedIfEmpty(kStart.addSecs(3600)).isValid());
    QCOMPARE(scalar(db, QStringLiteral("select count(*) from B_CTN_TEMPERATUREMOISTURE")).toInt(), readings);
    StepReport r;
    QVERIFY(!again.step(kStart.addSecs(3605), &r).isValid());
    // It carries on from the stored count, at most one drift step away.
    QVERIFY(qAbs(r.processes - 180) <= 5);
    // One step adds one reading per sensor, 10 in all.
    QCOMPARE(scalar(db, QStringLiteral("select count(*) from B_CTN_TEMPERATUREMOISTURE")).toInt(), readings + 10);
}

QTEST_GUILESS_MAIN(TestLaboratory)
#include "tst_laboratory.moc"
