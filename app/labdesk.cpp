#include "labdesk.h"

#include "UnMain.h"
#include "alarmtray.h"
#include "connectionsettings.h"
#include "eventhistory.h"
#ifdef Q_OS_WIN
#include "eventlogforwarder.h"
#else
#include "syslogforwarder.h"
#endif
#ifdef HVI_WITH_METRICS
#include "metricsserver.h"

#include <QHostAddress>
#endif

#include <QLoggingCategory>
#include <QSystemTrayIcon>

Q_LOGGING_CATEGORY(lcDesk, "hvi.desk")

namespace hvi {

LabDesk::Options LabDesk::Options::fromEnvironment()
{
    Options o;
    o.historyPath = historyDatabasePath();
    o.settings = readMonitorSettings(connectionSettingsPath());
    return o;
}

LabDesk::LabDesk(TfrmMain &window, QObject *parent) : LabDesk(window, Options::fromEnvironment(), parent) {}

LabDesk::LabDesk(TfrmMain &window, Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options))
{
    if (m_options.syslog)
        m_syslog = std::make_unique<SystemLogForwarder>();
    for (const QString &problem : std::as_const(m_options.settings.problems))
        qCWarning(lcDesk).noquote() << problem;

    m_history = std::make_unique<EventHistory>(m_options.historyPath, m_options.settings.retentionDays);
    const bool icon = m_options.tray == Tray::Always
                      || (m_options.tray == Tray::IfAvailable && QSystemTrayIcon::isSystemTrayAvailable());
    m_tray = new AlarmTray(window, m_options.historyPath, icon, this);

    // Each event is stored first, then counted by the tray.
    connect(&window.recorder, &MonitorRecorder::eventRecorded, this,
            [this](const HistoryEvent &event) { m_history->append(event); });
    connect(&window.recorder, &MonitorRecorder::eventRecorded, m_tray, &AlarmTray::eventRecorded);
    // Reported once by the history itself; here only the tooltip says it.
    connect(m_history.get(), &EventHistory::unavailable, m_tray, &AlarmTray::historyUnavailable);
    connect(m_history.get(), &EventHistory::eventWritten, m_tray, &AlarmTray::historyChanged);
    connect(m_tray, &AlarmTray::notified, this, &LabDesk::notified);

    startMetrics(window, m_options.settings);
}

LabDesk::~LabDesk() = default;

HistoryWindow *LabDesk::historyWindow() const
{
    return m_tray->historyWindow();
}

QSystemTrayIcon *LabDesk::tray() const
{
    return m_tray->icon();
}

int LabDesk::unseenAlarms() const
{
    return m_tray->unseenAlarms();
}

void LabDesk::showWindow()
{
    m_tray->showWindow();
}

void LabDesk::showHistory()
{
    m_tray->showHistory();
}

void LabDesk::markSeen()
{
    m_tray->markSeen();
}

quint16 LabDesk::metricsPort() const
{
#ifdef HVI_WITH_METRICS
    return m_metrics ? m_metrics->port() : 0;
#else
    return 0;
#endif
}

void LabDesk::startMetrics(TfrmMain &window, const MonitorSettings &settings)
{
    // Nobody reads the per-sensor metrics until the server listens.
    window.recorder.setSensorMetrics(false);
    if (settings.metricsPort <= 0)
        return;
#ifdef HVI_WITH_METRICS
    QHostAddress address;
    if (settings.metricsAddress == QLatin1String("localhost"))
        address = QHostAddress::LocalHost;
    else if (!address.setAddress(settings.metricsAddress)) {
        qCWarning(lcDesk).noquote()
            << tr("[Metrics] MetricsAddress=%1 is not an IP address; metrics stay off").arg(settings.metricsAddress);
        return;
    }
    m_metrics = std::make_unique<MetricsServer>(window.recorder.board());
    QString error;
    if (!m_metrics->listen(address, quint16(settings.metricsPort), &error)) {
        qCWarning(lcDesk).noquote() << tr("Metrics cannot be served on %1 port %2: %3")
                                           .arg(address.toString(), QString::number(settings.metricsPort), error);
        m_metrics.reset();
        return;
    }
    window.recorder.setSensorMetrics(true);
    qCInfo(lcDesk).noquote() << tr("Metrics at http://%1:%2/metrics")
                                    .arg(address.protocol() == QAbstractSocket::IPv6Protocol
                                             ? QLatin1Char('[') + address.toString() + QLatin1Char(']')
                                             : address.toString())
                                    .arg(m_metrics->port());
#else
    qCWarning(lcDesk).noquote() << tr("[Metrics] MetricsPort=%1 is set, but this build of the monitor has no "
                                      "metrics server; metrics stay off")
                                       .arg(settings.metricsPort);
#endif
}

} // namespace hvi
