// The metrics: the text Prometheus reads, formatted from snapshots.

#include "metricsboard.h"
#include "hostprogram.h"
#include "metricssample.h"

#include <QFile>
#include <QTest>

using namespace hvi;
using namespace hvi::test;

// Checks formatMetrics, which turns a MetricsSnapshot into the text exposition Prometheus reads.
// Each test builds a snapshot, either fullSnapshot() or a default MetricsSnapshot changed by one
// data row, formats it, and checks the result in a different way. fullText pins the whole text
// byte for byte, and promtoolAccepts hands it to Prometheus' own checker. samples looks for single
// sample lines that must be present or absent. valueTexts pins how numbers and times are written.
class TestMetricsFormat : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void fullText();
    void promtoolAccepts();
    void samples_data();
    void samples();
    void valueTexts_data();
    void valueTexts();
};

void TestMetricsFormat::fullText()
{
    // Family order, HELP before TYPE, the sensor label before watched, and the choice of counter
    // or gauge are all fixed here. A monitor with no value gets no sample: last_tick_success lists
    // only pool and sampling, and last_success_timestamp lists only pool. The raw string ends with
    // a newline, so the formatted text must end with one too.
    const QByteArray expected = R"(# HELP hvi_lab_pool_max_processes Configured maximum of server processes (最大进程数).
# TYPE hvi_lab_pool_max_processes gauge
hvi_lab_pool_max_processes 300
# HELP hvi_lab_pool_max_sessions Configured maximum of sessions (最大会话数).
# TYPE hvi_lab_pool_max_sessions gauge
hvi_lab_pool_max_sessions 472
# HELP hvi_lab_pool_current_processes Current number of server processes (当前进程数).
# TYPE hvi_lab_pool_current_processes gauge
hvi_lab_pool_current_processes 215
# HELP hvi_lab_pool_current_sessions Current number of sessions (当前会话数).
# TYPE hvi_lab_pool_current_sessions gauge
hvi_lab_pool_current_sessions 200
# HELP hvi_lab_pool_process_alarm_limit Process count at which the pool alarm sounds (进程报警数).
# TYPE hvi_lab_pool_process_alarm_limit gauge
hvi_lab_pool_process_alarm_limit 210
# HELP hvi_lab_sampling_pending_checks Lots waiting for their sampling check (当前抽检个数).
# TYPE hvi_lab_sampling_pending_checks gauge
hvi_lab_sampling_pending_checks 20
# HELP hvi_lab_sampling_pending_alarm_limit Pending count at which the sampling alarm sounds (抽检报警数).
# TYPE hvi_lab_sampling_pending_alarm_limit gauge
hvi_lab_sampling_pending_alarm_limit 32
# HELP hvi_lab_sensor_temperature_celsius Latest temperature of the sensor in the list (温度).
# TYPE hvi_lab_sensor_temperature_celsius gauge
hvi_lab_sensor_temperature_celsius{sensor="65910101"} 21.5
# HELP hvi_lab_sensor_temperature_deviation_celsius Temperature deviation of the sensor's latest reading (温度超差).
# TYPE hvi_lab_sensor_temperature_deviation_celsius gauge
hvi_lab_sensor_temperature_deviation_celsius{sensor="65910101"} 0
# HELP hvi_lab_sensor_humidity_percent Latest relative humidity of the sensor in the list (湿度).
# TYPE hvi_lab_sensor_humidity_percent gauge
hvi_lab_sensor_humidity_percent{sensor="65910101"} 65
# HELP hvi_lab_sensor_humidity_deviation_percent Humidity deviation of the sensor's latest reading (湿度超差).
# TYPE hvi_lab_sensor_humidity_deviation_percent gauge
hvi_lab_sensor_humidity_deviation_percent{sensor="65910101"} 0.5
# HELP hvi_lab_sensor_reading_timestamp_seconds Time of the sensor's latest reading in the list (时间).
# TYPE hvi_lab_sensor_reading_timestamp_seconds gauge
hvi_lab_sensor_reading_timestamp_seconds{sensor="65910101"} 1425708309.000
# HELP hvi_lab_alarms_total Alarms sounded since the monitor started.
# TYPE hvi_lab_alarms_total counter
hvi_lab_alarms_total{monitor="pool"} 3
hvi_lab_alarms_total{monitor="sampling"} 0
hvi_lab_alarms_total{monitor="sensors"} 0
# HELP hvi_lab_monitor_on 1 while the monitor's switch is ticked.
# TYPE hvi_lab_monitor_on gauge
hvi_lab_monitor_on{monitor="pool"} 1
hvi_lab_monitor_on{monitor="sampling"} 1
hvi_lab_monitor_on{monitor="sensors"} 0
# HELP hvi_lab_monitor_last_tick_success 1 when the monitor's last tick read its values, 0 when it failed.
# TYPE hvi_lab_monitor_last_tick_success gauge
hvi_lab_monitor_last_tick_success{monitor="pool"} 1
hvi_lab_monitor_last_tick_success{monitor="sampling"} 0
# HELP hvi_lab_monitor_last_success_timestamp_seconds Time of the monitor's last successful tick.
# TYPE hvi_lab_monitor_last_success_timestamp_seconds gauge
hvi_lab_monitor_last_success_timestamp_seconds{monitor="pool"} 1700000000.250
# HELP hvi_lab_sensor_reading_age_seconds Age of the sensor's latest reading in the list at the last sensor tick.
# TYPE hvi_lab_sensor_reading_age_seconds gauge
hvi_lab_sensor_reading_age_seconds{sensor="65910101"} 12.5
# HELP hvi_lab_sensor_stale 1 while the watched sensor's latest reading is older than the stale time, or missing.
# TYPE hvi_lab_sensor_stale gauge
hvi_lab_sensor_stale{sensor="65910101",watched="true"} 0
hvi_lab_sensor_stale{sensor="65910102",watched="true"} 1
# HELP hvi_lab_sensor_stale_after_seconds Age at which a watched sensor's latest reading is stale ([Desk] StaleAfter); 0: never.
# TYPE hvi_lab_sensor_stale_after_seconds gauge
hvi_lab_sensor_stale_after_seconds 180
# HELP hvi_lab_sensors_readings_per_sensor Readings per sensor the sensor alarm checks (温湿度报警点数, the N in force).
# TYPE hvi_lab_sensors_readings_per_sensor gauge
hvi_lab_sensors_readings_per_sensor 2
# HELP hvi_lab_alarm_active 1 while a breach of the monitor's limit is under way (an alarm episode).
# TYPE hvi_lab_alarm_active gauge
hvi_lab_alarm_active{monitor="pool"} 1
hvi_lab_alarm_active{monitor="sampling"} 0
hvi_lab_alarm_active{monitor="sensors"} 0
# HELP hvi_lab_monitor_blind 1 while the monitor is blind: 3 failing ticks in a row, or a stale watched sensor.
# TYPE hvi_lab_monitor_blind gauge
hvi_lab_monitor_blind{monitor="pool"} 0
hvi_lab_monitor_blind{monitor="sampling"} 1
hvi_lab_monitor_blind{monitor="sensors"} 0
# HELP hvi_lab_build_info Always 1; the program's version as a label.
# TYPE hvi_lab_build_info gauge
hvi_lab_build_info{version="1.0"} 1
)";
    // Both sides are compared as QString, so a mismatch prints readable text, including the
    // Chinese in the HELP lines.
    QCOMPARE(QString::fromUtf8(formatMetrics(fullSnapshot())), QString::fromUtf8(expected));
}

void TestMetricsFormat::promtoolAccepts()
{
    // Prometheus' own checker: every family named, typed and described once,
    // the watched sensors' labels beside the others'.
    const QString promtool = QStringLiteral("/usr/bin/promtool");
    // The test is skipped, not failed, when the checker is not at that path.
    if (!HostFolder::exists(promtool))
        QSKIP("promtool is not installed (Debian package: prometheus)");
    MetricsSnapshot s = fullSnapshot();
    // This copies the first sensor under a new name and marks the copy watched. Its families then
    // hold one sample without a watched label and one with it, and promtool must accept both label
    // sets in one family.
    SensorMetrics watched = s.sensors.at(0);
    watched.sensor = QStringLiteral("65910102");
    watched.watched = true;
    s.sensors.append(watched);
    HostFolder folder;
    QVERIFY(folder.isValid());
    QFile text(folder.filePath(QStringLiteral("metrics.prom")));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write(formatMetrics(s));
    text.close();
    QString error;
    // The path is the argument after the -c script, so sh binds it to $0 and the script reads it
    // as standard input. exec makes promtool's exit status the shell's.
    const bool ok = folder.run(QStringLiteral("/bin/sh"),
                               {QStringLiteral("-c"), QStringLiteral("exec %1 check metrics < \"$0\"").arg(promtool),
                                folder.hostPath(QStringLiteral("metrics.prom"))},
                               &error);
    // The file named out in the folder is added to the failure message when it opens. Otherwise
    // the message has only the error text.
    QFile said(folder.filePath(QStringLiteral("out")));
    QVERIFY2(ok, qPrintable(error + QLatin1Char(' ') + (said.open(QIODevice::ReadOnly) ? said.readAll() : QByteArray())));
}

void TestMetricsFormat::samples_data()
{
    QTest::addColumn<QString>("change");
    // These are whole sample lines, matched exactly after the text is split into lines.
    QTest::addColumn<QStringList>("present"); // sample lines
    // These are bare family names. No sample line of that family may appear, though its HELP and
    // TYPE lines may.
    QTest::addColumn<QStringList>("absent");  // metric names without any sample
    // A default snapshot still writes counters and switches, as 0. Gauges that have no value are
    // left out.
    QTest::newRow("nothing yet: counters and switches only")
        << "empty"
        << QStringList{"hvi_lab_alarms_total{monitor=\"sensors\"} 0", "hvi_lab_monitor_on{monitor=\"pool\"} 0"}
        << QStringList{"hvi_lab_pool_current_processes", "hvi_lab_monitor_last_tick_success",
                       "hvi_lab_monitor_last_success_timestamp_seconds", "hvi_lab_sensor_temperature_celsius"};
    // Resetting the pool's values removes their samples, and the failed tick shows as a 0 sample.
    QTest::newRow("pool failing: no value, a failed tick")
        << "pool-failing" << QStringList{"hvi_lab_monitor_last_tick_success{monitor=\"pool\"} 0"}
        << QStringList{"hvi_lab_pool_current_processes", "hvi_lab_pool_current_sessions"};
    QTest::newRow("a sensor name that needs escaping")
        << "odd-sensor" << QStringList{"hvi_lab_sensor_temperature_celsius{sensor=\"a\\\"b\\\\c\\nd\"} -3.25"}
        << QStringList{"hvi_lab_sensor_humidity_percent"};
    // Episode and blind samples appear as 0 even in an empty snapshot. Version, N, staleness and
    // age samples appear only once they are set.
    QTest::newRow("nothing yet: no version, no N, no staleness; no episode, not blind")
        << "empty"
        << QStringList{"hvi_lab_alarm_active{monitor=\"pool\"} 0", "hvi_lab_monitor_blind{monitor=\"sensors\"} 0"}
        << QStringList{"hvi_lab_build_info", "hvi_lab_sensors_readings_per_sensor", "hvi_lab_sensor_stale",
                       "hvi_lab_sensor_stale_after_seconds", "hvi_lab_sensor_reading_age_seconds"};
    // Only sensor 65910103 carries watched="true", and it carries it in every family, age
    // included. Sensor 77 has no watched label.
    QTest::newRow("the watched sensors labelled in every family, the others not")
        << "watched"
        << QStringList{"hvi_lab_sensor_temperature_celsius{sensor=\"65910103\",watched=\"true\"} 20",
                       "hvi_lab_sensor_humidity_deviation_percent{sensor=\"65910103\",watched=\"true\"} -1.5",
                       "hvi_lab_sensor_reading_age_seconds{sensor=\"65910103\",watched=\"true\"} 61",
                       "hvi_lab_sensor_temperature_celsius{sensor=\"77\"} 30",
                       "hvi_lab_sensor_reading_age_seconds{sensor=\"77\"} 0.25"}
        << QStringList{"hvi_lab_sensor_stale"};
    // stale_after_seconds 0 is present here but absent in the empty row, so a value set to 0 is
    // still written. The version's quotes come out escaped as \".
    QTest::newRow("a sensor breach and a blind pool, the stale check off")
        << "episodes"
        << QStringList{"hvi_lab_alarm_active{monitor=\"sensors\"} 1", "hvi_lab_alarm_active{monitor=\"pool\"} 0",
                       "hvi_lab_monitor_blind{monitor=\"pool\"} 1", "hvi_lab_monitor_blind{monitor=\"sensors\"} 0",
                       "hvi_lab_sensor_stale_after_seconds 0", "hvi_lab_sensors_readings_per_sensor 5",
                       "hvi_lab_build_info{version=\"2.0 \\\"rc\\\"\"} 1"}
        << QStringList{"hvi_lab_sensor_stale"};
}

void TestMetricsFormat::samples()
{
    QFETCH(QString, change);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);
    MetricsSnapshot s;
    // Only this change starts from the full snapshot. Every other change starts from a default
    // one.
    if (change == QLatin1String("pool-failing")) {
        s = fullSnapshot();
        s.currentProcesses.reset();
        s.currentSessions.reset();
        s.monitor(Monitor::Pool).lastTickOk = false;
    } else if (change == QLatin1String("watched")) {
        SensorMetrics watched;
        watched.sensor = QStringLiteral("65910103");
        watched.watched = true;
        watched.temperature = 20;
        watched.humidityDeviation = -1.5;
        watched.ageSeconds = 61;
        SensorMetrics other;
        other.sensor = QStringLiteral("77");
        other.temperature = 30;
        other.ageSeconds = 0.25;
        s.sensors = {watched, other};
    } else if (change == QLatin1String("episodes")) {
        // These fields are set on an otherwise default snapshot. This shows that each of them is
        // written on its own.
        s.monitor(Monitor::Sensors).alarmActive = true;
        s.monitor(Monitor::Pool).blind = true;
        s.staleAfterSeconds = 0;
        s.readingsPerSensor = 5;
        s.version = QStringLiteral("2.0 \"rc\"");
    } else if (change == QLatin1String("odd-sensor")) {
        SensorMetrics odd;
        odd.sensor = QStringLiteral("a\"b\\c\nd");
        odd.temperature = -3.25;
        s.sensors.append(odd);
    }
    // The text ends with a newline, so the split leaves a final empty string. The check below
    // skips that line.
    const QStringList lines = QString::fromUtf8(formatMetrics(s)).split(QLatin1Char('\n'));
    for (const QString &line : present)
        QVERIFY2(lines.contains(line), qPrintable(line));
    // A name matches only when a space or a brace follows it. Without that, hvi_lab_sensor_stale
    // would also match the line hvi_lab_sensor_stale_after_seconds 0 in the episodes row.
    for (const QString &name : absent) {
        for (const QString &line : lines)
            QVERIFY2(!line.startsWith(name + QLatin1Char(' ')) && !line.startsWith(name + QLatin1Char('{')),
                     qPrintable(line));
    }
    // Every sample line is "name[{labels}] value", every name has the prefix.
    for (const QString &line : lines) {
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        QVERIFY2(line.startsWith(QLatin1String("hvi_lab_")), qPrintable(line));
        bool ok = false;
        line.section(QLatin1Char(' '), -1).toDouble(&ok);
        QVERIFY2(ok, qPrintable(line));
    }
}

void TestMetricsFormat::valueTexts_data()
{
    // Each value as a sample shows it: numbers in their shortest form, times
    // as seconds with three decimals, as QString::number writes them.
    QTest::addColumn<double>("number");
    // One time value in milliseconds feeds both timestamp families.
    QTest::addColumn<qint64>("ms");
    QTest::newRow("zero") << 0.0 << qint64(0);
    QTest::newRow("negative zero, a millisecond") << -0.0 << qint64(1);
    QTest::newRow("fraction, under a second") << 21.5 << qint64(999);
    QTest::newRow("small, a second") << 1e-7 << qint64(1000);
    // -1 ms is expected as -0.001 seconds.
    QTest::newRow("large, before the epoch") << 1e20 << qint64(-1);
    // -1500 ms is expected as -1.500 seconds.
    QTest::newRow("negative, a second and a half before") << -3.25 << qint64(-1500);
    QTest::newRow("many digits, just before the epoch") << 123456789.125 << qint64(-999);
    // 0.1 + 0.2 in shortest form is 0.30000000000000004, not 0.3. The time 1700000000250 ms
    // becomes 1700000000.250.
    QTest::newRow("noise, now") << 0.1 + 0.2 << qint64(1700000000250);
    QTest::newRow("third, year 9999") << 1.0 / 3 << qint64(253402300799999);
    // 65.0 in shortest form is 65, with no decimal point. -2208988800000 ms becomes
    // -2208988800.000.
    QTest::newRow("whole, 1900") << 65.0 << qint64(-2208988800000);
}

void TestMetricsFormat::valueTexts()
{
    QFETCH(double, number);
    QFETCH(qint64, ms);
    MetricsSnapshot s;
    SensorMetrics sensor;
    sensor.sensor = QStringLiteral("65910101");
    sensor.temperature = number;
    sensor.time = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    s.sensors.append(sensor);
    // The pool's last success takes the same time as the reading, so one expected string checks
    // both families.
    s.monitor(Monitor::Pool).lastSuccess = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    const QStringList lines = QString::fromUtf8(formatMetrics(s)).split(QLatin1Char('\n'));
    // The expected text is computed with QString::number rather than written out, so it matches
    // that function's rounding. For example, 999 ms gives 0.999.
    const QString seconds = QString::number(double(ms) / 1000.0, 'f', 3);
    // The shortest form writes 21.5 as 21.5 and 1e-7 in exponent form, as QString::number chooses.
    QVERIFY(lines.contains(QStringLiteral("hvi_lab_sensor_temperature_celsius{sensor=\"65910101\"} ")
                           + QString::number(number, 'g', QLocale::FloatingPointShortest)));
    QVERIFY(lines.contains(QStringLiteral("hvi_lab_sensor_reading_timestamp_seconds{sensor=\"65910101\"} ") + seconds));
    QVERIFY(lines.contains(QStringLiteral("hvi_lab_monitor_last_success_timestamp_seconds{monitor=\"pool\"} ")
                           + seconds));
}

// The test runs without a GUI application. The moc include is needed because the Q_OBJECT class is
// declared in this source file.
QTEST_GUILESS_MAIN(TestMetricsFormat)
#include "tst_metricsformat.moc"
