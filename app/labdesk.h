#pragma once
// What the monitor adds around its window, created once at start-up after
// the window: the event history (fed by the window's recorder), the metrics
// server when the settings ask for it, the history window, and a tray icon
// where the desktop has a tray. Without a tray, nothing in the window's
// behaviour changes.
//
// The tray icon shows whether an alarm sounded since the operator last
// looked: the icon turns red and its tooltip names the alarm; each alarm
// pops a notification. Looking means clicking the icon or its notification,
// choosing a menu entry, or activating the main window.

#include "monitorsettings.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace hvi {

class EventHistory;
class HistoryWindow;
class MetricsServer;
class SyslogForwarder;
class TfrmMain;
struct HistoryEvent;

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
        // Forward the event lines to syslog (off in tests).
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
    [[nodiscard]] HistoryWindow *historyWindow() const { return m_historyWindow.get(); }
    // Null without a tray.
    [[nodiscard]] QSystemTrayIcon *tray() const { return m_tray; }
    // The port /metrics is served on; 0 when metrics are off or failed.
    [[nodiscard]] quint16 metricsPort() const;
    // Alarms sounded since the operator last looked.
    [[nodiscard]] int unseenAlarms() const { return m_unseenAlarms; }

public Q_SLOTS:
    void showWindow();
    void showHistory();
    // The operator has looked: the icon goes back to normal.
    void markSeen();

Q_SIGNALS:
    // Each notification the tray pops (title, text).
    void notified(const QString &title, const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void recorded(const HistoryEvent &event);
    void createTray();
    void updateTray();
    void startMetrics(const MonitorSettings &settings);

    // The window may go first when the desk is its child.
    QPointer<TfrmMain> m_window;
    Options m_options;
    std::unique_ptr<SyslogForwarder> m_syslog;
    std::unique_ptr<EventHistory> m_history;
    std::unique_ptr<MetricsServer> m_metrics;
    std::unique_ptr<HistoryWindow> m_historyWindow;
    std::unique_ptr<QMenu> m_menu;
    QSystemTrayIcon *m_tray = nullptr;
    int m_unseenAlarms = 0;
    QString m_lastAlarm;
    bool m_historyUnavailable = false;
};

} // namespace hvi
