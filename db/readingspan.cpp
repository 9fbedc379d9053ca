#include "readingspan.h"

#include "dbworker.h"
#include "sqlobjects.h"
#include "trendqueries.h"

#include <QSqlQuery>

#include <memory>

namespace hvi {

ReadingSpan readReadingSpan(TSQLConnection &connection, qint64 sensor, const QTimeZone &zone)
{
    // Owned with the call: a call given up on may still write it later.
    const auto first = std::make_shared<QVariant>();
    connection.open();
    connection.run([first, sensor](DbSession &session) {
        session.select(sql::SensorFirstTime, {sensor}, [first](const QSqlQuery &row) { *first = row.value(0); });
    });
    ReadingSpan span;
    span.known = first->isValid() && !first->isNull();
    if (span.known)
        span.firstMs = readTime(*first, zone);
    return span;
}

} // namespace hvi
