#include "Un_WSDMonitor.h"

#include "Un_MyDM.h"
#include "app/formats.h"
#include "sqlobjects.h"

#include <QSet>

namespace hvi {

const QString WatchedSensors = QStringLiteral("65910101,65910102,65910103,65910104,65910105,65910106");

namespace {

// Both texts are sent exactly as the laboratory's server has always received
// them (blanks included); %d stands for N.
const QString readingsTemplate = QStringLiteral(
    "select *  from  ( select  N_ID,D_TIME,N_TEMPERATURE,N_TEMPERATUREELIGIBLE,N_TEMPERATURESTDDIF,  N_MOISTURE,N_MOISTUREELIGIBLE,N_MOISTURESTDDIF,N_SENSORID,  row_number() over(partition by N_SENSORID order by N_ID desc)  myid  from B_CTN_TEMPERATUREMOISTURE  )  where myid<=%d order by N_SENSORID ");
const QString aggregationTemplate = QStringLiteral(
    "SELECT N_SENSORID, Max(N_ID) N_MAXID, Max(D_TIME) N_MAXID, SUM(N_TEMPERATUREELIGIBLE) N_SUMTEMPERA, SUM(N_MOISTUREELIGIBLE) N_SUMMOIS  FROM (SELECT * FROM  (SELECT N_ID,D_TIME,N_TEMPERATUREELIGIBLE,N_MOISTUREELIGIBLE,N_SENSORID, ROW_NUMBER() OVER(PARTITION BY N_SENSORID ORDER BY N_ID DESC) MYID  FROM B_CTN_TEMPERATUREMOISTURE) WHERE MYID<=%d ORDER BY N_SENSORID)  GROUP BY N_SENSORID ");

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
    return withN(readingsTemplate, n);
}

QString AggregationStatement(int n)
{
    return withN(aggregationTemplate, n);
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
