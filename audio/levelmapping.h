#pragma once
// Volume levels are 0..65535 whatever the mixer element's own range is. The
// mapping is linear and rounds to the nearest step, so that 0 is the
// element's minimum and 65535 its maximum, and a level that was read comes
// back as the same level when it is written and read again. With at most
// 65535 steps the element's own value comes back too; with more steps than
// levels (PulseAudio has 65536) a few values cannot be written exactly and
// move by less than one level (PulseAudio's 32768 becomes 32769).

#include <QtGlobal>

namespace hvi {

// The element's raw value for level, within [min, max].
[[nodiscard]] long levelToRaw(quint16 level, long min, long max);
// The level of a raw value; raw is clamped to [min, max] first.
[[nodiscard]] quint16 rawToLevel(long raw, long min, long max);

} // namespace hvi
