#pragma once
// How late this process's threads get their turn on this machine, measured
// while a test runs: a thread of its own sleeps 5 ms at a time and records
// how far each sleep overran. On an idle machine that is a millisecond or
// two; beside a build, or busy loops, it can be hundreds. A test that bounds
// how long the window's thread may be away, or how soon something happens,
// adds what this measured to the bound it means, instead of assuming an
// idle machine.

#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <thread>

namespace hvi::test {

class SchedulingNoise
{
public:
    SchedulingNoise()
    {
        m_thread = std::thread([this] {
            constexpr qint64 sleepNs = 5'000'000;
            QElapsedTimer clock;
            while (!m_stop.load()) {
                clock.start();
                std::this_thread::sleep_for(std::chrono::nanoseconds(sleepNs));
                const qint64 lateMs = (clock.nsecsElapsed() - sleepNs) / 1'000'000;
                m_longestLateMs = std::max(m_longestLateMs.load(), lateMs);
            }
        });
    }
    ~SchedulingNoise()
    {
        m_stop = true;
        m_thread.join();
    }
    SchedulingNoise(const SchedulingNoise &) = delete;
    SchedulingNoise &operator=(const SchedulingNoise &) = delete;

    // The longest a thread of this process waited for its turn so far.
    [[nodiscard]] qint64 longestLateMs() const { return m_longestLateMs.load(); }
    // Starts measuring afresh.
    void reset() { m_longestLateMs = 0; }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_longestLateMs{0};
    std::thread m_thread;
};

} // namespace hvi::test
