#include "Un_WSDMonitor.h"

#include "Un_MyDM.h"
#include "formats.h"
#include "sqlobjects.h"
#include "statements.h"

#include <QSet>

namespace hvi {

const QString WatchedSensors = QStringLiteral("65910101,65910102,65910103,65910104,65910105,65910106");

namespace {

QString withN(const QString &text, int n)
{
    return QString(text).replace(QLatin1String("%d"), QString::number(n));
}

// An eligibility sum as an integer. NULL means that none of the readings is
// known to be within tolerance, which is as bad as a sum of 0.
int eligibilitySum(const QVariant &value)
{
    if (value.isNull())
        return 0;
    return scalarValue(value, value.metaType());
}

} // namespace

QString ReadingsStatement(int n)
{
    return withN(sql::ReadingsTemplate, n);
}

QString AggregationStatement(int n)
{
    return withN(sql::AggregationTemplate, n);
}

void SetReadingsQuery(TSQLQuery *query, int n)
{
    query->setSql(ReadingsStatement(n));
}

bool OpenQuery(TSQLQuery *query, const QString &sql)
{
    if (query->isOpen())
        query->close();
    query->setSql(sql);
    try {
        query->open();
        return true;
    } catch (...) {
        return false;
    }
}

bool SensorsEligible(TSQLQuery *query, const QString &list)
{
    // Items, not a substring search: sensor "1" or "6591010" is not watched.
    const QStringList items = list.split(QLatin1Char(','));
    const QSet<QString> watched(items.cbegin(), items.cend());

    query->first();
    while (!query->eof()) {
        const QVariant sensor = query->fieldByName(QStringLiteral("N_SENSORID"));
        // A reading without a sensor belongs to no watched sensor; failing on it
        // would let an undefined row order decide whether an alarm sounds.
        if (!sensor.isNull() && watched.contains(VarToStrStrict(sensor))) {
            const int temperature = eligibilitySum(query->fieldByName(QStringLiteral("N_SUMTEMPERA")));
            const int moisture = eligibilitySum(query->fieldByName(QStringLiteral("N_SUMMOIS")));
            if (temperature == 0 || moisture == 0)
                return false;
        }
        query->next();
    }
    return true;
}

bool CheckSensorAlarm(TSQLQuery *query, int n)
{
    if (!OpenQuery(query, AggregationStatement(n)))
        return true;
    return SensorsEligible(query, WatchedSensors);
}

} // namespace hvi
