/*
 * Maps 0..65535 levels onto an element's raw range and back, linearly, rounding to nearest; an
 * empty or inverted range gives min or level 0.
 */
#include "levelmapping.h"

#include <algorithm>

namespace hvi {

namespace {
constexpr qint64 fullLevel = 65535;

// Rounds num / den to the nearest integer; num >= 0, den > 0.
qint64 roundedQuotient(qint64 num, qint64 den)
{
    return (num + den / 2) / den;
}
} // namespace

long levelToRaw(quint16 level, long min, long max)
{
    if (max <= min)
        return min;
    const qint64 range = qint64(max) - min;
    // Example: level 65535 on range 0..100 gives (6553500 + 32767) / 65535 = 100.
    return long(min + roundedQuotient(qint64(level) * range, fullLevel));
}

quint16 rawToLevel(long raw, long min, long max)
{
    if (max <= min)
        return 0;
    const qint64 range = qint64(max) - min;
    const qint64 offset = qint64(std::clamp(raw, min, max)) - min;
    return quint16(roundedQuotient(offset * fullLevel, range));
}

} // namespace hvi
