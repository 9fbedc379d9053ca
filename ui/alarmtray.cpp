#include "alarmtray.h"

#include "historywindow.h"
#include "waiting.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>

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

} // namespace

AlarmTray::AlarmTray(QWidget &window, QString historyPath, bool withIcon, QObject *parent)
    : QObject(parent), m_window(&window), m_historyPath(std::move(historyPath))
{
    if (withIcon)
        createIcon();
    window.installEventFilter(this);
}

AlarmTray::~AlarmTray()
{
    if (m_window)
        m_window->removeEventFilter(this);
    delete m_icon;
    m_icon = nullptr;
}

QString AlarmTray::alarmText(const HistoryEvent &e)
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

void AlarmTray::createIcon()
{
    m_menu = std::make_unique<QMenu>();
    m_menu->setObjectName(QStringLiteral("mnuTray"));
    QAction *show = m_menu->addAction(QStringLiteral("显示主窗口"), this, &AlarmTray::showWindow);
    show->setObjectName(QStringLiteral("actShowWindow"));
    QAction *history = m_menu->addAction(QStringLiteral("报警历史"), this, &AlarmTray::showHistory);
    history->setObjectName(QStringLiteral("actShowHistory"));
    m_menu->addSeparator();
    // As closing the main window: whatever waits ends at once.
    QAction *quit = m_menu->addAction(QStringLiteral("退出"), this, [] { requestQuit(); });
    quit->setObjectName(QStringLiteral("actQuit"));

    m_icon = new QSystemTrayIcon(this);
    m_icon->setObjectName(QStringLiteral("trayIcon"));
    m_icon->setContextMenu(m_menu.get());
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            showWindow();
    });
    connect(m_icon, &QSystemTrayIcon::messageClicked, this, &AlarmTray::showWindow);
    updateIcon();
    m_icon->show();
}

void AlarmTray::updateIcon()
{
    if (!m_icon)
        return;
    QString tip = appName;
    if (m_unseenAlarms == 0)
        tip += QStringLiteral("：上次查看后没有报警");
    else
        tip += QStringLiteral("：上次查看后报警 %1 次\n最近：%2").arg(m_unseenAlarms).arg(m_lastAlarm);
    if (m_historyUnavailable)
        tip += QStringLiteral("\n报警历史无法写入，事件只记在系统日志中");
    m_icon->setIcon(lampIcon(m_unseenAlarms > 0));
    m_icon->setToolTip(tip);
}

void AlarmTray::eventRecorded(const HistoryEvent &event)
{
    if (event.kind != EventKind::Alarm)
        return;
    ++m_unseenAlarms;
    m_lastAlarm = alarmText(event);
    if (m_icon) {
        const QString title = appName + QStringLiteral("报警");
        m_icon->showMessage(title, m_lastAlarm, QSystemTrayIcon::Warning, 15000);
        Q_EMIT notified(title, m_lastAlarm);
    }
    updateIcon();
}

void AlarmTray::historyUnavailable()
{
    m_historyUnavailable = true;
    updateIcon();
}

void AlarmTray::historyChanged()
{
    if (m_historyWindow && m_historyWindow->isVisible())
        m_historyWindow->refresh();
}

void AlarmTray::showWindow()
{
    if (m_window) {
        m_window->showNormal();
        m_window->raise();
        m_window->activateWindow();
    }
    markSeen();
}

void AlarmTray::showHistory()
{
    if (!m_historyWindow)
        m_historyWindow = std::make_unique<HistoryWindow>(m_historyPath);
    else
        m_historyWindow->refresh();
    m_historyWindow->show();
    m_historyWindow->raise();
    m_historyWindow->activateWindow();
    markSeen();
}

void AlarmTray::markSeen()
{
    if (m_unseenAlarms == 0)
        return;
    m_unseenAlarms = 0;
    m_lastAlarm.clear();
    updateIcon();
}

bool AlarmTray::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::WindowActivate)
        markSeen();
    return QObject::eventFilter(watched, event);
}

} // namespace hvi
