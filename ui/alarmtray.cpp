/*
 * Keeps the operator's alarm state for the tray. Each recorded alarm raises a count of unseen
 * alarms and a last-alarm text, which updateIcon turns into a red or green lamp and a tooltip.
 * Per-monitor flags let only the first alarm of an episode, or the first after the operator
 * looked, pop a notification. Episode ends and blind spells pop their own notices, each also
 * emitted through notified. Opening the main, history or trend window, or the main window becoming
 * active (seen by the event filter), calls markSeen, which zeroes the count and clears the flags;
 * without an icon the counting still runs.
 */
#include "alarmtray.h"

#include "historywindow.h"
#include "trendwindow.h"
#include "Un_MyDM.h"
#include "quit.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>
#include <QTime>

#include <utility>

namespace hvi {

namespace {

// A round lamp: green when all is quiet, red with a "!" after an alarm.
QIcon lampIcon(bool alarm)
{
    // The 56-unit circle is inset by 4 on each side (4 + 56 + 4 = 64), so the 3-wide outline stays
    // inside the transparent pixmap.
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(40, 40, 40), 3));
    p.setBrush(alarm ? QColor(220, 30, 30) : QColor(40, 160, 60));
    p.drawEllipse(QRectF(4, 4, 56, 56));
    // The exclamation mark is a rounded bar from y 13 to 39 and a dot from 43 to 53, both 10 wide
    // and centred at x 32 like the circle.
    if (alarm) {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(27, 13, 10, 26), 4, 4);
        p.drawEllipse(QRectF(27, 43, 10, 10));
    }
    return QIcon(pixmap);
}

} // namespace

AlarmTray::AlarmTray(QWidget &window, QString historyPath, bool withIcon, QObject *parent)
    : QObject(parent), m_window(&window), m_historyPath(std::move(historyPath))
{
    if (withIcon)
        createIcon();
    // Watching the main window's events is how activating it counts as looking (see eventFilter).
    window.installEventFilter(this);
}

AlarmTray::~AlarmTray()
{
    // The window is held through a QPointer, so if it was destroyed first this reads null and
    // there is no filter left to remove.
    if (m_window)
        m_window->removeEventFilter(this);
    // The icon holds the menu as its context menu, so it is deleted here, before the member m_menu
    // destroys the menu.
    delete m_icon;
    m_icon = nullptr;
}

QString AlarmTray::appName()
{
    return tr("HVI Lab Monitor");
}

QString AlarmTray::alarmText(const HistoryEvent &e)
{
    // Only the time of day is shown. For sensors the value is unused and the limit is the number
    // of latest readings looked at.
    const QString time = e.time.toString(QStringLiteral("HH:mm:ss"));
    switch (e.monitor) {
    case Monitor::Pool:
        return tr("%1 pool: current processes %2 ≥ process alarm limit %3").arg(time, e.value, e.limit);
    case Monitor::Sampling:
        return tr("%1 sampling: pending checks %2 ≥ pending alarm limit %3").arg(time, e.value, e.limit);
    case Monitor::Sensors:
        return tr("%1 sensors: a watched sensor has no temperature or humidity in tolerance among its latest %2 "
                  "readings")
            .arg(time, e.limit);
    }
    // Reached only for a monitor value outside the three cases: the text is then just the time.
    return time;
}

void AlarmTray::showIcon()
{
    // Guarded so that a second call makes no second icon or menu.
    if (!m_icon)
        createIcon();
}

void AlarmTray::createIcon()
{
    // The menu is a widget and cannot take this QObject as parent, so m_menu owns it and the icon
    // only points at it.
    m_menu = std::make_unique<QMenu>();
    m_menu->setObjectName(QStringLiteral("mnuTray"));
    QAction *show = m_menu->addAction(tr("Show the main window"), this, &AlarmTray::showWindow);
    show->setObjectName(QStringLiteral("actShowWindow"));
    QAction *history = m_menu->addAction(tr("Alarm history"), this, &AlarmTray::showHistory);
    history->setObjectName(QStringLiteral("actShowHistory"));
    QAction *trends = m_menu->addAction(tr("Trends"), this, &AlarmTray::showTrends);
    trends->setObjectName(QStringLiteral("actShowTrendWindow"));
    // Inserted before the separator while an episode is under way.
    m_acknowledge = new QAction(tr("Acknowledge the alarm"), this);
    m_acknowledge->setObjectName(QStringLiteral("actAcknowledge"));
    m_acknowledge->setToolTip(tr("Stops telling the group chat about the alarms under way; the alarm still sounds"));
    // The action has this object as parent, so removing it from the menu does not destroy it.
    // Acknowledging is only passed on as a signal; this class keeps no acknowledged state.
    connect(m_acknowledge, &QAction::triggered, this, &AlarmTray::acknowledgeAllRequested);
    // The menu is made up as it opens: the entry is there while an episode
    // is under way, and the menu keeps its four entries otherwise.
    connect(m_menu.get(), &QMenu::aboutToShow, this, &AlarmTray::listAcknowledge);
    // The separator marks where listAcknowledge inserts its entry, so it must come after the three
    // show entries and before Quit.
    m_menu->addSeparator();
    // As closing the main window: whatever waits ends at once.
    QAction *quit = m_menu->addAction(tr("Quit"), this, [] { requestQuit(); });
    quit->setObjectName(QStringLiteral("actQuit"));

    m_icon = new QSystemTrayIcon(this);
    m_icon->setObjectName(QStringLiteral("trayIcon"));
    m_icon->setContextMenu(m_menu.get());
    // Single and double clicks open the main window; the context-menu click is left to the menu
    // set above.
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            showWindow();
    });
    // Clicking a notification counts as looking, through showWindow's markSeen.
    connect(m_icon, &QSystemTrayIcon::messageClicked, this, &AlarmTray::showWindow);
    // Called before the icon shows, so a tray that appears later (showIcon) shows the alarms
    // counted meanwhile rather than a green lamp.
    updateIcon();
    m_icon->show();
}

void AlarmTray::updateIcon()
{
    if (!m_icon)
        return;
    // With two unseen alarms the tip reads "…: alarms since you last looked: 2", then a line with
    // the latest alarm's text.
    QString tip = m_unseenAlarms == 0
        ? tr("%1: no alarm since you last looked").arg(appName())
        : tr("%1: alarms since you last looked: %2\nlatest: %3")
              .arg(appName(), QString::number(m_unseenAlarms), m_lastAlarm);
    // The history and loudspeaker lines are appended independently, so the tooltip can carry both.
    if (m_historyUnavailable)
        tip += QLatin1Char('\n') + tr("The alarm history cannot be written; events go to the system log only");
    if (!m_levelNotRaised.isEmpty())
        tip += QLatin1Char('\n') + m_levelNotRaised;
    m_icon->setIcon(lampIcon(m_unseenAlarms > 0));
    m_icon->setToolTip(tip);
}

void AlarmTray::eventRecorded(const HistoryEvent &event)
{
    // Only alarm events count; other kinds leave the tray as it is.
    if (event.kind != EventKind::Alarm)
        return;
    ++m_unseenAlarms;
    m_lastAlarm = alarmText(event);
    // Once per episode, unless the operator has looked since.
    if (m_icon && !std::exchange(m_alarmNotified[size_t(event.monitor)], true)) {
        const QString title = tr("%1: alarm").arg(appName());
        m_icon->showMessage(title, m_lastAlarm, QSystemTrayIcon::Warning, 15000);
        Q_EMIT notified(title, m_lastAlarm);
    }
    // The count and tooltip change on every alarm, whether it popped or not.
    updateIcon();
}

void AlarmTray::setAcknowledgeable(bool on)
{
    // Turning this on waits for the menu's next opening. Turning it off removes the entry at once,
    // so an open menu stops offering it.
    m_acknowledgeable = on;
    if (!on)
        listAcknowledge();
}

void AlarmTray::listAcknowledge()
{
    if (!m_menu || !m_acknowledge)
        return;
    // The entry goes before the first separator. If there is none, before stays null and
    // insertAction appends it at the end.
    const bool listed = m_menu->actions().contains(m_acknowledge);
    // The entry is added or removed only when its presence must change, so repeated openings never
    // list it twice.
    if (m_acknowledgeable && !listed) {
        const QList<QAction *> actions = m_menu->actions();
        QAction *before = nullptr;
        for (QAction *action : actions) {
            if (action->isSeparator()) {
                before = action;
                break;
            }
        }
        m_menu->insertAction(before, m_acknowledge);
    } else if (!m_acknowledgeable && listed) {
        m_menu->removeAction(m_acknowledge);
    }
}

QString AlarmTray::episodeEndText(const AlarmEpisode &episode)
{
    return tr("%1 %2: the alarm is over after %3 (%4)")
        .arg(episode.end.toString(QStringLiteral("HH:mm:ss")), monitorCaption(episode.monitor),
             durationText(episode.seconds()), episodeSummary(episode));
}

void AlarmTray::blindNoticed(const AlarmEpisode &episode)
{
    // The flag is set before the icon check and is cleared by episodeEnded. The spell's end is
    // therefore told only after its start was.
    m_blindNotified[size_t(episode.monitor)] = true;
    if (!m_icon)
        return;
    const QString title = tr("%1: a monitor cannot see").arg(appName());
    // The first time in the text is now; the second is when the spell started.
    const QString text = tr("%1 %2: cannot see since %3: %4")
                             .arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")),
                                  monitorCaption(episode.monitor),
                                  episode.start.toString(QStringLiteral("HH:mm:ss")), episodeSummary(episode));
    m_icon->showMessage(title, text, QSystemTrayIcon::Warning, 15000);
    Q_EMIT notified(title, text);
}

void AlarmTray::episodeEnded(const AlarmEpisode &episode)
{
    // The desk is on its way out: no notice would be seen.
    if (episode.endCause == EpisodeEnd::DeskClosed)
        return;
    // Returning above leaves every flag as it was when the desk closes.
    if (episode.kind == EpisodeKind::Blind) {
        // A blind spell that ended before blindNoticed pops nothing. The flag is cleared either
        // way.
        if (!std::exchange(m_blindNotified[size_t(episode.monitor)], false) || !m_icon)
            return;
        const QString title = tr("%1: the monitor sees again").arg(appName());
        const QString text = tr("%1 %2: sees again after %3")
                                 .arg(episode.end.toString(QStringLiteral("HH:mm:ss")),
                                      monitorCaption(episode.monitor), durationText(episode.seconds()));
        m_icon->showMessage(title, text, QSystemTrayIcon::Information, 15000);
        Q_EMIT notified(title, text);
        return;
    }
    // Clearing the flag lets the next episode's first alarm pop again, even if the operator has
    // not looked.
    m_alarmNotified[size_t(episode.monitor)] = false;
    if (!m_icon)
        return;
    const QString title = tr("%1: alarm over").arg(appName());
    const QString text = episodeEndText(episode);
    m_icon->showMessage(title, text, QSystemTrayIcon::Information, 15000);
    Q_EMIT notified(title, text);
}

void AlarmTray::levelNotRaised(const QString &why)
{
    // Only the first refusal is kept and told, and nothing here clears it. Later reasons are
    // dropped.
    if (!m_levelNotRaised.isEmpty())
        return;
    m_levelNotRaised = tr("The alarm cannot raise the loudspeakers to full volume: %1").arg(why);
    if (m_icon)
        m_icon->showMessage(appName(), m_levelNotRaised, QSystemTrayIcon::Warning, 15000);
    // The tooltip is updated even when there is no icon; updateIcon then returns at once.
    updateIcon();
}

void AlarmTray::historyUnavailable()
{
    m_historyUnavailable = true;
    updateIcon();
}

void AlarmTray::historyAvailable()
{
    m_historyUnavailable = false;
    updateIcon();
}

void AlarmTray::historyChanged()
{
    // A hidden or never-opened history window is left alone; showHistory refreshes it when it next
    // opens.
    if (m_historyWindow && m_historyWindow->isVisible())
        m_historyWindow->refresh();
}

void AlarmTray::showWindow()
{
    // The main window may already be gone; opening it still counts as looking.
    if (m_window) {
        // showNormal restores a minimised or hidden window before raise and activateWindow bring
        // it forward.
        m_window->showNormal();
        m_window->raise();
        m_window->activateWindow();
    }
    markSeen();
}

void AlarmTray::showHistory()
{
    if (!m_historyWindow) {
        // The window is made on first opening without a parent and is owned by the unique_ptr. Its
        // requests are forwarded: trends open here, acknowledgements go out as a signal.
        m_historyWindow = std::make_unique<HistoryWindow>(m_historyPath);
        connect(m_historyWindow.get(), &HistoryWindow::trendsRequested, this, &AlarmTray::showTrends);
        connect(m_historyWindow.get(), &HistoryWindow::acknowledgeRequested, this,
                &AlarmTray::acknowledgeRequested);
    } else
        m_historyWindow->refresh();
    m_historyWindow->show();
    m_historyWindow->raise();
    m_historyWindow->activateWindow();
    markSeen();
}

void AlarmTray::showTrends()
{
    if (!m_trendWindow) {
        m_trendWindow = std::make_unique<TrendWindow>(mydm ? mydm->SQLConn : nullptr);
        m_trendWindow->setHistoryPath(m_historyPath);
        // Sensors are loaded once, at creation; later openings only refresh.
        m_trendWindow->loadSensors();
    }
    m_trendWindow->refresh();
    m_trendWindow->show();
    m_trendWindow->raise();
    m_trendWindow->activateWindow();
    markSeen();
}

void AlarmTray::markSeen()
{
    // With no unseen alarm there is nothing to reset: the flags are set only alongside a count
    // above zero.
    if (m_unseenAlarms == 0)
        return;
    m_unseenAlarms = 0;
    m_lastAlarm.clear();
    // Every monitor's next alarm pops again, even within the same episode.
    m_alarmNotified.fill(false);
    updateIcon();
}

bool AlarmTray::eventFilter(QObject *watched, QEvent *event)
{
    // Only activation of the main window counts. The base filter returns false, so the event
    // always passes on.
    if (watched == m_window && event->type() == QEvent::WindowActivate)
        markSeen();
    return QObject::eventFilter(watched, event);
}

} // namespace hvi
