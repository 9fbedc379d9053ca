// The metrics: the text Prometheus reads, formatted from snapshots; the
// snapshot the recorder keeps from what a real window shows; and the server
// over a real socket (/metrics, 404 elsewhere, off unless a port is set).

#include "UnMain.h"
#include "Un_MyDM.h"
#include "labdesk.h"
#include "labelededit.h"
#include "metrics.h"
#include "metricsserver.h"
#include "fakeaudio.h"
#include "labdatabase.h"
#include "monitorwindow.h"
#include "recordingdialogs.h"
#include "scopedstate.h"

#include <QCheckBox>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace hvi;
using namespace hvi::test;

namespace {

struct Reply
{
    int status = 0;
    QByteArray contentType;
    QByteArray body;
};

Reply fetch(const QUrl &url, const QByteArray &verb = "GET")
{
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(url);
    std::unique_ptr<QNetworkReply> reply(manager.sendCustomRequest(request, verb));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    if (!finished.wait(10000))
        return {};
    return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
            reply->header(QNetworkRequest::ContentTypeHeader).toByteArray(), reply->readAll()};
}

MetricsSnapshot fullSnapshot()
{
    MetricsSnapshot s;
    s.maxProcesses = 300;
    s.maxSessions = 472;
    s.currentProcesses = 215;
    s.currentSessions = 200;
    s.processAlarmLimit = 210;
    s.pendingChecks = 20;
    s.pendingAlarmLimit = 32;
    SensorMetrics sensor;
    sensor.sensor = QStringLiteral("65910101");
    sensor.time = QDateTime::fromSecsSinceEpoch(1425708309);
    sensor.temperature = 21.5;
    sensor.temperatureDeviation = 0;
    sensor.humidity = 65;
    sensor.humidityDeviation = 0.5;
    s.sensors.append(sensor);
    s.monitor(Monitor::Pool) = {true, true, QDateTime::fromMSecsSinceEpoch(1700000000250), 3};
    s.monitor(Monitor::Sampling) = {true, false, {}, 0};
    return s;
}

} // namespace

class TestMetrics : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void fullText();
    void samples_data();
    void samples();
    void snapshotFollowsTheWindow();
    void server_data();
    void server();
    void offUnlessAPortIsSet_data();
    void offUnlessAPortIsSet();
};

void TestMetrics::fullText()
{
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
)";
    QCOMPARE(QString::fromUtf8(formatMetrics(fullSnapshot())), QString::fromUtf8(expected));
}

void TestMetrics::samples_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("present"); // sample lines
    QTest::addColumn<QStringList>("absent");  // metric names without any sample
    QTest::newRow("nothing yet: counters and switches only")
        << "empty"
        << QStringList{"hvi_lab_alarms_total{monitor=\"sensors\"} 0", "hvi_lab_monitor_on{monitor=\"pool\"} 0"}
        << QStringList{"hvi_lab_pool_current_processes", "hvi_lab_monitor_last_tick_success",
                       "hvi_lab_monitor_last_success_timestamp_seconds", "hvi_lab_sensor_temperature_celsius"};
    QTest::newRow("pool failing: no value, a failed tick")
        << "pool-failing" << QStringList{"hvi_lab_monitor_last_tick_success{monitor=\"pool\"} 0"}
        << QStringList{"hvi_lab_pool_current_processes", "hvi_lab_pool_current_sessions"};
    QTest::newRow("a sensor name that needs escaping")
        << "odd-sensor" << QStringList{"hvi_lab_sensor_temperature_celsius{sensor=\"a\\\"b\\\\c\\nd\"} -3.25"}
        << QStringList{"hvi_lab_sensor_humidity_percent"};
}

void TestMetrics::samples()
{
    QFETCH(QString, change);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);
    MetricsSnapshot s;
    if (change == QLatin1String("pool-failing")) {
        s = fullSnapshot();
        s.currentProcesses.reset();
        s.currentSessions.reset();
        s.monitor(Monitor::Pool).lastTickOk = false;
    } else if (change == QLatin1String("odd-sensor")) {
        SensorMetrics odd;
        odd.sensor = QStringLiteral("a\"b\\c\nd");
        odd.temperature = -3.25;
        s.sensors.append(odd);
    }
    const QStringList lines = QString::fromUtf8(formatMetrics(s)).split(QLatin1Char('\n'));
    for (const QString &line : present)
        QVERIFY2(lines.contains(line), qPrintable(line));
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

void TestMetrics::snapshotFollowsTheWindow()
{
    LabDatabase lab;
    QVERIFY(lab.ok());
    lab.setProcesses(215);
    lab.setSessions(200);
    lab.setPendingChecks(20);
    lab.add(parseReadings(QStringLiteral("65910101:1/1")));
    Reading later = parseReadings(QStringLiteral("65910101:1/1")).at(0);
    later.time = QStringLiteral("2015-03-07 14:06:09");
    later.temperature = 22.25;
    lab.add(later);
    RecordingDialogs boxes;
    RecordingSoundPlayer player;
    FakeMixer mixer;
    MonitorWindow app;
    TfrmMain &w = *app.window;
    Tmydm &dm = *app.dm;
    dm.SQLConn->configure(lab.settings());

    w.CheckBox2->click();
    w.cbAutoLot->click();
    w.TimerLJCTimer();
    w.TimerCJTimer();
    w.TimerWSDTimer();
    const MetricsSnapshot s = w.recorder.board()->snapshot();
    QCOMPARE(*s.currentProcesses, w.leCurPro->text().toLongLong());
    QCOMPARE(*s.maxProcesses, w.leMaxPro->text().toLongLong());
    QCOMPARE(*s.currentSessions, w.leCurSess->text().toLongLong());
    QCOMPARE(*s.maxSessions, w.leMaxSess->text().toLongLong());
    QCOMPARE(*s.processAlarmLimit, 210);
    QCOMPARE(*s.pendingChecks, w.ledtAutoLotNum->text().toLongLong());
    QCOMPARE(*s.pendingAlarmLimit, 32);
    // The list holds both readings; the metric is the later one.
    QCOMPARE(s.sensors.size(), 1);
    QCOMPARE(*s.sensors.at(0).temperature, 22.25);
    QCOMPARE(s.sensors.at(0).time, QDateTime(QDate(2015, 3, 7), QTime(14, 6, 9)));
    QCOMPARE(s.monitor(Monitor::Pool).alarms, quint64(1));
    QVERIFY(s.monitor(Monitor::Pool).on && s.monitor(Monitor::Sampling).on && !s.monitor(Monitor::Sensors).on);
    for (Monitor m : allMonitors) {
        QCOMPARE(s.monitor(m).lastTickOk, std::optional<bool>(true));
        QVERIFY(s.monitor(m).lastSuccess.isValid());
    }
    // Nothing of the settings, above all not the password.
    const QByteArray text = formatMetrics(s);
    QVERIFY(!text.contains("QSQLITE") && !text.contains(lab.path().toUtf8()));
}

void TestMetrics::server_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("verb");
    QTest::addColumn<int>("status");
    QTest::newRow("GET /metrics") << "/metrics" << QByteArray("GET") << 200;
    QTest::newRow("GET /") << "/" << QByteArray("GET") << 404;
    QTest::newRow("GET /metrics/x") << "/metrics/x" << QByteArray("GET") << 404;
    QTest::newRow("POST /metrics") << "/metrics" << QByteArray("POST") << 404;
}

void TestMetrics::server()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, verb);
    QFETCH(int, status);
    auto board = std::make_shared<MetricsBoard>();
    board->set(fullSnapshot());
    MetricsServer server(board);
    QString error;
    const quint16 port = server.listen(QHostAddress::LocalHost, 0, &error);
    QVERIFY2(port != 0, qPrintable(error));
    const Reply reply = fetch(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)), verb);
    QCOMPARE(reply.status, status);
    if (status == 200) {
        QCOMPARE(reply.contentType, QByteArray(metricsContentType));
        QCOMPARE(reply.body, formatMetrics(fullSnapshot()));
    }
}

void TestMetrics::offUnlessAPortIsSet_data()
{
    QTest::addColumn<bool>("portSet");
    QTest::newRow("no MetricsPort: off") << false;
    QTest::newRow("MetricsPort set: served on loopback") << true;
}

void TestMetrics::offUnlessAPortIsSet()
{
    QFETCH(bool, portSet);
    RecordingDialogs boxes;
    TfrmMain w;
    QTemporaryDir dir;
    LabDesk::Options options;
    options.historyPath = dir.filePath(QStringLiteral("events.db"));
    options.tray = LabDesk::Tray::Never;
    options.syslog = false;
    if (portSet) {
        // A free port, found by listening on one and letting it go.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        options.settings.metricsPort = probe.serverPort();
    }
    LabDesk desk(w, options);
    QCOMPARE(desk.metricsPort() != 0, portSet);
    if (portSet) {
        QCOMPARE(desk.metricsPort(), quint16(options.settings.metricsPort));
        const Reply reply = fetch(QUrl(QStringLiteral("http://127.0.0.1:%1/metrics").arg(desk.metricsPort())));
        QCOMPARE(reply.status, 200);
        QVERIFY(reply.body.contains("hvi_lab_monitor_on{monitor=\"pool\"} 0"));
    }
}

QTEST_MAIN(TestMetrics)
#include "tst_metrics.moc"
