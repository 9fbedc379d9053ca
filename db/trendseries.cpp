/*
 * Builds equal-width time columns from samples and carries band edges across them. A TrendReducer
 * is built once per range and column count, add files each sample into the column that columnOf
 * picks, and carriedBand later turns per-column edges into continuous lines.
 */
#include "trendseries.h"

#include <algorithm>
#include <cmath>

namespace hvi {

// The end is pushed to at least fromMs + 1, so the span that columnOf and columnStart divide by is
// never zero; the column count is held to 1..maxColumns.
TrendReducer::TrendReducer(qint64 fromMs, qint64 toMs, int columns)
    : m_from(fromMs), m_to(std::max(toMs, fromMs + 1)), m_columns(std::clamp(columns, 1, maxColumns))
{
}

int TrendReducer::columnOf(qint64 ms) const
{
    if (ms < m_from || ms >= m_to)
        return -1;
    // Columns are at most 65,536 and a plot's range is years at most, so the
    // product stays far inside 64 bits.
    const qint64 c = (ms - m_from) * m_columns.size() / (m_to - m_from);
    return int(std::min<qint64>(c, m_columns.size() - 1));
}

// With from 0, to 1000 and 3 columns, column 1 starts at (1000 + 2) / 3 = 334, and columnOf gives
// 999 / 1000 = 0 for 333 but 1002 / 1000 = 1 for 334, so the two agree.
qint64 TrendReducer::columnStart(int c) const
{
    // The smallest time whose column is c: ceil(span * c / columns).
    const qint64 n = m_columns.size();
    return m_from + ((m_to - m_from) * c + n - 1) / n;
}

void TrendReducer::add(const TrendSample &sample)
{
    const int c = columnOf(sample.ms);
    if (c < 0)
        return;
    ++m_samples;
    TrendColumn &col = m_columns[c];
    if (sample.valueNull || !std::isfinite(sample.value)) {
        ++col.nullCount;
        return;
    }
    const double v = sample.value;
    if (col.count == 0) {
        col.min = col.max = col.first = col.last = v;
        col.firstMs = col.lastMs = sample.ms;
    } else {
        col.min = std::min(col.min, v);
        col.max = std::max(col.max, v);
        // Samples may arrive in any order, so first and last follow sample times. On equal times
        // first keeps the earlier-added value and last takes the later one.
        if (sample.ms < col.firstMs) {
            col.firstMs = sample.ms;
            col.first = v;
        }
        if (sample.ms >= col.lastMs) {
            col.lastMs = sample.ms;
            col.last = v;
        }
    }
    ++col.count;
    if (sample.outOfTolerance()) {
        col.outMin = col.outCount == 0 ? v : std::min(col.outMin, v);
        col.outMax = col.outCount == 0 ? v : std::max(col.outMax, v);
        ++col.outCount;
    }
    if (!sample.deviationNull && sample.deviation != 0.0 && std::isfinite(sample.deviation)) {
        // Value 23.0 with deviation 1.0 gives an upper edge of 22.0; the column keeps the edge
        // from the last such sample added.
        const double edge = v - sample.deviation;
        (sample.deviation > 0 ? col.upper : col.lower) = edge;
    }
}

TrendBand carriedBand(const QList<TrendColumn> &columns)
{
    TrendBand band;
    band.upper.reserve(columns.size());
    band.lower.reserve(columns.size());
    double upper = TrendColumn::none;
    double lower = TrendColumn::none;
    for (const TrendColumn &c : columns) {
        if (!std::isnan(c.upper))
            upper = c.upper;
        if (!std::isnan(c.lower))
            lower = c.lower;
        band.upper.append(upper);
        band.lower.append(lower);
    }
    return band;
}

} // namespace hvi
