#include "vcltimer.h"

#include "errors.h"

namespace hvi {

VclTimer::VclTimer(QObject *parent) : QObject(parent)
{
    m_timer.setTimerType(Qt::CoarseTimer);
    // QTimer does not queue missed ticks: a tick that falls due while the
    // thread is busy is delivered once, as the monitors expect.
    connect(&m_timer, &QTimer::timeout, this, &VclTimer::timeout);
}

void VclTimer::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    update();
}

void VclTimer::setInterval(quint32 milliseconds)
{
    if (milliseconds == m_interval)
        return;
    if (milliseconds > maxInterval)
        throw ResourceError(QStringLiteral("Not enough timers available"));
    m_interval = milliseconds;
    update();
}

void VclTimer::update()
{
    m_timer.stop();
    if (!m_enabled || m_interval == 0)
        return;
    m_timer.start(int(m_interval));
    if (!m_timer.isActive())
        throw ResourceError(QStringLiteral("Not enough timers available"));
}

} // namespace hvi
