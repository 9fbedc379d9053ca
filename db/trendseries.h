#pragma once
// A quantity over a time range (a sensor's temperature or humidity, a count),
// reduced while it is read to one column per pixel of the plot: a 30-day plot
// of a reading a minute is 43,200 readings for a plot some 1,000 pixels wide,
// so the window never holds more than the plot shows. A column keeps the
// extremes (the plot draws a vertical stroke between them), its first and
// last value (the line goes on from one column to the next), the readings
// judged out of tolerance with their own extremes (drawn red), and the
// tolerance band's edges where its readings define them.
//
// The band: the lab's deviation columns hold 0 within tolerance and, outside
// it, the signed excess beyond the tolerance (a row is red exactly when its
// deviation is not 0). So a reading out of tolerance gives the edge it
// crossed as value minus deviation: the upper edge when the deviation is
// positive, the lower when negative. Readings within tolerance say only that
// the value lay inside; the band is therefore known from the first reading
// that crossed an edge on, and not drawn where no reading has defined it.

#include <QList>
#include <QtGlobal>

#include <limits>

namespace hvi {

// One reading of one quantity. Times are milliseconds since the epoch (UTC).
struct TrendSample
{
    qint64 ms = 0;
    double value = 0.0;
    bool valueNull = false;
    // The eligibility column: 1 within tolerance, 0 outside, -1 NULL or none.
    int eligible = -1;
    double deviation = 0.0;
    bool deviationNull = true;

    // Out of tolerance: eligibility 0; where the table gives no eligibility,
    // a deviation other than 0 (the list's red rule).
    [[nodiscard]] bool outOfTolerance() const
    {
        if (eligible >= 0)
            return eligible == 0;
        return !deviationNull && deviation != 0.0;
    }
};

struct TrendColumn
{
    static constexpr double none = std::numeric_limits<double>::quiet_NaN();

    int count = 0;     // readings with a value
    int nullCount = 0; // readings whose value is NULL
    double min = none;
    double max = none;
    double first = none;
    double last = none;
    qint64 firstMs = 0;
    qint64 lastMs = 0;
    int outCount = 0; // readings out of tolerance (with a value)
    double outMin = none;
    double outMax = none;
    // The band's edges as the column's latest reading that crossed one gave
    // them (NaN: not defined here).
    double upper = none;
    double lower = none;

    [[nodiscard]] bool empty() const { return count == 0; }
};

// Reduces samples of [fromMs, toMs) to columns of equal width. Samples come
// in any order; those outside the range are left out.
class TrendReducer
{
public:
    static constexpr int maxColumns = 65536;

    TrendReducer() = default;
    TrendReducer(qint64 fromMs, qint64 toMs, int columns);

    void add(const TrendSample &sample);

    [[nodiscard]] qint64 fromMs() const { return m_from; }
    [[nodiscard]] qint64 toMs() const { return m_to; }
    // The column of a time, or -1 outside the range.
    [[nodiscard]] int columnOf(qint64 ms) const;
    // The first millisecond of column c.
    [[nodiscard]] qint64 columnStart(int c) const;
    [[nodiscard]] const QList<TrendColumn> &columns() const { return m_columns; }
    // Readings taken in (values and NULLs).
    [[nodiscard]] qint64 samples() const { return m_samples; }

private:
    qint64 m_from = 0;
    qint64 m_to = 0;
    QList<TrendColumn> m_columns;
    qint64 m_samples = 0;
};

// The band edges carried across the columns: an edge holds from the column
// whose reading defined it until another defines it anew. Columns before the
// first definition stay NaN (no band drawn there).
struct TrendBand
{
    QList<double> upper;
    QList<double> lower;
};
[[nodiscard]] TrendBand carriedBand(const QList<TrendColumn> &columns);

} // namespace hvi
