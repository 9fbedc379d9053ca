#include "Un_WSDMonitor.h"

#include "errors.h"
#include "formats.h"
#include "sqlobjects.h"
#include "statements.h"

#include <QSet>

#include <cmath>

namespace hvi {

const QString WatchedSensors = QStringLiteral("65910101,65910102,65910103,65910104,65910105,65910106");

namespace {

QString withN(const QString &text, int n)
{
    return QString(text).replace(QLatin1String("%d"), QString::number(n));
}

// Whether an eligibility sum says that at least one reading is within
// tolerance: any number but 0, however large or fractional, so it is never
// squeezed into an integer first. NULL, and a value that is no number at all
// (a damaged row), say that none is known to be, as 0 does; neither raises,
// so one bad row cannot stop the scan before another sensor's alarm.
bool anyWithinTolerance(const QVariant &sum)
{
    if (sum.isNull())
        return false;
    bool ok = false;
    const double value = sum.toDouble(&ok);
    return ok && !std::isnan(value) && value != 0;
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
    } catch (const QuitRequested &) {
        throw;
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
            const bool temperature = anyWithinTolerance(query->fieldByName(QStringLiteral("N_SUMTEMPERA")));
            const bool moisture = anyWithinTolerance(query->fieldByName(QStringLiteral("N_SUMMOIS")));
            if (!temperature || !moisture)
                return false;
        }
        query->next();
    }
    return true;
}

QStringList SensorsOutOfTolerance(TSQLQuery *query, const QString &list)
{
    const QStringList items = list.split(QLatin1Char(','));
    const QSet<QString> watched(items.cbegin(), items.cend());
    QStringList out;
    query->first();
    while (!query->eof()) {
        const QVariant sensor = query->fieldByName(QStringLiteral("N_SENSORID"));
        if (!sensor.isNull() && watched.contains(VarToStrStrict(sensor))) {
            const bool temperature = anyWithinTolerance(query->fieldByName(QStringLiteral("N_SUMTEMPERA")));
            const bool moisture = anyWithinTolerance(query->fieldByName(QStringLiteral("N_SUMMOIS")));
            if ((!temperature || !moisture) && !out.contains(VarToStrStrict(sensor)))
                out.append(VarToStrStrict(sensor));
        }
        query->next();
    }
    return out;
}

bool CheckSensorAlarm(TSQLQuery *query, int n)
{
    if (!OpenQuery(query, AggregationStatement(n)))
        return true;
    return SensorsEligible(query, WatchedSensors);
}

} // namespace hvi
