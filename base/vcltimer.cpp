#include "vcltimer.h"

#include "errors.h"
#include "quit.h"
#include "waiting.h"

#include <QPointer>

namespace hvi {

namespace {
// Timers holding a tick until the last TickHold ends.
QList<QPointer<VclTimer>> &heldTimers()
{
    static QList<QPointer<VclTimer>> timers;
    return timers;
}
} // namespace

VclTimer::VclTimer(QObject *parent) : QObject(parent)
{
    // Coarse timers may fire up to 5 % early.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &VclTimer::fire);
    static const bool registered = [] {
        TickHold::onRelease([] {
            const QList<QPointer<VclTimer>> held = std::exchange(heldTimers(), {});
            for (const QPointer<VclTimer> &timer : held) {
                if (timer && timer->m_held) {
                    timer->m_held = false;
                    timer->fire();
                }
            }
        });
        return true;
    }();
    Q_UNUSED(registered);
}

void VclTimer::fire()
{
    // One tick at most waits in the queue.
    if (m_queued)
        return;
    m_queued = true;
    const quint64 generation = m_generation;
    QMetaObject::invokeMethod(this, [this, generation] { deliver(generation); }, Qt::QueuedConnection);
}

void VclTimer::deliver(quint64 generation)
{
    m_queued = false;
    // Disabled, set to 0 or restarted since the tick fell due; or the
    // program is quitting.
    if (generation != m_generation || !m_timer.isActive() || quitRequested())
        return;
    if (TickHold::active()) {
        if (!m_held) {
            m_held = true;
            heldTimers().append(this);
        }
        return;
    }
    m_held = false;
    emit timeout();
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
    // A change restarts the countdown: a tick already due is dropped.
    ++m_generation;
    m_held = false;
    if (!m_enabled || m_interval == 0)
        return;
    m_timer.start(int(m_interval));
    if (!m_timer.isActive())
        throw ResourceError(QStringLiteral("Not enough timers available"));
}

} // namespace hvi
