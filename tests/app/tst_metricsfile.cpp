// [Metrics] TextFile on a real window: the file holds the text of /metrics
// (the same as a scrape of the server, where the build has one) and follows
// the ticks.

#include "UnMain.h"
#include "Un_MyDM.h"
#include "labdesk.h"
#include "metricsboard.h"
#include "metricsfile.h"
#include "fakeaudio.h"
#include "labdatabase.h"
#include "monitorwindow.h"
#include "recordingdialogs.h"
#ifdef HVI_WITH_METRICS
#include "httpget.h"
#include <QTcpServer>
#endif

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace hvi;
using namespace hvi::test;

class TestMetricsFileDesk : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void fileHoldsTheMetrics();
};

namespace {
// Returns an empty array while the file cannot be opened, so QTRY_COMPARE simply keeps retrying
// until the file appears.
QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

void TestMetricsFileDesk::fileHoldsTheMetrics()
{
    LabDatabase lab;
    QVERIFY(lab.ok());
    lab.setProcesses(181);
    lab.setSessions(200);
    lab.setPendingChecks(20);
    lab.add(parseReadings(QStringLiteral("65910101:1/1")));
    RecordingDialogs boxes;
    RecordingSoundPlayer player;
    FakeMixer mixer;
    MonitorWindow app;
    TfrmMain &w = *app.window;
    // Points the window's data module at the test's lab database.
    app.dm->SQLConn->configure(lab.settings());

    QTemporaryDir dir;
    // The directory must exist first, since the file is created inside it.
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("textfile")));
    const QString path = dir.filePath(QStringLiteral("textfile/hvi.prom"));
    LabDesk::Options options;
    options.historyPath = dir.filePath(QStringLiteral("events.db"));
    options.tray = LabDesk::Tray::Never;
    options.syslog = false;
    options.settings.metricsTextFile = path;
#ifdef HVI_WITH_METRICS
    {
        // A free port, found by listening on port 0; the probe closes at the end of the block,
        // before LabDesk binds that port.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        options.settings.metricsPort = probe.serverPort();
    }
#endif
    LabDesk desk(w, options);
    // A file writer exists because metricsTextFile was set.
    QVERIFY(desk.metricsFile());

    // Switches on all three monitors and ticks each once, so that every family has a value in the
    // snapshot.
    w.CheckBox2->click();
    w.cbAutoLot->click();
    w.CheckBox3->click();
    w.TimerLJCTimer();
    w.TimerCJTimer();
    w.TimerWSDTimer();
    const QByteArray expected = formatMetrics(w.recorder.board()->snapshot());
    QVERIFY(expected.contains("hvi_lab_pool_current_processes 181"));
    QVERIFY(expected.contains("hvi_lab_sensor_temperature_celsius{sensor=\"65910101\",watched=\"true\"}"));
    // Spins the event loop until the file matches, because the write need not be done when the
    // tick returns.
    QTRY_COMPARE(contents(path), expected);
#ifdef HVI_WITH_METRICS
    const Reply scrape = fetch(QUrl(QStringLiteral("http://127.0.0.1:%1/metrics").arg(desk.metricsPort())));
    QCOMPARE(scrape.status, 200);
    // The served body and the file hold the same bytes.
    QCOMPARE(scrape.body, contents(path));
#endif

    // The next tick that changes a value rewrites it.
    lab.setProcesses(190);
    w.TimerLJCTimer();
    QTRY_VERIFY(contents(path).contains("hvi_lab_pool_current_processes 190"));
    // After the rewrite, the file holds the snapshot's whole text, not just the changed line.
    QCOMPARE(contents(path), formatMetrics(w.recorder.board()->snapshot()));
    QVERIFY(boxes.errors.isEmpty());
}

QTEST_MAIN(TestMetricsFileDesk)
#include "tst_metricsfile.moc"
