#pragma once
// The read-only statements of the trend plots, apart from the monitor's own
// (statements.h), which stay as the server has always received them. Each
// reads one sensor over one time range, filtered by N_SENSORID and D_TIME so
// that an index on (N_SENSORID, D_TIME) serves it on Oracle, with bound
// parameters, and runs on the connection's thread with its time-out like
// every call (TSQLConnection::run). The rows are reduced there as they are
// read (trendseries.h): the window's thread receives a plot's columns, never
// a month of readings.
//
// D_TIME holds the lab's local wall-clock time: DATE on Oracle, timestamp on
// PostgreSQL, text such as "2015-03-07 08:05:09.25" in the demo's SQLite. A
// time is bound in the form each compares right with: a date-time where the
// column is a date type, the same text form in SQLite (and on PostgreSQL,
// whose server reads the text as a timestamp), always whole seconds, since
// "08:05:09" sorts before "08:05:09.000" as text.

#include "trendseries.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>
#include <QVariant>

class QSqlQuery;

namespace hvi {

class TSQLConnection;

namespace sql {

// One sensor's readings in [from, to): the seven columns the plot reads.
inline const QString SensorRange = QStringLiteral(
    "select D_TIME, N_TEMPERATURE, N_TEMPERATUREELIGIBLE, N_TEMPERATURESTDDIF, N_MOISTURE, N_MOISTUREELIGIBLE, "
    "N_MOISTURESTDDIF from B_CTN_TEMPERATUREMOISTURE where N_SENSORID = ? and D_TIME >= ? and D_TIME < ?");

// Every sensor with readings, for the sensor chooser. Not filtered by time:
// the index on (N_SENSORID, ...) answers it alone, where a time filter
// would visit every row of the range.
inline const QString Sensors =
    QStringLiteral("select distinct N_SENSORID from B_CTN_TEMPERATUREMOISTURE order by N_SENSORID");

} // namespace sql

// A wall-clock time of zone, bound for driver (floored to the second).
[[nodiscard]] QVariant boundTime(const QString &driver, qint64 ms, const QTimeZone &zone);
// A D_TIME value as the driver delivers it, read as a wall-clock time of
// zone; -1 when it is NULL or no time.
[[nodiscard]] qint64 readTime(const QVariant &value, const QTimeZone &zone);

// One quantity of a row of SensorRange's columns: the value at valueColumn,
// its eligibility and deviation in the two columns after it.
[[nodiscard]] TrendSample sampleOfRow(qint64 ms, const QSqlQuery &row, int valueColumn);

// A sensor's temperature and humidity over a range, reduced to columns.
struct SensorTrend
{
    qint64 sensor = 0;
    TrendReducer temperature;
    TrendReducer moisture;
    // Rows read, and those whose D_TIME was not a time (left out).
    qint64 rows = 0;
    qint64 untimed = 0;
};

// Reads sensor over [fromMs, toMs) into columns. Raises what
// TSQLConnection::run raises.
[[nodiscard]] SensorTrend readSensorTrend(TSQLConnection &connection, qint64 sensor, qint64 fromMs, qint64 toMs,
                                          int columns, const QTimeZone &zone = QTimeZone::systemTimeZone());

// The sensors with readings, ascending (rows without a sensor left out).
[[nodiscard]] QList<qint64> readSensors(TSQLConnection &connection);

} // namespace hvi
