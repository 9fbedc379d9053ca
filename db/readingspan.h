#pragma once
// Where a sensor's readings begin: what a report checks before it reads a
// range, so that a sensor the table does not have is named rather than
// reported empty, and a range meant as "everything" starts at the first
// reading instead of listing empty days back to the calendar's start.

#include <QString>
#include <QTimeZone>

namespace hvi {

class TSQLConnection;

namespace sql {

// The earliest time of one sensor: an index on (N_SENSORID, D_TIME) answers
// it from its first entry.
inline const QString SensorFirstTime
    = QStringLiteral("select min(D_TIME) from B_CTN_TEMPERATUREMOISTURE where N_SENSORID = ?");

} // namespace sql

struct ReadingSpan
{
    // The table has a reading of the sensor with a time.
    bool known = false;
    // The first one's time (wall-clock time of zone); -1 when that time
    // cannot be read.
    qint64 firstMs = -1;
};

// Raises what TSQLConnection::run raises.
[[nodiscard]] ReadingSpan readReadingSpan(TSQLConnection &connection, qint64 sensor,
                                          const QTimeZone &zone = QTimeZone::systemTimeZone());

} // namespace hvi
