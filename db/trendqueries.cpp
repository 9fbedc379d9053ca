/*
 * Reads sensor trends and the list of sensors on a connection's own thread, through runInto, so
 * that each result is built in storage the call owns. Each trend row's time is turned into epoch
 * milliseconds in the given zone. Its columns 1 to 3 and 4 to 6 become temperature and moisture
 * samples, which go to two TrendReducers over the same range and column count. boundTime and
 * readTime convert between milliseconds and the time values each driver binds and returns.
 */
#include "trendqueries.h"

#include "dbworker.h"
#include "sqlobjects.h"

#include <QSqlQuery>

namespace hvi {

namespace {

// What the table holds in a number column: a number, or NULL.
bool readNumber(const QVariant &value, double *number)
{
    // An invalid or NULL value reads as no number, which sampleOfRow records as a NULL value or
    // deviation.
    if (!value.isValid() || value.isNull())
        return false;
    bool ok = false;
    *number = value.toDouble(&ok);
    return ok;
}

} // namespace

TrendSample sampleOfRow(qint64 ms, const QSqlQuery &row, int valueColumn)
{
    TrendSample s;
    s.ms = ms;
    // The three columns from valueColumn on are the value, its eligibility and its deviation.
    s.valueNull = !readNumber(row.value(valueColumn), &s.value);
    double eligible = 0.0;
    // An unreadable eligibility leaves s.eligible as TrendSample sets it; any nonzero number
    // counts as 1.
    if (readNumber(row.value(valueColumn + 1), &eligible))
        s.eligible = eligible != 0.0 ? 1 : 0;
    s.deviationNull = !readNumber(row.value(valueColumn + 2), &s.deviation);
    return s;
}

QVariant boundTime(const QString &driver, qint64 ms, const QTimeZone &zone)
{
    // Rounds down to the whole second, also before the epoch: for -1500 ms, -1500 % 1000 is -500,
    // (-500 + 1000) % 1000 is 500, giving -2000.
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(ms - ((ms % 1000) + 1000) % 1000, zone);
    if (driver == QLatin1String("QSQLITE") || driver == QLatin1String("QPSQL"))
        return at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // The wall-clock time without a zone: DATE has none.
    return QDateTime(at.date(), at.time());
}

qint64 readTime(const QVariant &value, const QTimeZone &zone)
{
    // -1 stands for no usable time; the caller counts such rows as untimed.
    if (!value.isValid() || value.isNull())
        return -1;
    QDateTime wall;
    if (value.metaType().id() == QMetaType::QDateTime) {
        wall = value.toDateTime();
    } else if (value.metaType().id() == QMetaType::QDate) {
        wall = QDateTime(value.toDate(), QTime(0, 0));
    } else {
        QString text = value.toString().trimmed();
        // "yyyy-MM-dd HH:mm:ss" text gets a 'T' at index 10 so that the ISO parse accepts it.
        if (text.size() > 10 && text.at(10) == QLatin1Char(' '))
            text[10] = QLatin1Char('T');
        wall = QDateTime::fromString(text, Qt::ISODateWithMs);
    }
    if (!wall.isValid())
        return -1;
    // The wall-clock date and time are read as being in zone.
    return QDateTime(wall.date(), wall.time(), zone).toMSecsSinceEpoch();
}

SensorTrend readSensorTrend(TSQLConnection &connection, qint64 sensor, qint64 fromMs, qint64 toMs, int columns,
                            const QTimeZone &zone)
{
    // As a statement object does: the connection knows of its logon.
    connection.open();
    return connection.runInto<SensorTrend>([sensor, fromMs, toMs, columns, zone](
                                               DbSession &session, SensorTrend &trend, const std::atomic<bool> &givenUp) {
        trend.sensor = sensor;
        trend.temperature = TrendReducer(fromMs, toMs, columns);
        trend.moisture = TrendReducer(fromMs, toMs, columns);
        // The end is bound as the next whole second, so that nothing of the
        // range's last second is left out; the reducer drops what lies past it.
        const QVariantList values{sensor, boundTime(session.driver(), fromMs, zone),
                                  boundTime(session.driver(), toMs + 999, zone)};
        // givenUp lets select stop the row loop once the caller has given up on the call.
        session.select(
            sql::SensorRange, values,
            [&trend, &zone](const QSqlQuery &row) {
                ++trend.rows;
                const qint64 ms = readTime(row.value(0), zone);
                if (ms < 0) {
                    ++trend.untimed;
                    return;
                }
                trend.temperature.add(sampleOfRow(ms, row, 1));
                trend.moisture.add(sampleOfRow(ms, row, 4));
            },
            &givenUp);
    });
}

QList<qint64> readSensors(TSQLConnection &connection)
{
    // Logs on first if needed, so a failed logon raises here before the read is posted.
    connection.open();
    return connection.runInto<QList<qint64>>(
        [](DbSession &session, QList<qint64> &sensors, const std::atomic<bool> &givenUp) {
            session.select(
                sql::Sensors, {},
                [&sensors](const QSqlQuery &row) {
                    const QVariant value = row.value(0);
                    bool ok = false;
                    const qint64 id = value.toLongLong(&ok);
                    // NULL or non-numeric ids are skipped rather than read as 0.
                    if (ok && !value.isNull())
                        sensors.append(id);
                },
                &givenUp);
        });
}

} // namespace hvi
