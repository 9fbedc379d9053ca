#pragma once
// The tray icon and what the operator opens from it: it shows whether an
// alarm sounded since the operator last looked (the icon turns red and its
// tooltip names the alarm; an alarm episode pops a notification at its first
// alarm and at its end, and again at an alarm after the operator looked,
// not at every tick), and its menu
// shows the main window, the history window, or quits. Looking means
// clicking the icon or its notification, choosing a menu entry, or
// activating the main window.
//
// Alarms are counted whether or not there is an icon: without a tray nothing
// in the window's behaviour changes, and nothing pops up.

#include "alarmepisode.h"
#include "monitorevent.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <memory>

class QAction;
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
    // Puts the icon in the tray (a tray that appeared after the start); it
    // shows what happened meanwhile.
    void showIcon();
    // The history window, once it has been opened.
    [[nodiscard]] HistoryWindow *historyWindow() const { return m_historyWindow.get(); }
    // The trend window, once it has been opened.
    [[nodiscard]] TrendWindow *trendWindow() const { return m_trendWindow.get(); }
    // Alarms sounded since the operator last looked.
    [[nodiscard]] int unseenAlarms() const { return m_unseenAlarms; }
    // Whether the tooltip says that the history cannot be written.
    [[nodiscard]] bool historyUnavailableShown() const { return m_historyUnavailable; }
    // What the tooltip says about loudspeakers an alarm could not raise;
    // empty while it says nothing.
    [[nodiscard]] QString levelNotRaisedShown() const { return m_levelNotRaised; }

    // The tray's name for the program, in the language in force.
    [[nodiscard]] static QString appName();
    // The notification text of an alarm event, in the language in force,
    // e.g. "14:05:09 pool: current processes 215 ≥ process alarm limit 210".
    [[nodiscard]] static QString alarmText(const HistoryEvent &event);
    // The notification text of an episode's end, in the language in force,
    // e.g. "14:15:09 pool: the alarm is over after 10 min 2 s (peak 215, 10 alarms)".
    [[nodiscard]] static QString episodeEndText(const AlarmEpisode &episode);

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
    // An alarm episode ended: a breach's end is notified.
    void episodeEnded(const hvi::AlarmEpisode &episode);
    // A monitor has been blind for a few ticks: notified, and its end too.
    void blindNoticed(const hvi::AlarmEpisode &episode);
    // An alarm could not raise the loudspeakers to full volume (why: what
    // refused): told once, and the tooltip says so from then on.
    void levelNotRaised(const QString &why);
    // The history cannot be written: the tooltip says so.
    void historyUnavailable();
    // The history is written again: the tooltip no longer says so.
    void historyAvailable();
    // The history file changed: an open history window reads it again.
    void historyChanged();
    // Whether an episode is under way that the operator may acknowledge: the
    // menu offers it, from its next opening, only then.
    void setAcknowledgeable(bool on);

Q_SIGNALS:
    // Each notification the tray pops (title, text).
    void notified(const QString &title, const QString &text);
    // The operator acknowledges every episode under way (the menu entry), or
    // one of them (the history window). The alarm's sound is not affected.
    void acknowledgeAllRequested();
    void acknowledgeRequested(hvi::Monitor monitor, hvi::EpisodeKind kind);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private Q_SLOTS:
    // The menu opens: the acknowledge entry is put in, or taken out, as the
    // episodes under way ask.
    void listAcknowledge();

private:
    void createIcon();
    void updateIcon();

    QPointer<QWidget> m_window;
    QString m_historyPath;
    std::unique_ptr<HistoryWindow> m_historyWindow;
    std::unique_ptr<TrendWindow> m_trendWindow;
    std::unique_ptr<QMenu> m_menu;
    QAction *m_acknowledge = nullptr; // in the menu only while acknowledgeable
    bool m_acknowledgeable = false;
    QSystemTrayIcon *m_icon = nullptr;
    int m_unseenAlarms = 0;
    QString m_lastAlarm;
    // Per monitor: its episode's alarm was notified since the operator last
    // looked.
    std::array<bool, 3> m_alarmNotified{false, false, false};
    // Per monitor: its blind episode was notified.
    std::array<bool, 3> m_blindNotified{false, false, false};
    bool m_historyUnavailable = false;
    QString m_levelNotRaised;
};

} // namespace hvi
