#pragma once
// What start-up adds around the monitor's window, once, after the window:
// the event history (fed by the window's recorder), the syslog forwarder,
// the metrics server when the settings ask for it, and the tray with the
// history window (ui/alarmtray.h). It only wires them together: each lives
// in its own library and knows nothing of the others.

#include "monitorsettings.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QSystemTrayIcon;

namespace hvi {

class AlarmTray;
class EventHistory;
class HistoryWindow;
class MetricsServer;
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
        // Always: also where Qt sees no tray (tests, on the offscreen platform).
        Tray tray = Tray::IfAvailable;
        // Forward the event lines to the system's log, syslog or the
        // Windows Event Log (off in tests).
        bool syslog = true;

        // The history at its state path, the settings from the settings file.
        [[nodiscard]] static Options fromEnvironment();
    };

    // Options::fromEnvironment(). The desk may be a child of the window, or
    // be deleted before it.
    explicit LabDesk(TfrmMain &window, QObject *parent = nullptr);
    LabDesk(TfrmMain &window, Options options, QObject *parent = nullptr);
    ~LabDesk() override;

    [[nodiscard]] EventHistory *history() const { return m_history.get(); }
    // The history window, once it has been opened.
    [[nodiscard]] HistoryWindow *historyWindow() const;
    // Null without a tray.
    [[nodiscard]] QSystemTrayIcon *tray() const;
    // The port /metrics is served on; 0 when metrics are off or failed.
    [[nodiscard]] quint16 metricsPort() const;
    // Alarms sounded since the operator last looked.
    [[nodiscard]] int unseenAlarms() const;

public Q_SLOTS:
    void showWindow();
    void showHistory();
    // The operator has looked: the icon goes back to normal.
    void markSeen();

Q_SIGNALS:
    // Each notification the tray pops (title, text).
    void notified(const QString &title, const QString &text);

private:
    void startMetrics(TfrmMain &window, const MonitorSettings &settings);

    Options m_options;
    std::unique_ptr<SystemLogForwarder> m_syslog;
    std::unique_ptr<EventHistory> m_history;
#ifdef HVI_WITH_METRICS
    std::unique_ptr<MetricsServer> m_metrics;
#endif
    AlarmTray *m_tray;
};

} // namespace hvi
