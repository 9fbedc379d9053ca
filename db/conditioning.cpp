#include "conditioning.h"

#include <QDateTime>

#include <cmath>
#include <map>

namespace hvi {

double QuantityDay::shareInTolerance() const
{
    return judged == 0 ? TrendColumn::none : double(inTolerance) / double(judged);
}

QString recordNumber(double value, int decimals)
{
    if (!std::isfinite(value))
        return QString();
    return QString::number(value, std::abs(value) < 1e6 ? 'f' : 'e', decimals);
}

namespace {

bool judges(const TrendSample &s)
{
    return s.eligible >= 0 || (!s.deviationNull && std::isfinite(s.deviation));
}

// Collects one quantity's days and stretches.
class QuantityRecord
{
public:
    void add(QuantityDay &day, QList<OutOfTolerance> &dayOut, const TrendSample &s)
    {
        if (s.valueNull || !std::isfinite(s.value)) {
            ++day.nulls;
        } else {
            day.min = day.readings == 0 ? s.value : std::min(day.min, s.value);
            day.max = day.readings == 0 ? s.value : std::max(day.max, s.value);
            // A running mean: a sum of huge values would overflow to
            // infinity, each term divided first stays finite.
            ++day.readings;
            day.mean = day.readings == 1 ? s.value : day.mean + (s.value / day.readings - day.mean / day.readings);
        }
        if (!judges(s))
            return;
        ++day.judged;
        if (!s.outOfTolerance()) {
            ++day.inTolerance;
            m_open = nullptr;
            return;
        }
        if (!m_open) {
            dayOut.append(OutOfTolerance{s.ms, s.ms, TrendColumn::none, 0});
            m_open = &dayOut.last();
            m_openDeviation = TrendColumn::none;
        }
        OutOfTolerance &out = *m_open;
        out.endMs = s.ms;
        ++out.readings;
        if (s.valueNull || !std::isfinite(s.value))
            return;
        const bool hasDeviation = !s.deviationNull && std::isfinite(s.deviation) && s.deviation != 0.0;
        if (hasDeviation) {
            if (std::isnan(m_openDeviation) || std::abs(s.deviation) > std::abs(m_openDeviation)) {
                m_openDeviation = s.deviation;
                out.extreme = s.value;
            }
        } else if (std::isnan(m_openDeviation) && (std::isnan(out.extreme) || s.value > out.extreme)) {
            out.extreme = s.value;
        }
    }

private:
    // The stretch under way, in the list of the day it started on (it stays
    // there across midnight); null while the readings are within.
    OutOfTolerance *m_open = nullptr;
    double m_openDeviation = TrendColumn::none;
};

} // namespace

QList<ConditioningDay> conditioningDays(const QList<ConditioningReading> &readings, qint64 fromMs, qint64 toMs,
                                        const QTimeZone &zone)
{
    QList<ConditioningDay> days;
    if (toMs <= fromMs)
        return days;
    const QDate first = QDateTime::fromMSecsSinceEpoch(fromMs, zone).date();
    const QDate last = QDateTime::fromMSecsSinceEpoch(toMs - 1, zone).date();
    for (QDate d = first; d <= last; d = d.addDays(1))
        days.append(ConditioningDay{d, {}, {}, {}, {}});
    // Every day exists before the first stretch is opened, so the pointers
    // the records keep into the days' lists stay valid.
    days.detach();
    QuantityRecord temperature;
    QuantityRecord moisture;
    for (const ConditioningReading &r : readings) {
        if (r.untimed || r.ms < fromMs || r.ms >= toMs)
            continue;
        const qint64 index = first.daysTo(QDateTime::fromMSecsSinceEpoch(r.ms, zone).date());
        if (index < 0 || index >= days.size())
            continue;
        ConditioningDay &day = days[index];
        temperature.add(day.temperature, day.temperatureOut, r.temperature);
        moisture.add(day.moisture, day.moistureOut, r.moisture);
    }
    return days;
}

} // namespace hvi
