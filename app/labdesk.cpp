#include "labdesk.h"

#include "UnMain.h"
#include "alarmtray.h"
#include "connectionsettings.h"
#include "eventhistory.h"
#include "funVolume.h"
#ifdef Q_OS_WIN
#include "eventlogforwarder.h"
#else
#include "syslogforwarder.h"
#endif
#include "logging.h"
#include "metricsboard.h"
#include "metricsfile.h"
#include "outputdevice.h"
#include "metricsplugin.h"
#include "notifyplugin.h"
#include "remotenotifier.h"
#include "sleepguard.h"
#include "startwatching.h"
#include "version.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QPluginLoader>
#include <QSystemTrayIcon>
#include <QTimer>

#include <algorithm>

namespace hvi {

namespace {
// How long after the window's first paint the history's file is opened.
constexpr int historyDelayMs = 250;

// The plug-in of interface Interface at path, or null with why in *reason
// (the loader's error, or notOurs for a library that is no such plug-in).
// The loader only finds it: the library stays loaded once the loader is
// gone, and with it what the plug-in makes.
template <class Interface>
Interface *loadPlugin(const QString &path, const QString &notOurs, QString *reason)
{
    QPluginLoader loader(path);
    if (auto *plugin = qobject_cast<Interface *>(loader.instance()))
        return plugin;
    *reason = loader.isLoaded() ? notOurs : loader.errorString();
    if (loader.isLoaded())
        loader.unload();
    return nullptr;
}
} // namespace

LabDesk::Options LabDesk::Options::fromEnvironment()
{
    Options o;
    o.historyPath = historyDatabasePath();
    o.settings = readMonitorSettings(connectionSettingsPath());
    o.notify = readNotifySettings(connectionSettingsPath());
    o.sleepGuard = [] { return systemSleepGuard(); };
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
    for (const QString &problem : std::as_const(m_options.notify.problems))
        qCWarning(lcDesk).noquote() << problem;
    m_window = &window;

    const std::function<bool()> trayAvailable =
        m_options.trayAvailable ? m_options.trayAvailable : [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    const bool icon = m_options.tray == Tray::Always || (m_options.tray == Tray::IfAvailable && trayAvailable());
    m_tray = new AlarmTray(window, m_options.historyPath, icon, this);
    // A panel that starts after the program (a login where the desk comes
    // first) gets the icon once it is there.
    if (m_options.tray == Tray::IfAvailable && !icon) {
        auto *look = new QTimer(this);
        look->setObjectName(QStringLiteral("tmrTrayLook"));
        look->setInterval(std::max(m_options.trayLookMs, 10));
        connect(look, &QTimer::timeout, this, [this, look, trayAvailable] {
            if (!trayAvailable())
                return;
            look->stop();
            look->deleteLater();
            m_tray->showIcon();
            qCInfo(lcDesk) << "the desktop's tray is there now: the icon is in it";
        });
        look->start();
    }

    // Each event is stored first, then counted by the tray.
    connect(&window.recorder, &MonitorRecorder::eventRecorded, this,
            [this](const HistoryEvent &event) { history()->append(event); });
    connect(&window.recorder, &MonitorRecorder::episodeRecorded, this,
            [this](const HistoryEvent &row) { history()->appendEpisodeRow(row); });
    connect(&window.recorder, &MonitorRecorder::eventRecorded, m_tray, &AlarmTray::eventRecorded);
    connect(&window.recorder, &MonitorRecorder::episodeEnded, m_tray, &AlarmTray::episodeEnded);
    connect(&window.recorder, &MonitorRecorder::blindNoticed, m_tray, &AlarmTray::blindNoticed);
    connect(m_tray, &AlarmTray::notified, this, &LabDesk::notified);
    window.recorder.setStaleAfter(m_options.settings.staleAfter);
    setAlarmDeviceSetting(m_options.settings.alarmDevice);
    // Loudspeakers that cannot be raised are told once, at the first alarm
    // that finds it; the metric follows every alarm.
    setAlarmLevelObserver([this](const AlarmLevelCheck &check) {
        if (m_window)
            m_window->recorder.alarmLevel(check.raised);
        if (check.raised || std::exchange(m_levelNotRaisedTold, true))
            return;
        qCWarning(lcSound).noquote() << "the alarm could not raise the loudspeakers to full volume:" << check.why
                                     << "(the sound plays at the level they have)";
        m_tray->levelNotRaised(check.why);
    });

    // Acknowledging: the tray's entry while an episode is under way, the
    // history window's button on one that is.
    connect(m_tray, &AlarmTray::acknowledgeAllRequested, this, &LabDesk::acknowledge);
    connect(m_tray, &AlarmTray::acknowledgeRequested, this, [this](Monitor monitor, EpisodeKind kind) {
        if (m_window)
            m_window->recorder.acknowledge(deskUserName(), monitor, kind);
    });
    const auto acknowledgeable = [this] {
        if (m_window)
            m_tray->setAcknowledgeable(m_window->recorder.unacknowledged());
    };
    connect(&window.recorder, &MonitorRecorder::episodeStarted, m_tray, acknowledgeable);
    connect(&window.recorder, &MonitorRecorder::episodeEnded, m_tray, acknowledgeable);
    connect(&window.recorder, &MonitorRecorder::episodeAcknowledged, m_tray, acknowledgeable);
    startNotify(window);
    // The history window with no tray to open it from. An action of the
    // desk's own that the window only lists: no child, no widget, nothing in
    // its layout moves.
    auto *historyKey = new QAction(this);
    historyKey->setObjectName(QStringLiteral("actHistoryKey"));
    historyKey->setShortcut(QKeySequence(Qt::Key_F2));
    historyKey->setShortcutContext(Qt::WindowShortcut);
    connect(historyKey, &QAction::triggered, this, &LabDesk::showHistory);
    window.addAction(historyKey);
    connect(&window.recorder, &MonitorRecorder::countSampled, this,
            [this](const CountSample &sample) { history()->appendCount(sample); });
    // F3 in the main window opens the trend window. The action is the
    // desk's, not a child of the window, whose layout and children stay as
    // they are; the window only lists it among its actions.
    auto *trends = new QAction(this);
    trends->setObjectName(QStringLiteral("actShowTrends"));
    trends->setShortcut(QKeySequence(Qt::Key_F3));
    trends->setShortcutContext(Qt::WindowShortcut);
    window.addAction(trends);
    connect(trends, &QAction::triggered, m_tray, &AlarmTray::showTrends);
    // The history's file is opened once the window has been painted.
    window.installEventFilter(this);

    // Awake while a switch is on; a sleep that came anyway is the watching
    // monitors' blind time. The guard is held and released on the window's
    // thread, which lives as long as the desk.
    if (m_options.sleepGuard)
        m_sleepGuard = m_options.sleepGuard();
    connect(&window.recorder, &MonitorRecorder::eventRecorded, this, [this](const HistoryEvent &event) {
        if (event.kind == EventKind::SwitchOn || event.kind == EventKind::SwitchOff)
            keepAwake();
    });
    m_sleepWatch = new SleepWatch(m_options.sleepClocks.awake && m_options.sleepClocks.elapsed
                                      ? m_options.sleepClocks
                                      : systemSleepClocks(),
                                  this);
    connect(m_sleepWatch, &SleepWatch::slept, &window.recorder, [this](qint64 ms) {
        qCWarning(lcDesk).noquote() << QStringLiteral("the machine slept for %1 s").arg(ms / 1000);
        if (m_window)
            m_window->recorder.deskSlept(ms);
    });

    startMetrics(window, m_options.settings);
}

// Qt drops a filter that is destroyed before the object it watches.
LabDesk::~LabDesk()
{
    setAlarmLevelObserver(nullptr);
}

EventHistory *LabDesk::history()
{
    if (!m_history) {
        m_history = std::make_unique<EventHistory>(m_options.historyPath, m_options.settings.retentionDays);
        // Reported once by the history itself; here only the tooltip says it.
        connect(m_history.get(), &EventHistory::unavailable, m_tray, &AlarmTray::historyUnavailable);
        connect(m_history.get(), &EventHistory::available, m_tray, &AlarmTray::historyAvailable);
        connect(m_history.get(), &EventHistory::eventWritten, m_tray, &AlarmTray::historyChanged);
        // What a desk that stopped without a word left under way is ended
        // as the file opens, and told to the group chat as over.
        if (m_notifier)
            connect(m_history.get(), &EventHistory::abandonedEpisodesClosed, m_notifier.get(),
                    &RemoteNotifier::abandonedEpisodesClosed);
    }
    return m_history.get();
}

bool LabDesk::eventFilter(QObject *watched, QEvent *event)
{
    // Installed on the window alone.
    if (event->type() == QEvent::Paint) {
        watched->removeEventFilter(this);
        // A moment after the first paint: the window's start, its paint and
        // the window system's first answers, goes first.
        QTimer::singleShot(historyDelayMs, this, [this] { (void)history(); });
        // The switches the settings name are ticked once the window shows,
        // through the same handlers as an operator's click.
        if (!m_options.settings.startWatching.isEmpty()) {
            QTimer::singleShot(0, this, [this] {
                if (m_window)
                    startWatching(*m_window, m_options.settings.startWatching);
            });
        }
    }
    return QObject::eventFilter(watched, event);
}

void LabDesk::closing()
{
    if (m_window)
        m_window->recorder.deskClosing();
    if (m_sleepGuard)
        m_sleepGuard->release();
}

void LabDesk::keepAwake()
{
    if (!m_sleepGuard || !m_window)
        return;
    const MetricsSnapshot &now = m_window->recorder.metrics();
    if (std::any_of(allMonitors.cbegin(), allMonitors.cend(), [&now](Monitor m) { return now.monitor(m).on; }))
        m_sleepGuard->hold();
    else
        m_sleepGuard->release();
}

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

void LabDesk::acknowledge()
{
    if (m_window)
        m_window->recorder.acknowledge(deskUserName());
}

quint16 LabDesk::metricsPort() const
{
    return m_metrics ? m_metrics->port() : 0;
}

void LabDesk::startMetrics(TfrmMain &window, const MonitorSettings &settings)
{
    // Nobody reads the per-sensor metrics until the server listens or the
    // file is written.
    window.recorder.setSensorMetrics(false);
    window.recorder.setVersion(programVersion());
    if (!settings.metricsTextFile.isEmpty()) {
        m_metricsFile = std::make_unique<MetricsFile>(
            settings.metricsTextFile, [board = window.recorder.board()] { return formatMetrics(board->snapshot()); });
        connect(m_metricsFile.get(), &MetricsFile::failed, this,
                [](const QString &reason) { qCWarning(lcDesk).noquote() << reason; });
        connect(&window.recorder, &MonitorRecorder::metricsPublished, m_metricsFile.get(), &MetricsFile::update);
        window.recorder.setSensorMetrics(true);
        m_metricsFile->update();
    }
    if (settings.metricsPort <= 0)
        return;
    const QString path = !m_options.metricsPlugin.isEmpty()
                             ? m_options.metricsPlugin
                             : QCoreApplication::applicationDirPath() + QLatin1Char('/')
                                   + QLatin1String(metricsPluginFile);
    if (!QFileInfo::exists(path)) {
        qCWarning(lcDesk).noquote() << tr("[Metrics] MetricsPort=%1 is set, but this build of the monitor has no "
                                          "metrics server; metrics stay off")
                                               .arg(settings.metricsPort)
                                            + QStringLiteral(" (%1)").arg(QDir::toNativeSeparators(path));
        return;
    }
    QString reason;
    auto *plugin = loadPlugin<MetricsPlugin>(
        path, tr("%1 is not the monitor's metrics plug-in").arg(QDir::toNativeSeparators(path)), &reason);
    if (!plugin) {
        qCWarning(lcDesk).noquote() << tr("[Metrics] MetricsPort=%1 is set, but the metrics server cannot be loaded: %2; "
                                          "metrics stay off")
                                           .arg(settings.metricsPort)
                                           .arg(reason);
        return;
    }
    MetricsStart request;
    request.address = settings.metricsAddress;
    request.port = quint16(settings.metricsPort);
    request.text = [board = window.recorder.board()] { return formatMetrics(board->snapshot()); };
    request.contentType = QByteArray(metricsContentType);
    QString error;
    m_metrics = plugin->start(request, &error);
    if (!m_metrics) {
        qCWarning(lcDesk).noquote() << error;
        return;
    }
    window.recorder.setSensorMetrics(true);
    qCInfo(lcDesk).noquote() << tr("Metrics at http://%1:%2/metrics").arg(m_metrics->host()).arg(m_metrics->port());
}

void LabDesk::startNotify(TfrmMain &window)
{
    if (m_options.notify.targets.isEmpty())
        return;
    (void)limitNotifyTargets(m_options.notify);
    const QString path = !m_options.notifyPlugin.isEmpty()
                             ? m_options.notifyPlugin
                             : QCoreApplication::applicationDirPath() + QLatin1Char('/')
                                   + QLatin1String(notifyPluginFile);
    QString reason;
    auto *plugin = loadPlugin<NotifyPlugin>(
        path, tr("%1 is not the monitor's notification plug-in").arg(QDir::toNativeSeparators(path)), &reason);
    if (!plugin) {
        qCWarning(lcDesk).noquote() << tr("[Notify] names a target, but the notification plug-in cannot be loaded: "
                                          "%1; nothing is sent")
                                           .arg(reason);
        return;
    }
    m_notifier = std::make_unique<RemoteNotifier>(m_options.notify, plugin->start(m_options.notify));
    m_notifier->setCurrentEpisode([recorder = &window.recorder](Monitor monitor, EpisodeKind kind) {
        return recorder->episode(monitor, kind);
    });
    connect(&window.recorder, &MonitorRecorder::episodeStarted, m_notifier.get(), &RemoteNotifier::episodeStarted);
    connect(&window.recorder, &MonitorRecorder::blindNoticed, m_notifier.get(), &RemoteNotifier::blindNoticed);
    connect(&window.recorder, &MonitorRecorder::episodeEnded, m_notifier.get(), &RemoteNotifier::episodeEnded);
    connect(&window.recorder, &MonitorRecorder::episodeAcknowledged, m_notifier.get(),
            &RemoteNotifier::episodeAcknowledged);
    // What the last run could not deliver goes first. Read here, before the
    // history's writer starts, from a small table of its own.
    QList<UnsentMessage> unsent;
    QString error;
    if (!takeUnsentMessages(m_options.historyPath, &unsent, &error))
        qCWarning(lcDesk).noquote() << tr("The messages for the group chat kept by the last run cannot be read: %1")
                                           .arg(error);
    m_notifier->resend(unsent);
}

void LabDesk::stopNotify(int waitMs)
{
    if (!m_notifier)
        return;
    const QList<UnsentMessage> unsent = m_notifier->stop(waitMs);
    if (!unsent.isEmpty())
        history()->keepUnsent(unsent);
}

} // namespace hvi
