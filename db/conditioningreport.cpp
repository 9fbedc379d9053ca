/*
 * Reads a sensor's readings over a range through the connection, builds per-day conditioning
 * records from them, and writes those records as CSV. readConditioningRecords calls
 * readConditioningReadings once per sensor, takes the untimed readings out and counts them, and
 * hands the rest to conditioningDays. conditioningCsv flattens each record into a row per day and
 * quantity, a row per stretch out of tolerance, and an untimed count row. watchedSensorList turns
 * WatchedSensors into ids for a report that names no sensor.
 */
#include "conditioningreport.h"

#include "Un_WSDMonitor.h"
#include "dbworker.h"
#include "sqlobjects.h"
#include "trendqueries.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSqlQuery>

#include <cmath>

namespace hvi {

namespace {

// Same text as recordNumber: fixed-point below a million, scientific beyond, and empty for NaN or
// infinities, so a day with no readings or nothing judged leaves empty cells.
QString number(double value, int decimals)
{
    return recordNumber(value, decimals);
}

// A cell quoted where it must be (a separator, a quote or a line end in it).
QString cell(const QString &text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n'))
        && !text.contains(QLatin1Char('\r')))
        return text;
    // Inner quotes are doubled before the whole cell is wrapped: 5"x comes out as "5""x".
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace

QList<ConditioningReading> readConditioningReadings(TSQLConnection &connection, qint64 sensor, qint64 fromMs,
                                                    qint64 toMs, const QTimeZone &zone)
{
    connection.open();
    return connection.runInto<QList<ConditioningReading>>(
        [sensor, fromMs, toMs, zone](DbSession &session, QList<ConditioningReading> &readings,
                                     const std::atomic<bool> &givenUp) {
            // As for the plots: the end bound as the next whole second; what
            // lies past the range is left out below.
            const QVariantList values{sensor, boundTime(session.driver(), fromMs, zone),
                                      boundTime(session.driver(), toMs + 999, zone)};
            session.select(
                sql::SensorReadings, values,
                [&readings, fromMs, toMs, &zone](const QSqlQuery &row) {
                    const qint64 ms = readTime(row.value(0), zone);
                    if (ms == -1) { // kept to be counted
                        readings.append(ConditioningReading{ms, {}, {}, true});
                        return;
                    }
                    // The statement's end bound is toMs + 999, so rows up to almost a second past
                    // toMs can come back; this drops them and keeps the range half-open. With toMs
                    // 10 000, a row at 9 999 is kept and one at 10 000 is not.
                    if (ms < fromMs || ms >= toMs)
                        return;
                    // Columns 1 and 4 are N_TEMPERATURE and N_MOISTURE in SensorReadings, each
                    // followed there by its eligibility and deviation.
                    readings.append(ConditioningReading{ms, sampleOfRow(ms, row, 1), sampleOfRow(ms, row, 4)});
                },
                &givenUp);
        });
}

QList<SensorRecord> readConditioningRecords(TSQLConnection &connection, const QList<qint64> &sensors, qint64 fromMs,
                                            qint64 toMs, const QTimeZone &zone)
{
    QList<SensorRecord> records;
    for (const qint64 sensor : sensors) {
        QList<ConditioningReading> readings = readConditioningReadings(connection, sensor, fromMs, toMs, zone);
        // removeIf returns how many it removed, which becomes the untimed count; only timed
        // readings within the range remain, so rows counts those alone.
        const qint64 untimed = readings.removeIf([](const ConditioningReading &r) { return r.untimed; });
        records.append(SensorRecord{sensor, conditioningDays(readings, fromMs, toMs, zone), readings.size(), untimed});
    }
    return records;
}

QList<qint64> watchedSensorList()
{
    QList<qint64> ids;
    // Items are trimmed first, so spaces after the commas do no harm; an item that is no number
    // becomes 0, as toLongLong gives on failure.
    for (const QString &id : WatchedSensors.split(QLatin1Char(','), Qt::SkipEmptyParts))
        ids.append(id.trimmed().toLongLong());
    return ids;
}

QByteArray conditioningCsv(const QList<SensorRecord> &records, const QTimeZone &zone)
{
    const QStringList header{QCoreApplication::translate("hvi::Report", "sensor"),      QCoreApplication::translate("hvi::Report", "date"),         QCoreApplication::translate("hvi::Report", "quantity"), QCoreApplication::translate("hvi::Report", "row"),
                             QCoreApplication::translate("hvi::Report", "readings"),    QCoreApplication::translate("hvi::Report", "NULL values"),  QCoreApplication::translate("hvi::Report", "min"),      QCoreApplication::translate("hvi::Report", "max"),
                             QCoreApplication::translate("hvi::Report", "mean"),        QCoreApplication::translate("hvi::Report", "in tolerance %"), QCoreApplication::translate("hvi::Report", "start"),  QCoreApplication::translate("hvi::Report", "end"),
                             QCoreApplication::translate("hvi::Report", "extreme")};
    // Stretch starts and ends are shown as wall-clock time in zone, to the second.
    const auto time = [&zone](qint64 ms) {
        return QDateTime::fromMSecsSinceEpoch(ms, zone).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    };
    QStringList lines;
    const auto addLine = [&lines](const QStringList &cells) {
        QStringList quoted;
        for (const QString &c : cells)
            quoted.append(cell(c));
        lines.append(quoted.join(QLatin1Char(',')));
    };
    addLine(header);
    for (const SensorRecord &record : records) {
        for (const ConditioningDay &day : record.days) {
            const QString date = day.date.toString(Qt::ISODate);
            const auto quantity = [&](const QString &name, const QuantityDay &q, const QList<OutOfTolerance> &out) {
                const double share = q.shareInTolerance();
                // The share is turned into a percent only when it is finite, so NaN stays NaN and
                // its cell stays empty. For example, 45 of 60 judged readings within tolerance
                // gives 75.0.
                addLine({QString::number(record.sensor), date, name, QCoreApplication::translate("hvi::Report", "day"), QString::number(q.readings),
                         QString::number(q.nulls), number(q.min, 2), number(q.max, 2), number(q.mean, 2),
                         number(std::isfinite(share) ? share * 100.0 : share, 1), QString(), QString(), QString()});
                // Each stretch row follows the day row of the day the stretch started on, even
                // when the stretch runs past midnight.
                for (const OutOfTolerance &o : out)
                    addLine({QString::number(record.sensor), date, name, QCoreApplication::translate("hvi::Report", "out of tolerance"),
                             QString::number(o.readings), QString(), QString(), QString(), QString(), QString(),
                             time(o.startMs), time(o.endMs), number(o.extreme, 2)});
            };
            quantity(QCoreApplication::translate("hvi::Report", "temperature"), day.temperature, day.temperatureOut);
            quantity(QCoreApplication::translate("hvi::Report", "humidity"), day.moisture, day.moistureOut);
        }
        // The unreadable-time row comes after all of the sensor's days, and only when at least one
        // row's time could not be read.
        if (record.untimed > 0)
            addLine({QString::number(record.sensor), QString(), QString(),
                     QCoreApplication::translate("hvi::Report", "unreadable time"), QString::number(record.untimed),
                     QString(), QString(), QString(), QString(), QString(), QString(), QString(), QString()});
    }
    // The byte-order mark comes first; the lines are joined with CRLF, and a final CRLF ends the
    // last line too.
    return QByteArrayLiteral("\xEF\xBB\xBF") + lines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n";
}

} // namespace hvi
