#include "labdesk.h"

#include "UnMain.h"
#include "connectionsettings.h"
#include "eventhistory.h"
#include "historymodel.h"
#include "historywindow.h"
#include "metricsserver.h"
#include "syslogforwarder.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QLoggingCategory>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>

Q_LOGGING_CATEGORY(lcDesk, "hvi.desk")

namespace hvi {

namespace {

const QString appName = QStringLiteral("HVI实验室监测");

// A round lamp: green when all is quiet, red with a "!" after an alarm.
QIcon lampIcon(bool alarm)
{
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(40, 40, 40), 3));
    p.setBrush(alarm ? QColor(220, 30, 30) : QColor(40, 160, 60));
    p.drawEllipse(QRectF(4, 4, 56, 56));
    if (alarm) {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(27, 13, 10, 26), 4, 4);
        p.drawEllipse(QRectF(27, 43, 10, 10));
    }
    return QIcon(pixmap);
}

QString alarmText(const HistoryEvent &e)
{
    const QString time = e.time.toString(QStringLiteral("HH:mm:ss"));
    switch (e.monitor) {
    case Monitor::Pool:
        return QStringLiteral("%1 连结池：当前进程数 %2 ≥ 进程报警数 %3").arg(time, e.value, e.limit);
    case Monitor::Sampling:
        return QStringLiteral("%1 抽检：当前抽检个数 %2 ≥ 抽检报警数 %3").arg(time, e.value, e.limit);
    case Monitor::Sensors:
        return QStringLiteral("%1 温湿度：受监测探头最近 %2 个读数中没有合格的温度或湿度").arg(time, e.limit);
    }
    return time;
}

} // namespace

LabDesk::Options LabDesk::Options::fromEnvironment()
{
    Options o;
    o.historyPath = historyDatabasePath();
    o.settings = readMonitorSettings(connectionSettingsPath());
    return o;
}

LabDesk::LabDesk(TfrmMain &window, QObject *parent) : LabDesk(window, Options::fromEnvironment(), parent) {}

LabDesk::LabDesk(TfrmMain &window, Options options, QObject *parent)
    : QObject(parent), m_window(&window), m_options(std::move(options))
{
    if (m_options.syslog)
        m_syslog = std::make_unique<SyslogForwarder>();
    for (const QString &problem : std::as_const(m_options.settings.problems))
        qCWarning(lcDesk).noquote() << problem;

    m_history = std::make_unique<EventHistory>(m_options.historyPath, m_options.settings.retentionDays);
    connect(&window.recorder, &MonitorRecorder::eventRecorded, this, &LabDesk::recorded);
    // Reported once by the history itself; here only the tooltip says it.
    connect(m_history.get(), &EventHistory::unavailable, this, [this] {
        m_historyUnavailable = true;
        updateTray();
    });
    connect(m_history.get(), &EventHistory::eventWritten, this, [this] {
        if (m_historyWindow && m_historyWindow->isVisible())
            m_historyWindow->refresh();
    });

    startMetrics(m_options.settings);

    const bool tray = m_options.tray == Tray::Always
                      || (m_options.tray == Tray::IfAvailable && QSystemTrayIcon::isSystemTrayAvailable());
    if (tray)
        createTray();
    window.installEventFilter(this);
}

LabDesk::~LabDesk()
{
    if (m_window)
        m_window->removeEventFilter(this);
    delete m_tray;
    m_tray = nullptr;
}

quint16 LabDesk::metricsPort() const
{
    return m_metrics ? m_metrics->port() : 0;
}

void LabDesk::startMetrics(const MonitorSettings &settings)
{
    // Nobody reads the per-sensor metrics until the server listens.
    m_window->recorder.setSensorMetrics(false);
    if (settings.metricsPort <= 0)
        return;
    QHostAddress address;
    if (settings.metricsAddress == QLatin1String("localhost"))
        address = QHostAddress::LocalHost;
    else if (!address.setAddress(settings.metricsAddress)) {
        qCWarning(lcDesk).noquote() << QStringLiteral("[Metrics] MetricsAddress=%1 is not an IP address; "
                                                      "metrics stay off")
                                           .arg(settings.metricsAddress);
        return;
    }
    m_metrics = std::make_unique<MetricsServer>(m_window->recorder.board());
    QString error;
    if (!m_metrics->listen(address, quint16(settings.metricsPort), &error)) {
        qCWarning(lcDesk).noquote() << QStringLiteral("Metrics cannot be served on %1 port %2: %3")
                                           .arg(address.toString())
                                           .arg(settings.metricsPort)
                                           .arg(error);
        m_metrics.reset();
        return;
    }
    m_window->recorder.setSensorMetrics(true);
    qCInfo(lcDesk).noquote() << QStringLiteral("Metrics at http://%1:%2/metrics")
                                    .arg(address.protocol() == QAbstractSocket::IPv6Protocol
                                             ? QLatin1Char('[') + address.toString() + QLatin1Char(']')
                                             : address.toString())
                                    .arg(m_metrics->port());
}

void LabDesk::createTray()
{
    m_menu = std::make_unique<QMenu>();
    m_menu->setObjectName(QStringLiteral("mnuTray"));
    QAction *show = m_menu->addAction(QStringLiteral("显示主窗口"), this, &LabDesk::showWindow);
    show->setObjectName(QStringLiteral("actShowWindow"));
    QAction *history = m_menu->addAction(QStringLiteral("报警历史"), this, &LabDesk::showHistory);
    history->setObjectName(QStringLiteral("actShowHistory"));
    m_menu->addSeparator();
    QAction *quit = m_menu->addAction(QStringLiteral("退出"), qApp, &QCoreApplication::quit);
    quit->setObjectName(QStringLiteral("actQuit"));

    m_tray = new QSystemTrayIcon(this);
    m_tray->setObjectName(QStringLiteral("trayIcon"));
    m_tray->setContextMenu(m_menu.get());
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            showWindow();
    });
    connect(m_tray, &QSystemTrayIcon::messageClicked, this, &LabDesk::showWindow);
    updateTray();
    m_tray->show();
}

void LabDesk::updateTray()
{
    if (!m_tray)
        return;
    QString tip = appName;
    if (m_unseenAlarms == 0)
        tip += QStringLiteral("：上次查看后没有报警");
    else
        tip += QStringLiteral("：上次查看后报警 %1 次\n最近：%2").arg(m_unseenAlarms).arg(m_lastAlarm);
    if (m_historyUnavailable)
        tip += QStringLiteral("\n报警历史无法写入，事件只记在系统日志中");
    m_tray->setIcon(lampIcon(m_unseenAlarms > 0));
    m_tray->setToolTip(tip);
}

void LabDesk::recorded(const HistoryEvent &event)
{
    m_history->append(event);
    if (event.kind != EventKind::Alarm)
        return;
    ++m_unseenAlarms;
    m_lastAlarm = alarmText(event);
    if (m_tray) {
        const QString title = appName + QStringLiteral("报警");
        m_tray->showMessage(title, m_lastAlarm, QSystemTrayIcon::Warning, 15000);
        Q_EMIT notified(title, m_lastAlarm);
    }
    updateTray();
}

void LabDesk::showWindow()
{
    if (m_window) {
        m_window->showNormal();
        m_window->raise();
        m_window->activateWindow();
    }
    markSeen();
}

void LabDesk::showHistory()
{
    if (!m_historyWindow)
        m_historyWindow = std::make_unique<HistoryWindow>(m_options.historyPath);
    else
        m_historyWindow->refresh();
    m_historyWindow->show();
    m_historyWindow->raise();
    m_historyWindow->activateWindow();
    markSeen();
}

void LabDesk::markSeen()
{
    if (m_unseenAlarms == 0)
        return;
    m_unseenAlarms = 0;
    m_lastAlarm.clear();
    updateTray();
}

bool LabDesk::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::WindowActivate)
        markSeen();
    return QObject::eventFilter(watched, event);
}

} // namespace hvi
