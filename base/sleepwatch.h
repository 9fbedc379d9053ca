#pragma once
// Notices that the machine slept: a desk asleep watched nothing for that
// long, which the history must say (a lid closed, a user's choice, a power
// setting that won over the sleep guard).
//
// It compares two of the system's clocks every few seconds: one that stops
// while the machine sleeps and one that goes on. Only a sleep parts them.
// The wall clock is not used: a clock set forward by hand or by NTP would
// read as a sleep, and one set back would hide one.

#include <QObject>
#include <QTimer>

#include <functional>

namespace hvi {

struct SleepClocks
{
    // Milliseconds that stop while the machine sleeps (Linux CLOCK_MONOTONIC,
    // Windows QueryUnbiasedInterruptTime).
    std::function<qint64()> awake;
    // Milliseconds that go on through a sleep (Linux CLOCK_BOOTTIME, Windows
    // GetTickCount64).
    std::function<qint64()> elapsed;
};

// The system's pair.
[[nodiscard]] SleepClocks systemSleepClocks();

class SleepWatch : public QObject
{
    Q_OBJECT
public:
    // How often the clocks are compared.
    static constexpr int intervalMs = 5000;
    // A shorter gap between them is not counted as a sleep.
    static constexpr qint64 minimumMs = 5000;

    explicit SleepWatch(SleepClocks clocks = systemSleepClocks(), QObject *parent = nullptr);

    // Compares the clocks now (the timer does it every intervalMs).
    void check();

Q_SIGNALS:
    // The machine slept for about ms since the previous check; it is awake now.
    void slept(qint64 ms);

private:
    SleepClocks m_clocks;
    qint64 m_gap = 0; // elapsed - awake at the previous check
    QTimer m_timer;
};

} // namespace hvi
