// The conditioning record read from a real SQLite file and written as CSV,
// then read back by Python's csv module as a spreadsheet user's script
// would: a day with readings out of tolerance and a NULL value, a reading at
// midnight, the day of a daylight-saving change, a day without readings.

#include "conditioningreport.h"
#include "hostprogram.h"
#include "labdatabase.h"
#include "sqlobjects.h"
#include "trendqueries.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace hvi;
using namespace hvi::test;

namespace {

// Clocks went forward at 02:00 on 2015-03-29 here.
const QTimeZone berlin("Europe/Berlin");

// Reads the range bounds as Berlin wall-clock text through readTime, in the same zone the record
// is cut into days with.
qint64 localMs(const QString &text)
{
    return readTime(text, berlin);
}

// Humidity eligibility and deviation default to 1 and 0, so most rows give only the humidity value
// and the one row that tests humidity tolerance sets all three.
Reading reading(qint64 sensor, const QString &time, const QVariant &temperature, const QVariant &temperatureEligible,
                const QVariant &temperatureDeviation, const QVariant &moisture, const QVariant &moistureEligible = 1,
                const QVariant &moistureDeviation = 0)
{
    Reading r;
    r.sensor = sensor;
    r.time = time;
    r.temperature = temperature;
    r.temperatureEligible = temperatureEligible;
    r.temperatureDeviation = temperatureDeviation;
    r.moisture = moisture;
    r.moistureEligible = moistureEligible;
    r.moistureDeviation = moistureDeviation;
    return r;
}

// Reads the raw bytes to see whether the file starts with the byte-order mark and uses CRLF, then
// parses it with utf-8-sig, which drops that mark, and newline='', as the csv module asks for; the
// flags and rows go to the JSON file named second.
const char *readBack = R"(import csv, json, sys
raw = open(sys.argv[1], 'rb').read()
with open(sys.argv[1], encoding='utf-8-sig', newline='') as f:
    rows = list(csv.reader(f))
json.dump({'bom': raw.startswith(b'\xef\xbb\xbf'), 'crlf': b'\r\n' in raw, 'rows': rows}, open(sys.argv[2], 'w'))
)";

} // namespace

class TestConditioningReport : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void recordOfTheTable();
    void csvReadBackByPython();

private:
    QList<SensorRecord> records();
    // The SQLite database of the readings, created and filled once in initTestCase and shared by
    // both tests.
    std::unique_ptr<LabDatabase> m_lab;
};

void TestConditioningReport::initTestCase()
{
    QVERIFY(berlin.isValid());
    m_lab = std::make_unique<LabDatabase>();
    QVERIFY(m_lab->ok());
    // A default QVariant is passed where a column should be NULL, as on the 11:00 row.
    const QVariant null;
    m_lab->add({
        reading(65910101, QStringLiteral("2015-03-28 10:00:00"), 21.0, 1, 0, 65.0),
        reading(65910101, QStringLiteral("2015-03-28 11:00:00"), null, null, null, 66.0),
        reading(65910101, QStringLiteral("2015-03-28 12:00:00"), 23.5, 0, 1.5, 65.0),
        reading(65910101, QStringLiteral("2015-03-28 13:00:00"), 22.5, 0, 0.5, 65.0),
        reading(65910101, QStringLiteral("2015-03-28 14:00:00"), 21.0, 1, 0, 65.0),
        // Midnight starts the day of the change; 02:00-03:00 does not exist.
        reading(65910101, QStringLiteral("2015-03-29 00:00:00"), 20.0, 1, 0, 70.0, 0, 3.0),
        reading(65910101, QStringLiteral("2015-03-29 03:30:00"), 20.5, 1, 0, 65.0),
        // Another sensor, and the first second past the range.
        reading(65910102, QStringLiteral("2015-03-28 12:00:00"), 30.0, 0, 9.0, 65.0),
        reading(65910101, QStringLiteral("2015-03-31 00:00:00"), 30.0, 0, 9.0, 65.0),
    });
}

// Each call configures a fresh connection from the lab's settings, reads only sensor 65910101 over
// 28 to 31 March with the end left out, and shuts the connection down before returning the
// records.
QList<SensorRecord> TestConditioningReport::records()
{
    TSQLConnection connection;
    connection.configure(m_lab->settings());
    const QList<SensorRecord> result
        = readConditioningRecords(connection, {65910101}, localMs(QStringLiteral("2015-03-28 00:00:00")),
                                  localMs(QStringLiteral("2015-03-31 00:00:00")), berlin);
    connection.shutDown(5000);
    return result;
}

void TestConditioningReport::recordOfTheTable()
{
    const QList<SensorRecord> result = records();
    QCOMPARE(result.size(), 1);
    const SensorRecord &r = result.first();
    // Seven rows: five on the 28th and two on the 29th; the other sensor's row and the one at the
    // range's end are not read.
    QCOMPARE(r.rows, qint64(7));
    // The 28th, the 29th and the empty 30th each get a day.
    QCOMPARE(r.days.size(), 3);
    QCOMPARE(r.days[0].temperature.nulls, 1);
    // The 12:00 and 13:00 temperatures, both ineligible, form a single stretch.
    QCOMPARE(r.days[0].temperatureOut.size(), 1);
    // The midnight humidity reading with eligibility 0 falls on the 29th, not the 28th.
    QCOMPARE(r.days[1].moistureOut.size(), 1);
    // The 23-hour day holds both of its readings.
    QCOMPARE(r.days[1].temperature.readings, 2);
    // The 30th has no readings and is still listed.
    QCOMPARE(r.days[2].temperature.readings, 0);
}

void TestConditioningReport::csvReadBackByPython()
{
    const QString python = QStringLiteral("/usr/bin/python3");
    // An absent interpreter fails the test rather than skipping it.
    QVERIFY2(HostFolder::exists(python), "python3 is missing: scripts/install-deps.sh installs it");
    HostFolder folder;
    QVERIFY(folder.isValid());
    const QByteArray csv = conditioningCsv(records(), berlin);
    // The CSV and the script are written through filePath and named to Python through hostPath.
    for (const auto &[name, bytes] : {std::pair{QStringLiteral("record.csv"), csv},
                                      std::pair{QStringLiteral("read.py"), QByteArray(readBack)}}) {
        QFile file(folder.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Comparing the written count with the size fails the test on a short write.
        QCOMPARE(file.write(bytes), bytes.size());
    }
    QString error;
    QVERIFY2(folder.run(python,
                        {folder.hostPath(QStringLiteral("read.py")), folder.hostPath(QStringLiteral("record.csv")),
                         folder.hostPath(QStringLiteral("rows.json"))},
                        &error),
             qPrintable(error));
    QFile json(folder.filePath(QStringLiteral("rows.json")));
    QVERIFY(json.open(QIODevice::ReadOnly));
    const QJsonObject read = QJsonDocument::fromJson(json.readAll()).object();
    // The BOM and CRLF are checked on the raw bytes, since the parsed rows no longer show either.
    QVERIFY(read.value(QStringLiteral("bom")).toBool());
    QVERIFY(read.value(QStringLiteral("crlf")).toBool());
    QList<QStringList> rows;
    for (const QJsonValue &row : read.value(QStringLiteral("rows")).toArray()) {
        QStringList cells;
        for (const QJsonValue &c : row.toArray())
            cells.append(c.toString());
        rows.append(cells);
    }
    // Statistics print with two decimals and the share with one: 21, 23.5, 22.5, 21 give mean
    // 22.00 and 2 of 4 eligible give 50.0; humidity 65, 66, 65, 65, 65 gives 65.20. A day row
    // leaves start, end and extreme empty, a stretch row leaves the statistics empty, and an empty
    // day has blank cells instead of numbers.
    const QList<QStringList> expected{
        {"sensor", "date", "quantity", "row", "readings", "NULL values", "min", "max", "mean", "in tolerance %",
         "start", "end", "extreme"},
        {"65910101", "2015-03-28", "temperature", "day", "4", "1", "21.00", "23.50", "22.00", "50.0", "", "", ""},
        {"65910101", "2015-03-28", "temperature", "out of tolerance", "2", "", "", "", "", "",
         "2015-03-28 12:00:00", "2015-03-28 13:00:00", "23.50"},
        {"65910101", "2015-03-28", "humidity", "day", "5", "0", "65.00", "66.00", "65.20", "100.0", "", "", ""},
        {"65910101", "2015-03-29", "temperature", "day", "2", "0", "20.00", "20.50", "20.25", "100.0", "", "", ""},
        {"65910101", "2015-03-29", "humidity", "day", "2", "0", "65.00", "70.00", "67.50", "50.0", "", "", ""},
        {"65910101", "2015-03-29", "humidity", "out of tolerance", "1", "", "", "", "", "", "2015-03-29 00:00:00",
         "2015-03-29 00:00:00", "70.00"},
        {"65910101", "2015-03-30", "temperature", "day", "0", "0", "", "", "", "", "", "", ""},
        {"65910101", "2015-03-30", "humidity", "day", "0", "0", "", "", "", "", "", "", ""},
    };
    // The row count is compared first so an extra or absent row reports as such; each row is then
    // compared alone so a failure names the row.
    QCOMPARE(rows.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i)
        QCOMPARE(rows.at(i), expected.at(i));
}

QTEST_GUILESS_MAIN(TestConditioningReport)
#include "tst_conditioningreport.moc"
