// The metrics of a real window: the snapshot the recorder keeps from what
// the window shows, and the server that start-up starts only when a port is
// set.

#include "UnMain.h"
#include "Un_MyDM.h"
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

#include <QCheckBox>
#include <QFile>
#include <QLibraryInfo>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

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
