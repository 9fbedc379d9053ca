#pragma once
// What start-up adds around the monitor's window, once, after the window:
// the event history (fed by the window's recorder), the syslog forwarder,
// the metrics server when the settings ask for it, the tray with the
// history window (ui/alarmtray.h; F2 in the window opens it too), and the
// switches ticked at start when the settings ask for it. It only wires them together: each lives
// in its own library and knows nothing of the others.
//
// Start-up loads only what it uses: the metrics server is a plug-in loaded
// only when MetricsPort is set, the sending of [Notify] one loaded only when
// it names a target, and the history's file is opened a moment
// after the window's first paint (or at the first event, or when history()
// is asked for, if that comes first).

#include "monitorsettings.h"
#include "notifysettings.h"
#include "sleepwatch.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QSystemTrayIcon;

namespace hvi {

class AlarmTray;
class EventHistory;
class HistoryWindow;
class MetricsFile;
class MetricsService;
class RemoteNotifier;
class SleepGuard;
class TfrmMain;
// The event lines' way into the system's log: syslog, or the Event Log.
#ifdef Q_OS_WIN
class EventLogForwarder;
using SystemLogForwarder = EventLogForwarder;
#else
class SyslogForwarder;
using SystemLogForwarder = SyslogForwarder;
#endif

class LabDesk : public QObject
{
    Q_OBJECT
public:
    enum class Tray { IfAvailable, Always, Never };

    struct Options
    {
        QString historyPath;
        MonitorSettings settings;
        // [Notify]: the lab's group chat; no target: nothing is sent.
        NotifySettings notify;
        // Always: also where Qt sees no tray (tests, on the offscreen platform).
        Tray tray = Tray::IfAvailable;
        // Forward the event lines to the system's log, syslog or the
        // Windows Event Log (off in tests).
        bool syslog = true;
        // The metrics plug-in; empty: libhvi-metrics.so beside the program.
        QString metricsPlugin;
        // The sending plug-in of [Notify]; empty: libhvi-notify.so beside
        // the program.
        QString notifyPlugin;
        // Whether the desktop has a tray now (IfAvailable); empty: Qt's
        // answer. A panel that comes up after the program is looked for
        // every trayLookMs until it is there.
        std::function<bool()> trayAvailable;
        int trayLookMs = 10000;
        // What keeps the machine awake while a switch is on; empty: nothing
        // (fromEnvironment gives the system's).
        std::function<std::unique_ptr<SleepGuard>()> sleepGuard;
        // The clocks a sleep is noticed by; empty: the system's.
        SleepClocks sleepClocks;

        // The history at its state path, the settings from the settings file.
        [[nodiscard]] static Options fromEnvironment();
    };

    // Options::fromEnvironment(). The desk may be a child of the window, or
    // be deleted before it.
    explicit LabDesk(TfrmMain &window, QObject *parent = nullptr);
    LabDesk(TfrmMain &window, Options options, QObject *parent = nullptr);
    ~LabDesk() override;

    // The history, its file opened now if it is not open yet.
    [[nodiscard]] EventHistory *history();
    // The history if its file has been opened; null before.
    [[nodiscard]] EventHistory *openedHistory() const { return m_history.get(); }
    // The history window, once it has been opened.
    [[nodiscard]] HistoryWindow *historyWindow() const;
    // Null without a tray.
    [[nodiscard]] QSystemTrayIcon *tray() const;
    // The port /metrics is served on; 0 when metrics are off or failed.
    [[nodiscard]] quint16 metricsPort() const;
    // The writer of [Metrics] TextFile; null when none is set.
    [[nodiscard]] MetricsFile *metricsFile() const { return m_metricsFile.get(); }
    // Alarms sounded since the operator last looked.
    [[nodiscard]] int unseenAlarms() const;
    // The desk is closing: the episodes under way end in the history.
    void closing();
    // The remote notification; null when [Notify] names no target.
    [[nodiscard]] RemoteNotifier *notifier() const { return m_notifier.get(); }
    // The desk is closing: the chat's requests under way are abandoned
    // within about waitMs, and the messages not delivered are kept in the
    // history, to go out at the next start.
    void stopNotify(int waitMs);
    // What keeps the machine awake; null when the options gave none.
    [[nodiscard]] SleepGuard *sleepGuard() const { return m_sleepGuard.get(); }
    // What notices that the machine slept.
    [[nodiscard]] SleepWatch *sleepWatch() const { return m_sleepWatch; }

public Q_SLOTS:
    void showWindow();
    void showHistory();
    // The operator has looked: the icon goes back to normal.
    void markSeen();
    // The operator acknowledges every episode under way: recorded in the
    // history with the time and the desk's user, no more remote repeats. The
    // alarm's sound goes on as ever.
    void acknowledge();

Q_SIGNALS:
    // Each notification the tray pops (title, text).
    void notified(const QString &title, const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void startMetrics(TfrmMain &window, const MonitorSettings &settings);
    // Loads the sending plug-in and makes the notifier, when [Notify] names
    // a target.
    void startNotify(TfrmMain &window);
    // Holds the sleep guard while any switch is on.
    void keepAwake();

    Options m_options;
    std::unique_ptr<SystemLogForwarder> m_syslog;
    std::unique_ptr<EventHistory> m_history;
    std::unique_ptr<MetricsService> m_metrics;
    std::unique_ptr<MetricsFile> m_metricsFile;
    std::unique_ptr<RemoteNotifier> m_notifier;
    std::unique_ptr<SleepGuard> m_sleepGuard;
    SleepWatch *m_sleepWatch;
    AlarmTray *m_tray;
    QPointer<TfrmMain> m_window;
    bool m_levelNotRaisedTold = false;
};

} // namespace hvi
