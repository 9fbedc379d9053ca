#pragma once
// The sensor reading statements and the watched-sensor alarm test.

#include <QString>

namespace hvi {

class TSQLQuery;

extern const QString WatchedSensors;

// Puts the statement for the latest n readings of every sensor into query.
void SetReadingsQuery(TSQLQuery *query, int n);

// True when no watched sensor calls for the alarm.
[[nodiscard]] bool CheckSensorAlarm(TSQLQuery *query, int n);

[[nodiscard]] bool OpenQuery(TSQLQuery *query, const QString &sql);

[[nodiscard]] bool SensorsEligible(TSQLQuery *query, const QString &list);

} // namespace hvi
