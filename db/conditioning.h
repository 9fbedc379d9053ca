#pragma once
// The conditioning record: what a lab shows its auditors about a sensor's
// air, per day of the desk's local time: the lowest, highest and mean
// temperature and humidity, the share of readings within tolerance, and
// every stretch out of tolerance with its start, end and extreme.
//
// Days are local calendar days of the given zone, so a day may have 23 or 25
// hours where daylight saving changes; a reading at exactly midnight belongs
// to the day it starts. A day without readings is listed, empty. A NULL value
// counts for nothing but the readings' number; a NULL eligibility is judged
// by the deviation as the list's red rule does (TrendSample::outOfTolerance).
// A stretch out of tolerance runs from its first reading out to its last
// one before a reading within; it belongs to the day it starts on.

#include "trendseries.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QTimeZone>

namespace hvi {

// One reading of one sensor: both quantities.
struct ConditioningReading
{
    qint64 ms = 0;
    TrendSample temperature;
    TrendSample moisture;
    // D_TIME could not be read as a time: counted, never placed in a day.
    bool untimed = false;
};

struct QuantityDay
{
    int readings = 0;  // with a value
    int nulls = 0;     // whose value is NULL
    int judged = 0;    // with an eligibility (or a deviation that judges)
    int inTolerance = 0;
    double min = TrendColumn::none;
    double max = TrendColumn::none;
    double mean = TrendColumn::none;
    // inTolerance / judged; NaN where nothing was judged.
    [[nodiscard]] double shareInTolerance() const;
};

struct OutOfTolerance
{
    qint64 startMs = 0;
    qint64 endMs = 0;
    // The value farthest out: that of the largest deviation; where no
    // reading of the stretch has a deviation, the highest value. NaN when
    // every value was NULL.
    double extreme = TrendColumn::none;
    int readings = 0;
};

struct ConditioningDay
{
    QDate date;
    QuantityDay temperature;
    QuantityDay moisture;
    QList<OutOfTolerance> temperatureOut;
    QList<OutOfTolerance> moistureOut;
};

// A value of the record as text: fixed, with decimals places. A value no
// sensor can report (a million or more either way: a faulty row) in
// scientific notation with as many places, so that it stays one short cell;
// empty for NaN and infinities.
[[nodiscard]] QString recordNumber(double value, int decimals);

// The days from the day of fromMs to the day of toMs - 1 (local to zone),
// from readings in time order; readings outside [fromMs, toMs) are left out.
[[nodiscard]] QList<ConditioningDay> conditioningDays(const QList<ConditioningReading> &readings, qint64 fromMs,
                                                     qint64 toMs, const QTimeZone &zone);

} // namespace hvi
