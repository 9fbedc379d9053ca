/*
 * Maps times and values to pixels of the plot rectangle and back, picks time-axis ticks at round
 * local times, and builds value axes of round steps. TrendScale keeps the shown range [m_from,
 * m_to), the rectangle, the value axis and the zone. The setters must run before xOf, yOf,
 * columnAt or timeTicks, which read that state. timeTicks asks tickStepSeconds for a step, then
 * walks local days and keeps the ticks inside the range. niceAxis is static; its result goes to
 * setValueAxis, and ValueAxis::ticks and decimals give the labels.
 */
#include "trendscale.h"

#include <QDateTime>

#include <algorithm>
#include <array>
#include <cmath>

namespace hvi {

namespace {

constexpr qint64 daySeconds = 86400;

// The tick steps, shortest first: each divides a day or is whole days.
constexpr std::array<qint64, 18> tickSteps{
    60,    120,   300,   600,   900,    1800,   3600,       2 * 3600,   3 * 3600,
    6 * 3600, 12 * 3600, daySeconds, 2 * daySeconds, 7 * daySeconds, 14 * daySeconds, 28 * daySeconds,
    56 * daySeconds, 364 * daySeconds};

} // namespace

QList<double> ValueAxis::ticks() const
{
    QList<double> out;
    if (!(step > 0) || !(high >= low))
        return out;
    // n is rounded, not floored, so a quotient such as 0.9999 still yields the top tick; low 0,
    // high 1, step 0.2 gives n = 5 and six ticks. A step that is not positive, or an inverted or
    // NaN range, gives an empty list.
    const auto n = qint64(std::llround((high - low) / step));
    for (qint64 i = 0; i <= n; ++i) {
        const double v = low + double(i) * step;
        // Round to the step's decimals so that 0.1 * 3 reads 0.3.
        const double scale = std::pow(10.0, decimals());
        out.append(std::round(v * scale) / scale);
    }
    return out;
}

int ValueAxis::decimals() const
{
    if (!(step > 0))
        return 0;
    // The 1e-9 keeps an exact power of ten from flooring one place too far: step 0.1 gives 1
    // decimal, step 0.05 gives floor(-1.30) = -2 and 2 decimals, and step 5 gives 0.
    return std::max(0, int(-std::floor(std::log10(step) + 1e-9)));
}

TrendScale::TrendScale() : m_zone(QTimeZone::systemTimeZone()) {}

void TrendScale::setTimeRange(qint64 fromMs, qint64 toMs)
{
    m_from = fromMs;
    // The end is held at least one millisecond past the start, so xOf, msAt and tickStepSeconds
    // never divide by zero.
    m_to = std::max(toMs, fromMs + 1);
}

int TrendScale::columns() const
{
    // A 300.7-pixel plot has 300 columns; a plot narrower than one pixel still has one.
    return std::max(1, int(std::floor(m_rect.width())));
}

double TrendScale::xOf(qint64 ms) const
{
    // Linear in time: range 0..3 600 000 ms on a rect with left 50 and width 300 puts 1 800 000 at
    // x 200.
    return m_rect.left() + double(ms - m_from) * m_rect.width() / double(m_to - m_from);
}

qint64 TrendScale::msAt(double x) const
{
    return m_from + qint64(std::llround((x - m_rect.left()) * double(m_to - m_from) / m_rect.width()));
}

double TrendScale::yOf(double value) const
{
    const double span = m_axis.high - m_axis.low;
    if (!(span > 0))
        return m_rect.center().y();
    // Values rise upward: axis 0..10 on a rect with top 0 and height 100 puts 10 at y 0 and 0 at y
    // 100.
    return m_rect.bottom() - (value - m_axis.low) * m_rect.height() / span;
}

double TrendScale::valueAt(double y) const
{
    const double span = m_axis.high - m_axis.low;
    return m_axis.low + (m_rect.bottom() - y) * span / m_rect.height();
}

int TrendScale::columnAt(double x) const
{
    // The right bound uses the whole-pixel column count, so with left 50 and width 300.7, x 349.9
    // is column 299 and x 350.2 gives -1.
    if (x < m_rect.left() || x >= m_rect.left() + columns())
        return -1;
    return std::min(columns() - 1, int(std::floor(x - m_rect.left())));
}

double TrendScale::columnX(int c) const
{
    return m_rect.left() + c;
}

qint64 TrendScale::tickStepSeconds(double minSpacing) const
{
    // The first step at least minSpacing pixels wide wins: 24 hours over 900 pixels is about
    // 0.0104 px/s, so 60 px needs 5760 s and the step is two hours.
    const double pxPerSecond = m_rect.width() * 1000.0 / double(m_to - m_from);
    for (const qint64 step : tickSteps) {
        if (double(step) * pxPerSecond >= minSpacing)
            return step;
    }
    // A range too long even for the longest step still gets it, so its ticks may crowd.
    return tickSteps.back();
}

QList<TimeTick> TrendScale::timeTicks(double minSpacing) const
{
    QList<TimeTick> ticks;
    const qint64 step = tickStepSeconds(minSpacing);
    // Days run from one before the start's local date to one after the end's, so no tick near
    // either end is missed; add drops the ones outside the range.
    const QDate first = QDateTime::fromMSecsSinceEpoch(m_from, m_zone).date().addDays(-1);
    const QDate last = QDateTime::fromMSecsSinceEpoch(m_to, m_zone).date().addDays(1);
    const auto add = [&](const QDateTime &at, bool major, const QString &label) {
        const qint64 ms = at.toMSecsSinceEpoch();
        // Besides the range, add skips any time not later than the last kept tick, so the list
        // stays strictly increasing.
        if (ms < m_from || ms >= m_to || (!ticks.isEmpty() && ticks.back().ms >= ms))
            return;
        ticks.append({ms, xOf(ms), label, major});
    };
    for (QDate day = first; day <= last; day = day.addDays(1)) {
        if (step >= daySeconds) {
            // Whole days counted from a Monday (Julian day 0 is one), so that
            // weeks start on Mondays and other steps do not move with the range.
            if (day.toJulianDay() % (step / daySeconds) != 0)
                continue;
            add(QDateTime(day, QTime(0, 0), m_zone), true, day.toString(QStringLiteral("MM-dd")));
            continue;
        }
        // Steps under a day all divide a day, so s runs over round wall times from midnight; s ==
        // 0 is the day's major tick.
        for (qint64 s = 0; s < daySeconds; s += step) {
            const QTime wall = QTime(0, 0).addSecs(int(s));
            const QDateTime at(day, wall, m_zone);
            // A local time that a daylight-saving change skips comes back
            // moved; it has no tick.
            if (!at.isValid() || at.time() != wall || at.date() != day)
                continue;
            const bool midnight = s == 0;
            add(at, midnight, midnight ? day.toString(QStringLiteral("MM-dd")) : wall.toString(QStringLiteral("HH:mm")));
        }
    }
    return ticks;
}

ValueAxis TrendScale::niceAxis(double low, double high, int maxTicks)
{
    // At least two ticks, so maxTicks - 1 below is never zero; a non-finite end takes the finite
    // one, or 0..1 when neither is finite.
    maxTicks = std::max(maxTicks, 2);
    if (!std::isfinite(low) && !std::isfinite(high)) {
        low = 0.0;
        high = 1.0;
    } else if (!std::isfinite(low)) {
        low = high;
    } else if (!std::isfinite(high)) {
        high = low;
    }
    if (high < low)
        std::swap(low, high);
    double span = high - low;
    if (span == 0.0) {
        // A flat line sits in the middle of a range of its own size's order.
        span = std::max(std::abs(low) * 0.1, 1.0);
        low -= span / 2;
        high += span / 2;
    } else {
        // Otherwise five percent room on each side: 10..20 becomes 9.5..20.5.
        low -= span * 0.05;
        high += span * 0.05;
        span = high - low;
    }
    // raw is the smallest step that fits maxTicks ticks. For 9.5..20.5 with six ticks, raw is 2.2:
    // steps 1 and 2 are too small, and 5 gives 5..25, five ticks, which is returned.
    const double raw = span / double(maxTicks - 1);
    double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    static constexpr std::array<double, 3> mantissas{1.0, 2.0, 5.0};
    for (int round = 0; round < 8; ++round) {
        for (const double m : mantissas) {
            const double step = m * magnitude;
            if (step * (1 + 1e-9) < raw)
                continue;
            ValueAxis axis;
            axis.step = step;
            // The 1e-9 slack keeps an end already on a step from being pushed out by one more step
            // through floating error.
            axis.low = std::floor(low / step + 1e-9) * step;
            axis.high = std::ceil(high / step - 1e-9) * step;
            if (std::llround((axis.high - axis.low) / step) + 1 <= maxTicks)
                return axis;
        }
        // When no mantissa fits, the same three are tried ten times larger.
        magnitude *= 10.0;
    }
    // If eight decades of steps never fit, the padded range is returned as a single step.
    return {low, high, span};
}

} // namespace hvi
