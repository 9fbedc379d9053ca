// A real Prometheus server scrapes the metrics of a monitor whose window
// watches a demo laboratory, and its query API answers with the values the
// window shows. Prometheus runs on loopback with a configuration, a storage
// folder and ports of the test's own, scraping every second, and loads the
// example alerting rules; it is stopped by its pid at the end.

#include "UnMain.h"
#include "Un_MyDM.h"
#include "labdesk.h"
#include "labelededit.h"
#include "readingsmodel.h"
#include "vcltimer.h"
#include "deskoptions.h"
#include "deskrig.h"

#include <QCheckBox>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <memory>
#include <optional>

using namespace hvi;
using namespace hvi::test;

namespace {

// Listening on port 0 lets the system pick an unused loopback port; the probe closes when it goes
// out of scope, and the port is returned for the caller to bind. If listen fails the result is 0,
// which the callers check.
quint16 freePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

} // namespace

// Fixture shared by every row: initTestCase builds the rig, the desk and Prometheus once. The rows
// of queryReturnsWhatTheWindowShows run in their listed order against that one laboratory, so a
// row with a step changes what every later row sees.
class TestPrometheus : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void rulesAreLoaded();
    void queryReturnsWhatTheWindowShows_data();
    void queryReturnsWhatTheWindowShows();

private:
    // Blocking GET against Prometheus on 127.0.0.1. It waits at most 5 s for the reply. On a
    // timeout it returns an empty array and leaves *status untouched, and the unique_ptr deletes
    // the reply in every case.
    QByteArray get(const QString &path, int *status = nullptr);
    // The value of an instant query's single sample, or nothing yet.
    std::optional<double> query(const QString &expr);
    // Waits, polling Prometheus, until expr has the value wanted.
    bool waitFor(const QString &expr, double wanted, double *last);

    // Set to NoProxy in initTestCase so that loopback requests are not sent through a proxy taken
    // from the environment.
    QNetworkAccessManager m_net;
    // Holds prometheus.yml, the tsdb folder and the desk's events.db, all removed with the
    // directory.
    QTemporaryDir m_dir;
    QProcess m_prometheus;
    quint16 m_prometheusPort = 0;

    // Owns the laboratory and the window that m_window points into. cleanupTestCase resets m_desk
    // before this, because the desk refers to the window.
    std::unique_ptr<DeskRig> m_rig;
    TfrmMain *m_window = nullptr;
    std::unique_ptr<LabDesk> m_desk;
};

QByteArray TestPrometheus::get(const QString &path, int *status)
{
    std::unique_ptr<QNetworkReply> reply(
        m_net.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_prometheusPort).arg(path)))));
    // The spy's wait runs the event loop, so the reply can finish even though the request was sent
    // before the spy existed.
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    if (!finished.wait(5000))
        return {};
    if (status)
        *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return reply->readAll();
}

std::optional<double> TestPrometheus::query(const QString &expr)
{
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("query"), expr);
    const QJsonObject answer =
        QJsonDocument::fromJson(get(QStringLiteral("/api/v1/query?") + q.toString(QUrl::FullyEncoded))).object();
    const QJsonArray result = answer.value(QLatin1String("data")).toObject().value(QLatin1String("result")).toArray();
    // Exactly one series is required. A series not yet scraped, or a selector matching several
    // series, gives nothing, so waitFor keeps polling instead of reading the wrong sample.
    if (answer.value(QLatin1String("status")).toString() != QLatin1String("success") || result.size() != 1)
        return std::nullopt;
    // [ <time>, "<value>" ]
    bool ok = false;
    // The value is a string at index 1, e.g. "180" becomes 180.0. A string that is not a number
    // leaves ok false and yields nothing.
    const double v =
        result.at(0).toObject().value(QLatin1String("value")).toArray().at(1).toString().toDouble(&ok);
    return ok ? std::optional<double>(v) : std::nullopt;
}

bool TestPrometheus::waitFor(const QString &expr, double wanted, double *last)
{
    // Scrapes come every second; a few of them are plenty.
    const QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        if (const auto v = query(expr)) {
            *last = *v;
            // qFuzzyCompare cannot match a value of 0, so both sides are shifted by 1. For
            // example, wanted 0 and a sample of 0 compare 1.0 with 1.0 and match.
            if (qFuzzyCompare(*v + 1.0, wanted + 1.0))
                return true;
        }
        // qWait keeps the event loop turning, which this process's network replies and the desk's
        // metrics endpoint need.
        QTest::qWait(200);
    }
    return false;
}

void TestPrometheus::initTestCase()
{
    // The test is skipped rather than failed when no prometheus executable is on PATH.
    const QString prometheus = QStandardPaths::findExecutable(QStringLiteral("prometheus"));
    if (prometheus.isEmpty())
        QSKIP("prometheus is not installed (Debian package: prometheus)");
    QVERIFY(m_dir.isValid());
    m_net.setProxy(QNetworkProxy::NoProxy);

    // The demo laboratory and the window, driven by calling its handlers.
    // One reading per sensor; two of them with values of their own.
    QList<Reading> readings = parseReadings(everyWatchedSensor(QStringLiteral("1/1")));
    for (Reading &r : readings) {
        if (r.sensor.toString() == QLatin1String("65910103"))
            r.temperature = 19.75;
        if (r.sensor.toString() == QLatin1String("65910105"))
            r.moisture = 58.5;
    }
    // The 180 processes here are what the check on leCurPro after the first ticks expects.
    m_rig = std::make_unique<DeskRig>(
        DeskRig::Options{.processes = 180, .sessions = 200, .pendingChecks = 20, .readings = readings});
    QVERIFY(m_rig->lab->ok());
    m_window = &m_rig->window();

    LabDesk::Options options = deskOptions(m_dir.filePath(QStringLiteral("state/events.db")), LabDesk::Tray::Never);
    options.settings.metricsPort = freePort();
    m_desk = std::make_unique<LabDesk>(*m_window, options);
    // A port of 0 here would mean the desk did not open its metrics endpoint.
    QVERIFY(m_desk->metricsPort() != 0);

    TfrmMain *w = m_window;
    // The clicks switch on the pool, sampling and sensors monitors, in that order.
    w->CheckBox2->click();
    w->cbAutoLot->click();
    w->CheckBox3->click();
    // The test ticks the monitors itself.
    for (VclTimer *t : {w->TimerLJC, w->TimerCJ, w->TimerWSD})
        t->setEnabled(false);
    // One tick of each monitor fills the window's fields before Prometheus first scrapes them.
    w->TimerLJCTimer();
    w->TimerCJTimer();
    w->TimerWSDTimer();
    QCOMPARE(w->leCurPro->text(), QStringLiteral("180"));

    m_prometheusPort = freePort();
    QVERIFY(m_prometheusPort != 0);
    const QString config = m_dir.filePath(QStringLiteral("prometheus.yml"));
    {
        QFile f(config);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Scraping and rule evaluation both run every second against the desk's metrics port only.
        // The rule file's path comes from HVI_ALERT_RULES.
        f.write(QStringLiteral("global:\n"
                               "  scrape_interval: 1s\n"
                               "  scrape_timeout: 1s\n"
                               "  evaluation_interval: 1s\n"
                               "rule_files:\n"
                               "  - %1\n"
                               "scrape_configs:\n"
                               "  - job_name: hvi-lab-monitor\n"
                               "    static_configs:\n"
                               "      - targets: ['127.0.0.1:%2']\n")
                    .arg(QStringLiteral(HVI_ALERT_RULES))
                    .arg(m_desk->metricsPort())
                    .toUtf8());
    }
    // Prometheus's stderr goes to the test's own output, and --log.level=warn keeps it short.
    m_prometheus.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_prometheus.start(prometheus, {QStringLiteral("--config.file=") + config,
                                    QStringLiteral("--storage.tsdb.path=") + m_dir.filePath(QStringLiteral("tsdb")),
                                    QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(m_prometheusPort),
                                    QStringLiteral("--log.level=warn")});
    QVERIFY2(m_prometheus.waitForStarted(), qPrintable(m_prometheus.errorString()));
    const QDeadlineTimer ready(15000);
    int status = 0;
    // The loop stops early if the process exits; the QCOMPARE then fails with the last status
    // seen, or 0 if no answer came.
    while (!ready.hasExpired() && m_prometheus.state() == QProcess::Running) {
        get(QStringLiteral("/-/ready"), &status);
        if (status == 200)
            break;
        QTest::qWait(200);
    }
    QCOMPARE(status, 200);
}

void TestPrometheus::cleanupTestCase()
{
    if (m_prometheus.state() != QProcess::NotRunning) {
        // If SIGTERM does not end Prometheus within 10 s, it is killed.
        m_prometheus.terminate(); // SIGTERM to its pid
        if (!m_prometheus.waitForFinished(10000)) {
            m_prometheus.kill();
            m_prometheus.waitForFinished();
        }
    }
    // The desk is reset before the rig because it refers to the rig's window.
    m_desk.reset();
    m_window = nullptr;
    m_rig.reset();
}

void TestPrometheus::rulesAreLoaded()
{
    const QJsonArray groups = QJsonDocument::fromJson(get(QStringLiteral("/api/v1/rules")))
                                  .object()
                                  .value(QLatin1String("data"))
                                  .toObject()
                                  .value(QLatin1String("groups"))
                                  .toArray();
    // The example alert rules form one group of eight rules; a rule file that failed to load would
    // give no groups.
    QCOMPARE(groups.size(), 1);
    QCOMPARE(groups.at(0).toObject().value(QLatin1String("rules")).toArray().size(), 8);
}

void TestPrometheus::queryReturnsWhatTheWindowShows_data()
{
    QTest::addColumn<QString>("expr");
    QTest::addColumn<QString>("step"); // what the test does first, or ""
    // The shown column takes one of three forms: a QLineEdit's object name, "row <sensor>
    // <column>" for a cell of the readings list, or "=<number>" for a literal value.
    QTest::addColumn<QString>("shown"); // the field, or the list cell, that Prometheus must return
    QTest::newRow("current processes") << "hvi_lab_pool_current_processes" << "" << "leCurPro";
    QTest::newRow("maximum of processes") << "hvi_lab_pool_max_processes" << "" << "leMaxPro";
    QTest::newRow("current sessions") << "hvi_lab_pool_current_sessions" << "" << "leCurSess";
    QTest::newRow("maximum of sessions") << "hvi_lab_pool_max_sessions" << "" << "leMaxSess";
    QTest::newRow("process limit") << "hvi_lab_pool_process_alarm_limit" << "" << "ledtJCPT";
    QTest::newRow("pending checks") << "hvi_lab_sampling_pending_checks" << "" << "ledtAutoLotNum";
    QTest::newRow("a sensor's temperature")
        << "hvi_lab_sensor_temperature_celsius{sensor=\"65910103\"}" << "" << "row 65910103 2";
    QTest::newRow("a sensor's humidity") << "hvi_lab_sensor_humidity_percent{sensor=\"65910105\"}" << ""
                                         << "row 65910105 4";
    QTest::newRow("pool switch on") << "hvi_lab_monitor_on{monitor=\"pool\"}" << "" << "=1";
    QTest::newRow("sensors' last tick succeeded")
        << "hvi_lab_monitor_last_tick_success{monitor=\"sensors\"}" << "" << "=1";
    QTest::newRow("the N in force") << "hvi_lab_sensors_readings_per_sensor" << "" << "ledtWsdPt";
    QTest::newRow("a watched sensor found by its label")
        << "hvi_lab_sensor_temperature_celsius{watched=\"true\", sensor=\"65910103\"}" << "" << "row 65910103 2";
    QTest::newRow("the version") << "count(hvi_lab_build_info == 1)" << "" << "=1";
    QTest::newRow("no breach yet") << "hvi_lab_alarm_active{monitor=\"pool\"}" << "" << "=0";
    // Then the laboratory changes and the monitor ticks again.
    QTest::newRow("processes over the limit")
        << "hvi_lab_pool_current_processes" << "processes 230" << "leCurPro";
    // The alarm counted here came from the tick in the previous row, which took the processes to
    // 230.
    QTest::newRow("the pool alarm counted") << "hvi_lab_alarms_total{monitor=\"pool\"}" << "" << "=1";
    QTest::newRow("pool over its limit, as the alert rule sees it")
        << "hvi_lab_pool_current_processes >= hvi_lab_pool_process_alarm_limit" << "" << "leCurPro";
    QTest::newRow("sampling failing") << "hvi_lab_monitor_last_tick_success{monitor=\"sampling\"}"
                                      << "sampling letters" << "=0";
    // The breach started by the 230 tick is still active, since no tick has brought the processes
    // back under the limit.
    QTest::newRow("the pool breach under way") << "hvi_lab_alarm_active{monitor=\"pool\"}" << "" << "=1";
    // The "sampling letters" row gave the first failing tick; two more ticks make it the third.
    QTest::newRow("sampling blind from its third failing tick")
        << "hvi_lab_monitor_blind{monitor=\"sampling\"}" << "sampling twice more" << "=1";
}

void TestPrometheus::queryReturnsWhatTheWindowShows()
{
    QFETCH(QString, expr);
    QFETCH(QString, step);
    QFETCH(QString, shown);
    TfrmMain *w = m_window;
    if (step.startsWith(QLatin1String("processes "))) {
        // The step's number sets the process count, e.g. "processes 230" gives 230. The tick that
        // follows must play exactly one alarm sound.
        m_rig->lab->setProcesses(step.section(QLatin1Char(' '), 1).toInt());
        w->TimerLJCTimer();
        QCOMPARE(m_rig->player->played.size(), 1);
    } else if (step == QLatin1String("sampling letters")) {
        // Letters in the sampling limit field make the next sampling tick fail, and the field then
        // shows 失败.
        w->ledtCJPT->setText(QStringLiteral("abc"));
        w->TimerCJTimer();
        QCOMPARE(w->ledtAutoLotNum->text(), QStringLiteral("失败"));
    } else if (step == QLatin1String("sampling twice more")) {
        w->TimerCJTimer();
        w->TimerCJTimer();
    }

    QString text;
    if (shown.startsWith(QLatin1Char('='))) {
        text = shown.mid(1);
    } else if (shown.startsWith(QLatin1String("row "))) {
        const QString sensor = shown.section(QLatin1Char(' '), 1, 1);
        // For "row 65910103 2" the sensor is 65910103 and subItem is 1. The cell read is then
        // column 2 of the row whose column 0 holds that sensor.
        const int subItem = shown.section(QLatin1Char(' '), 2, 2).toInt() - 1;
        for (int i = 0; i < w->readings()->count(); ++i) {
            if (w->readings()->text(i, 0) == sensor)
                text = w->readings()->text(i, subItem + 1);
        }
    } else {
        // The object name comes from the data row and must belong to a QLineEdit child of the
        // window.
        text = w->findChild<QLineEdit *>(shown)->text();
    }
    bool ok = false;
    const double wanted = text.toDouble(&ok);
    // Every shown value must parse as a number; the failure message quotes the text found.
    QVERIFY2(ok, qPrintable(shown + QStringLiteral(" shows '") + text + QLatin1Char('\'')));
    // last starts as NaN, so the failure message shows nan when Prometheus never returned a single
    // sample.
    double last = qQNaN();
    QVERIFY2(waitFor(expr, wanted, &last),
             qPrintable(QStringLiteral("%1: Prometheus says %2, the window shows %3").arg(expr).arg(last).arg(text)));
}

QTEST_MAIN(TestPrometheus)
#include "tst_prometheus.moc"
