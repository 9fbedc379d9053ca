/*
 * Turns each tick's counts into samples worth keeping and reads them back from the history file
 * for a time range. CountSampler::offer keeps the last kept sample for each quantity and decides
 * from it whether a new value is stored. readCountSamples opens a read-only connection of its own
 * and returns the value in force before the range followed by the samples within it, oldest first.
 * countQuantityName gives the text that stored rows and the query both use to match a quantity.
 */
#include "countsamples.h"

#include <QAtomicInteger>
#include <QCoreApplication>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

namespace hvi {

QString countQuantityName(CountQuantity quantity)
{
    switch (quantity) {
    case CountQuantity::Processes:
        return QStringLiteral("processes");
    case CountQuantity::Sessions:
        return QStringLiteral("sessions");
    case CountQuantity::PendingChecks:
        break;
    }
    // PendingChecks leaves the switch and lands here, as would any value outside the three
    // enumerators.
    return QStringLiteral("pending");
}

std::optional<CountSample> CountSampler::offer(CountQuantity quantity, qint64 value, qint64 nowMs)
{
    // One slot per enumerator, indexed by its underlying value.
    std::optional<CountSample> &last = m_last[int(quantity)];
    // Example: value 5 kept at 0 ms; 5 offered at 30000 is skipped, 5 at 60000 is kept, and any
    // nowMs below 0 is kept as a fresh start.
    if (last && last->value == value && nowMs >= last->timeMs && nowMs - last->timeMs < unchangedMs)
        return std::nullopt;
    last = CountSample{nowMs, quantity, value};
    return last;
}

bool readCountSamples(const QString &path, CountQuantity quantity, qint64 fromMs, qint64 toMs,
                      QList<CountSample> *samples, QString *error)
{
    samples->clear();
    if (!QFileInfo(path).isFile())
        return true;
    static QAtomicInteger<int> readers;
    // A distinct connection name per call, so that readers on several threads never share one
    // connection.
    const QString name = QStringLiteral("hvi-counts-reader-%1").arg(readers.fetchAndAddRelaxed(1));
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!db.open()) {
            *error = QCoreApplication::translate("hvi::EventHistory", "The event history '%1' cannot be opened: %2")
                         .arg(path, db.lastError().text());
        } else if (!db.tables().contains(QStringLiteral("counts"))) {
            // A history without the counts table yet holds no samples; this is not an error.
            ok = true;
        } else {
            // The value in force at fromMs, then the range.
            QSqlQuery q(db);
            q.prepare(QStringLiteral("SELECT time_ms, value FROM (SELECT time_ms, value, id FROM counts "
                                     "WHERE quantity = ? AND time_ms < ? ORDER BY time_ms DESC, id DESC LIMIT 1) "
                                     "UNION ALL SELECT time_ms, value FROM (SELECT time_ms, value, id FROM counts "
                                     "WHERE quantity = ? AND time_ms >= ? AND time_ms < ? ORDER BY time_ms, id)"));
            for (const QVariant &value : {QVariant(countQuantityName(quantity)), QVariant(fromMs),
                                          QVariant(countQuantityName(quantity)), QVariant(fromMs), QVariant(toMs)})
                q.addBindValue(value);
            ok = q.exec();
            while (ok && q.next())
                samples->append(CountSample{q.value(0).toLongLong(), quantity, q.value(1).toLongLong()});
            // UNION ALL promises no row order, so the rows are sorted by time; the stable sort
            // keeps rows of equal time in the order the query gave them.
            std::stable_sort(samples->begin(), samples->end(),
                             [](const CountSample &a, const CountSample &b) { return a.timeMs < b.timeMs; });
            if (!ok)
                *error = QCoreApplication::translate("hvi::EventHistory", "The event history '%1' cannot be opened: %2")
                             .arg(path, q.lastError().text());
        }
        db.close();
    }
    // Runs after the block, once no QSqlDatabase handle for this name remains.
    QSqlDatabase::removeDatabase(name);
    return ok;
}

} // namespace hvi
