#pragma once
// The tray icon and what the operator opens from it: it shows whether an
// alarm sounded since the operator last looked (the icon turns red and its
// tooltip names the alarm; each alarm pops a notification), and its menu
// shows the main window, the history window, or quits. Looking means
// clicking the icon or its notification, choosing a menu entry, or
// activating the main window.
//
// Alarms are counted whether or not there is an icon: without a tray nothing
// in the window's behaviour changes, and nothing pops up.

#include "monitorevent.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace hvi {

class HistoryWindow;
class TrendWindow;

class AlarmTray : public QObject
{
    Q_OBJECT
public:
    // window: the main window it shows and watches for activation (it may go
    // first); historyPath: the history file the history window reads;
    // withIcon: whether to put an icon in the tray.
    AlarmTray(QWidget &window, QString historyPath, bool withIcon, QObject *parent = nullptr);
    ~AlarmTray() override;

    // Null without a tray.
    [[nodiscard]] QSystemTrayIcon *icon() const { return m_icon; }
    // The history window, once it has been opened.
    [[nodiscard]] HistoryWindow *historyWindow() const { return m_historyWindow.get(); }
    // The trend window, once it has been opened.
    [[nodiscard]] TrendWindow *trendWindow() const { return m_trendWindow.get(); }
    // Alarms sounded since the operator last looked.
    [[nodiscard]] int unseenAlarms() const { return m_unseenAlarms; }
    // Whether the tooltip says that the history cannot be written.
    [[nodiscard]] bool historyUnavailableShown() const { return m_historyUnavailable; }

    // The tray's name for the program, in the language in force.
    [[nodiscard]] static QString appName();
    // The notification text of an alarm event, in the language in force,
    // e.g. "14:05:09 pool: current processes 215 ≥ process alarm limit 210".
    [[nodiscard]] static QString alarmText(const HistoryEvent &event);

public Q_SLOTS:
    void showWindow();
    void showHistory();
    // Opens the trend window (made at its first opening) on the laboratory's
    // connection.
    void showTrends();
    // The operator has looked: the icon goes back to normal.
    void markSeen();
    // An event was recorded; alarms count and are notified.
    void eventRecorded(const hvi::HistoryEvent &event);
    // The history cannot be written: the tooltip says so.
    void historyUnavailable();
    // The history is written again: the tooltip no longer says so.
    void historyAvailable();
    // The history file changed: an open history window reads it again.
    void historyChanged();

Q_SIGNALS:
    // Each notification the tray pops (title, text).
    void notified(const QString &title, const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createIcon();
    void updateIcon();

    QPointer<QWidget> m_window;
    QString m_historyPath;
    std::unique_ptr<HistoryWindow> m_historyWindow;
    std::unique_ptr<TrendWindow> m_trendWindow;
    std::unique_ptr<QMenu> m_menu;
    QSystemTrayIcon *m_icon = nullptr;
    int m_unseenAlarms = 0;
    QString m_lastAlarm;
    bool m_historyUnavailable = false;
};

} // namespace hvi
