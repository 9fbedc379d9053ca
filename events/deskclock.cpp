/*
 * Supplies the system's wall clock and monotonic clock behind DeskClock's overridable readings,
 * shared through one static instance.
 */
#include "deskclock.h"

#include <QElapsedTimer>

namespace hvi {

QDateTime DeskClock::now() const
{
    return QDateTime::currentDateTime();
}

qint64 DeskClock::monotonicMs() const
{
    QElapsedTimer timer;
    timer.start();
    return timer.msecsSinceReference();
}

const DeskClock &DeskClock::system()
{
    static const DeskClock clock;
    return clock;
}

} // namespace hvi
