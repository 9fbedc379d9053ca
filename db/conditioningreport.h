#pragma once
// The conditioning record as a report: each sensor's days (conditioning.h)
// read from the laboratory's table over a range, and written as CSV for a
// spreadsheet. Qt Core only, so that `--report --format csv` needs no
// display; the PDF form draws plots and lives with the widgets.

#include "conditioning.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTimeZone>

namespace hvi {

class TSQLConnection;

namespace sql {

// One sensor's readings in [from, to) in time order: the conditioning
// record follows stretches from one reading to the next. The same filter as
// the trend plots' statement, so the same index serves it.
inline const QString SensorReadings = QStringLiteral(
    "select D_TIME, N_TEMPERATURE, N_TEMPERATUREELIGIBLE, N_TEMPERATURESTDDIF, N_MOISTURE, N_MOISTUREELIGIBLE, "
    "N_MOISTURESTDDIF from B_CTN_TEMPERATUREMOISTURE where N_SENSORID = ? and D_TIME >= ? and D_TIME < ? "
    "order by D_TIME");

} // namespace sql

struct SensorRecord
{
    qint64 sensor = 0;
    QList<ConditioningDay> days;
    qint64 rows = 0;
    // Rows in the range read whose D_TIME is not a time: in no day, counted.
    qint64 untimed = 0;
};

// Reads sensor's readings over [fromMs, toMs) (wall-clock times of zone) in
// time order, and those whose time cannot be read marked untimed. Raises
// what TSQLConnection::run raises.
[[nodiscard]] QList<ConditioningReading> readConditioningReadings(TSQLConnection &connection, qint64 sensor,
                                                                  qint64 fromMs, qint64 toMs, const QTimeZone &zone);

// The record of each sensor over [fromMs, toMs), days local to zone.
[[nodiscard]] QList<SensorRecord> readConditioningRecords(TSQLConnection &connection, const QList<qint64> &sensors,
                                                          qint64 fromMs, qint64 toMs, const QTimeZone &zone);

// The sensors a report covers when none is named: the watched ones.
[[nodiscard]] QList<qint64> watchedSensorList();

// The records as CSV: UTF-8 with a byte-order mark (a spreadsheet on a
// Chinese desk reads it right only with one), CRLF line ends, one row per
// sensor, day and quantity ("day") and one per stretch out of tolerance
// ("out of tolerance"), and per sensor with rows whose time could not be
// read one that counts them ("unreadable time"). Numbers with a point whatever the locale, times in
// zone, empty cells where there is nothing (no readings, nothing judged).
[[nodiscard]] QByteArray conditioningCsv(const QList<SensorRecord> &records, const QTimeZone &zone);

} // namespace hvi
