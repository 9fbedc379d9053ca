/*
 * Supplies the two clocks that SleepWatch compares, and the watch itself. Every intervalMs it
 * takes elapsed minus awake, and a growth in that gap of at least minimumMs since the last check
 * is emitted as slept.
 */
#include "sleepwatch.h"

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <time.h>
#endif

#include <utility>

namespace hvi {

namespace {

#ifdef Q_OS_WIN
qint64 awakeMs()
{
    ULONGLONG hundredNs = 0;
    QueryUnbiasedInterruptTime(&hundredNs);
    // The count is in units of 100 ns, 10000 of them to a millisecond.
    return qint64(hundredNs / 10000);
}

qint64 elapsedMs()
{
    return qint64(GetTickCount64());
}
#else
qint64 clockMs(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

qint64 awakeMs()
{
    return clockMs(CLOCK_MONOTONIC);
}

qint64 elapsedMs()
{
    return clockMs(CLOCK_BOOTTIME);
}
#endif

} // namespace

SleepClocks systemSleepClocks()
{
    return {&awakeMs, &elapsedMs};
}

SleepWatch::SleepWatch(SleepClocks clocks, QObject *parent) : QObject(parent), m_clocks(std::move(clocks))
{
    // The gap at construction is the baseline, so sleeps before the watch began are not counted.
    m_gap = m_clocks.elapsed() - m_clocks.awake();
    m_timer.setInterval(intervalMs);
    connect(&m_timer, &QTimer::timeout, this, &SleepWatch::check);
    m_timer.start();
}

void SleepWatch::check()
{
    const qint64 gap = m_clocks.elapsed() - m_clocks.awake();
    // A gap of 1000 followed by 61000 gives asleep = 60000 ms, which is emitted, and 61000 becomes
    // the stored gap.
    const qint64 asleep = gap - std::exchange(m_gap, gap);
    // Without a sleep the gap stays as it was, give or take the clocks' grain.
    if (asleep >= minimumMs)
        Q_EMIT slept(asleep);
}

} // namespace hvi
