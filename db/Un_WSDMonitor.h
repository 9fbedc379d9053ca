#pragma once
// The database's half of the temperature and humidity monitor (statements, watched-sensor test); the window's
// half, the list refresh and its alarm, is ui/wsdmonitor.h: split so that the data layer knows no widget.
//
// The sensor reading statements and the watched-sensor alarm test of the
// temperature and humidity monitor. The functions work on a statement object
// of the data module that the caller lends; they keep no state of their own.

#include <QString>

namespace hvi {

class TSQLQuery;

// The six sensors whose readings can sound the alarm, comma-separated.
extern const QString WatchedSensors;

// The latest n readings of every sensor, ten columns, sorted by sensor.
[[nodiscard]] QString ReadingsStatement(int n);
// Per sensor over its latest n readings: N_SENSORID, N_MAXID (twice: greatest
// N_ID and latest D_TIME), N_SUMTEMPERA and N_SUMMOIS, in no defined order.
[[nodiscard]] QString AggregationStatement(int n);

// Puts the readings statement for n into query, which closes it; opens nothing.
void SetReadingsQuery(TSQLQuery *query, int n);

// True when no watched sensor calls for the alarm, also when the aggregation
// cannot be opened. False when a watched sensor has no reading within
// tolerance for temperature, or none for humidity, among its latest n.
// A fetch failure during the scan is raised to the caller.
[[nodiscard]] bool CheckSensorAlarm(TSQLQuery *query, int n);

// Replaces the statement of query with sql and opens it; false when the open
// failed (the failure is discarded).
[[nodiscard]] bool OpenQuery(TSQLQuery *query, const QString &sql);

// Scans the open aggregation result from its first row; false at the first
// sensor that is an item of list (comma-separated, compared exactly) and whose
// temperature or humidity sum is 0, NULL or no number at all. Any other sum,
// however large or fractional, passes. Rows without a sensor are passed over.
// Raises DatabaseError when a row cannot be fetched.
[[nodiscard]] bool SensorsEligible(TSQLQuery *query, const QString &list);

// The sensors of list that SensorsEligible fails at, in the result's order:
// every one, not only the first. Raises DatabaseError as SensorsEligible.
[[nodiscard]] QStringList SensorsOutOfTolerance(TSQLQuery *query, const QString &list);

} // namespace hvi
