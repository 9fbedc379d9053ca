// The metrics of a real window: the snapshot the recorder keeps from what
// the window shows, and the server that start-up starts only when a port is
// set.

#include "UnMain.h"
#include "Un_MyDM.h"
#include "Un_WSDMonitor.h"
#include "labdesk.h"
#include "labelededit.h"
#include "metricsboard.h"
#include "metricsplugin.h"
#include "deskoptions.h"
#include "deskrig.h"
#include "httpget.h"
#include "logcatcher.h"
#include "recordingdialogs.h"
#include "scopedstate.h"
#include "vcltimer.h"
#include "version.h"

#include <QCheckBox>
#include <QDateTime>
#include <QFile>
#include <QLibraryInfo>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

using namespace hvi;
using namespace hvi::test;

class TestMetrics : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void snapshotFollowsTheWindow();
    void invalidTextFailsTheTick_data();
    void invalidTextFailsTheTick();
    void episodesAndSensorsFollowTheWindow();
    void serverLoadedOnlyWhenAPortIsSet();
    void offUnlessAPortIsSet_data();
    void offUnlessAPortIsSet();
    void foreignPluginRefused_data();
    void foreignPluginRefused();
};

void TestMetrics::snapshotFollowsTheWindow()
{
    QList<Reading> readings = parseReadings(QStringLiteral("65910101:1/1"));
    Reading later = readings.at(0);
    later.time = QStringLiteral("2015-03-07 14:06:09");
    later.temperature = 22.25;
    readings.append(later);
    DeskRig rig({.processes = 215, .sessions = 200, .pendingChecks = 20, .readings = readings});
    QVERIFY(rig.lab->ok());
    TfrmMain &w = rig.window();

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
    QVERIFY(!text.contains("QSQLITE") && !text.contains(rig.lab->path().toUtf8()));
}

namespace {

// The sample lines of the snapshot's text.
QStringList sampleLines(const MetricsSnapshot &s)
{
    return QString::fromUtf8(formatMetrics(s)).split(QLatin1Char('\n'));
}

// The switch of the monitor, and the tick of its timer.
QCheckBox *switchOf(TfrmMain &w, Monitor m)
{
    return m == Monitor::Pool ? w.CheckBox2 : m == Monitor::Sampling ? w.cbAutoLot : w.CheckBox3;
}

void tick(TfrmMain &w, Monitor m)
{
    if (m == Monitor::Pool)
        w.TimerLJCTimer();
    else if (m == Monitor::Sampling)
        w.TimerCJTimer();
    else
        w.TimerWSDTimer();
}

void stopTimers(TfrmMain &w)
{
    // The test ticks the monitors itself.
    for (VclTimer *t : {w.TimerLJC, w.TimerCJ, w.TimerWSD})
        t->setEnabled(false);
}

} // namespace

void TestMetrics::invalidTextFailsTheTick_data()
{
    // A limit or N the check cannot use: the monitor watches nothing, which
    // the metrics say at once, and as blind from the third tick, as the tray.
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("monitor");
    QTest::addColumn<QString>("family"); // the setting's own series, gone while it is no number
    QTest::newRow("进程报警数 letters") << "ledtJCPT" << "abc" << int(Monitor::Pool)
                                    << "hvi_lab_pool_process_alarm_limit";
    QTest::newRow("进程报警数 empty") << "ledtJCPT" << "" << int(Monitor::Pool) << "hvi_lab_pool_process_alarm_limit";
    QTest::newRow("抽检报警数 letters after digits")
        << "ledtCJPT" << "12a" << int(Monitor::Sampling) << "hvi_lab_sampling_pending_alarm_limit";
    QTest::newRow("温湿度报警点数 letters") << "ledtWsdPt" << "two" << int(Monitor::Sensors)
                                      << "hvi_lab_sensors_readings_per_sensor";
    QTest::newRow("温湿度报警点数 a fraction") << "ledtWsdPt" << "2.5" << int(Monitor::Sensors)
                                         << "hvi_lab_sensors_readings_per_sensor";
}

void TestMetrics::invalidTextFailsTheTick()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(int, monitor);
    QFETCH(QString, family);
    const Monitor m = Monitor(monitor);
    DeskRig rig({.processes = 150, .sessions = 200, .pendingChecks = 20,
                 .readings = parseReadings(everyWatchedSensor(QStringLiteral("1/1")))});
    QVERIFY(rig.lab->ok());
    TfrmMain &w = rig.window();
    switchOf(w, m)->click();
    stopTimers(w);
    const QString name = monitorName(m);
    const QString success = QStringLiteral("hvi_lab_monitor_last_tick_success{monitor=\"%1\"} ").arg(name);
    const QString blind = QStringLiteral("hvi_lab_monitor_blind{monitor=\"%1\"} ").arg(name);
    const auto hasFamily = [&family](const QStringList &lines) {
        return std::any_of(lines.cbegin(), lines.cend(), [&family](const QString &l) {
            return l.startsWith(family + QLatin1Char(' '));
        });
    };

    tick(w, m);
    QStringList lines = sampleLines(w.recorder.board()->snapshot());
    QVERIFY2(lines.contains(success + QLatin1Char('1')), qPrintable(lines.join(QLatin1Char('\n'))));
    QVERIFY(hasFamily(lines));

    auto *edit = w.findChild<QLineEdit *>(field);
    QVERIFY(edit);
    const QString good = edit->text();
    edit->setText(text);
    for (int i = 1; i <= MonitorRecorder::blindTicks; ++i) {
        tick(w, m);
        lines = sampleLines(w.recorder.board()->snapshot());
        QVERIFY2(lines.contains(success + QLatin1Char('0')), qPrintable(QStringLiteral("tick %1").arg(i)));
        QVERIFY(!hasFamily(lines));
        QVERIFY2(lines.contains(blind + (i < MonitorRecorder::blindTicks ? QLatin1Char('0') : QLatin1Char('1'))),
                 qPrintable(QStringLiteral("tick %1").arg(i)));
    }
    QVERIFY(!rig.boxes->errors.isEmpty() || m == Monitor::Sampling);

    // Mended: the next tick reads again.
    edit->setText(good);
    tick(w, m);
    lines = sampleLines(w.recorder.board()->snapshot());
    QVERIFY(lines.contains(success + QLatin1Char('1')));
    QVERIFY(lines.contains(blind + QLatin1Char('0')));
    QVERIFY(hasFamily(lines));
}

void TestMetrics::episodesAndSensorsFollowTheWindow()
{
    // Every watched sensor and one more; all but 65910102 read 90 s ago,
    // that one in 2015.
    QList<Reading> readings =
        parseReadings(everyWatchedSensor(QStringLiteral("1/1")) + QStringLiteral(" 77000001:1/1"));
    const QString recent = QDateTime::currentDateTime().addSecs(-90).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    for (Reading &r : readings) {
        if (r.sensor.toString() != QLatin1String("65910102"))
            r.time = recent;
    }
    DeskRig rig({.processes = 150, .sessions = 200, .pendingChecks = 20, .readings = readings});
    QVERIFY(rig.lab->ok());
    TfrmMain &w = rig.window();
    QTemporaryDir dir;
    LabDesk desk(w, deskOptions(dir.filePath(QStringLiteral("events.db")), LabDesk::Tray::Never));
    w.recorder.setStaleAfter(600);
    w.CheckBox2->click();
    w.CheckBox3->click();
    stopTimers(w);
    w.TimerLJCTimer();
    w.TimerWSDTimer();

    MetricsSnapshot s = w.recorder.board()->snapshot();
    QCOMPARE(s.version, programVersion());
    QCOMPARE(s.readingsPerSensor, std::optional<qint64>(w.ledtWsdPt->text().toLongLong()));
    QCOMPARE(s.staleAfterSeconds, std::optional<qint64>(600));
    QCOMPARE(s.sensors.size(), 7);
    for (const SensorMetrics &sensor : std::as_const(s.sensors)) {
        const bool watched = WatchedSensors.split(QLatin1Char(',')).contains(sensor.sensor);
        QCOMPARE(sensor.watched, watched);
        QVERIFY(sensor.ageSeconds);
        if (sensor.sensor == QLatin1String("65910102"))
            QVERIFY2(*sensor.ageSeconds > 10.0 * 365 * 86400, qPrintable(QString::number(*sensor.ageSeconds)));
        else
            QVERIFY2(*sensor.ageSeconds >= 89 && *sensor.ageSeconds < 150, qPrintable(QString::number(*sensor.ageSeconds)));
    }
    QStringList lines = sampleLines(s);
    for (const QString &line :
         {QStringLiteral("hvi_lab_build_info{version=\"%1\"} 1").arg(programVersion()),
          QStringLiteral("hvi_lab_sensor_stale{sensor=\"65910102\",watched=\"true\"} 1"),
          QStringLiteral("hvi_lab_sensor_stale{sensor=\"65910101\",watched=\"true\"} 0"),
          QStringLiteral("hvi_lab_sensor_stale{sensor=\"65910106\",watched=\"true\"} 0"),
          QStringLiteral("hvi_lab_sensor_stale_after_seconds 600"),
          // A stale watched sensor makes the sensor monitor blind at once.
          QStringLiteral("hvi_lab_monitor_blind{monitor=\"sensors\"} 1"),
          QStringLiteral("hvi_lab_monitor_blind{monitor=\"pool\"} 0"),
          QStringLiteral("hvi_lab_alarm_active{monitor=\"pool\"} 0"),
          QStringLiteral("hvi_lab_sensor_temperature_celsius{sensor=\"65910103\",watched=\"true\"} 21.5"),
          QStringLiteral("hvi_lab_sensor_temperature_celsius{sensor=\"77000001\"} 21.5")})
        QVERIFY2(lines.contains(line), qPrintable(line));
    QVERIFY(!lines.join(QLatin1Char('\n')).contains(QStringLiteral("hvi_lab_sensor_stale{sensor=\"77000001\"")));

    // A breach of the pool's limit is an episode from its first tick to the
    // first that no longer breaches.
    const QString active = QStringLiteral("hvi_lab_alarm_active{monitor=\"pool\"} ");
    rig.lab->setProcesses(230);
    w.TimerLJCTimer();
    QCOMPARE(rig.player->played.size(), 1);
    lines = sampleLines(w.recorder.board()->snapshot());
    QVERIFY(lines.contains(active + QLatin1Char('1')));
    QVERIFY(lines.contains(QStringLiteral("hvi_lab_alarms_total{monitor=\"pool\"} 1")));
    w.TimerLJCTimer();
    QVERIFY(sampleLines(w.recorder.board()->snapshot()).contains(active + QLatin1Char('1')));
    rig.lab->setProcesses(150);
    w.TimerLJCTimer();
    QVERIFY(sampleLines(w.recorder.board()->snapshot()).contains(active + QLatin1Char('0')));
}

namespace {

#ifdef Q_OS_WIN
// Whether the DLL of that name is loaded into this process.
bool mapped(const char *name)
{
    return GetModuleHandleA(name) != nullptr;
}
// The plug-in holds its HTTP library (cpp-httplib is one header): no DLL of
// its own to look for.
constexpr const char *httpServerLibrary = nullptr;
constexpr char sqlitePlugin[] = "/sqldrivers/qsqlite.dll";
#else
// Whether a shared library whose file name holds name is mapped into this
// process.
bool mapped(const char *name)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(name);
}
constexpr const char *httpServerLibrary = "libQt6HttpServer.so";
constexpr char sqlitePlugin[] = "/sqldrivers/libqsqlite.so";
#endif

quint16 freePort()
{
    // A free port, found by listening on one and letting it go.
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

} // namespace

void TestMetrics::serverLoadedOnlyWhenAPortIsSet()
{
    // Start-up without metrics loads neither the server nor Qt's HTTP server
    // (this test links Qt Network itself, for its own requests).
    RecordingDialogs boxes;
    TfrmMain w;
    QTemporaryDir dir;
    LabDesk::Options options = deskOptions(dir.filePath(QStringLiteral("events.db")), LabDesk::Tray::Never);
    {
        LabDesk desk(w, options);
        QCOMPARE(desk.metricsPort(), quint16(0));
    }
    QVERIFY(!mapped(metricsPluginFile));
    QVERIFY(!httpServerLibrary || !mapped(httpServerLibrary));

    // A port, but no plug-in beside the program (a build without metrics):
    // said in the log, and the monitor goes on without.
    {
        LogCatcher log("hvi.desk");
        options.settings.metricsPort = freePort();
        options.metricsPlugin = dir.filePath(QLatin1String(metricsPluginFile));
        LabDesk desk(w, options);
        QCOMPARE(desk.metricsPort(), quint16(0));
        QCOMPARE(log.texts(QtWarningMsg).size(), 1);
        QVERIFY(log.texts(QtWarningMsg).value(0).contains(QStringLiteral("no metrics server")));
    }
    QVERIFY(!httpServerLibrary || !mapped(httpServerLibrary));

    // With the plug-in beside the program: loaded, and serving.
    options.metricsPlugin.clear();
    LabDesk desk(w, options);
    QCOMPARE(desk.metricsPort(), quint16(options.settings.metricsPort));
    QVERIFY(mapped(metricsPluginFile));
    QVERIFY(!httpServerLibrary || mapped(httpServerLibrary));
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
    LabDesk::Options options = deskOptions(dir.filePath(QStringLiteral("events.db")), LabDesk::Tray::Never);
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

void TestMetrics::foreignPluginRefused_data()
{
    QTest::addColumn<QString>("file"); // empty: a text file in the plug-in's place
    QTest::addColumn<QString>("reason");
    QTest::newRow("not a library") << QString() << QString();
    QTest::newRow("another Qt plug-in")
        << QLibraryInfo::path(QLibraryInfo::PluginsPath) + QLatin1String(sqlitePlugin)
        << QStringLiteral("is not the monitor's metrics plug-in");
}

void TestMetrics::foreignPluginRefused()
{
    // Whatever lies in the plug-in's place, the monitor says why it serves
    // no metrics and goes on without.
    QFETCH(QString, file);
    QFETCH(QString, reason);
    RecordingDialogs boxes;
    TfrmMain w;
    QTemporaryDir dir;
    if (file.isEmpty()) {
        file = dir.filePath(QLatin1String(metricsPluginFile));
        QFile text(file);
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("not a library\n");
    } else if (!QFile::exists(file)) {
        QSKIP("Qt's SQLite driver is not installed");
    }
    LabDesk::Options options = deskOptions(dir.filePath(QStringLiteral("events.db")), LabDesk::Tray::Never);
    options.settings.metricsPort = freePort();
    options.metricsPlugin = file;
    LogCatcher log("hvi.desk");
    LabDesk desk(w, options);
    QCOMPARE(desk.metricsPort(), quint16(0));
    const QStringList warnings = log.texts(QtWarningMsg);
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.at(0).contains(QStringLiteral("the metrics server cannot be loaded")), qPrintable(warnings.at(0)));
    QVERIFY2(warnings.at(0).contains(reason), qPrintable(warnings.at(0)));
}

QTEST_MAIN(TestMetrics)
#include "tst_metrics.moc"
