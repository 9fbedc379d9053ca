#include "Un_WSDMonitor.h"

#include "sqlobjects.h"

namespace hvi {

const QString WatchedSensors = QStringLiteral("65910101,65910102,65910103,65910104,65910105,65910106");

void SetReadingsQuery(TSQLQuery *, int) {}
bool CheckSensorAlarm(TSQLQuery *, int) { return true; }
bool OpenQuery(TSQLQuery *, const QString &) { return false; }
bool SensorsEligible(TSQLQuery *, const QString &) { return true; }

} // namespace hvi
