#pragma once
// The two clocks of the desk: the wall clock, which only stamps times (an
// operator or the network may set it back or forward at any moment), and a
// monotonic clock that never jumps, on which lengths are measured. The
// monotonic clock is the system's (Linux: CLOCK_MONOTONIC; Windows: the
// performance counter), the same for every process of one boot, so that a
// length can be worked out from readings two processes took.
//
// Tests give the recorder a clock of their own to move the wall clock
// without moving the other.

#include <QDateTime>

namespace hvi {

class DeskClock
{
public:
    virtual ~DeskClock() = default;
    // The wall clock, in local time.
    [[nodiscard]] virtual QDateTime now() const;
    // Milliseconds on the monotonic clock (since an origin of its own).
    [[nodiscard]] virtual qint64 monotonicMs() const;
    // The system's clocks.
    [[nodiscard]] static const DeskClock &system();
};

} // namespace hvi
