#pragma once
// The conditioning record as a PDF (QPdfWriter): per sensor a page with the
// plots of its temperature and humidity over the range, then its days and
// stretches out of tolerance. Needs a QApplication (the plots are widgets
// drawn into the page); the offscreen platform will do.

#include "conditioningreport.h"
#include "trendqueries.h"

#include <QList>
#include <QString>
#include <QTimeZone>

class QIODevice;

namespace hvi {

class TSQLConnection;

struct SensorReportPage
{
    SensorRecord record;
    SensorTrend trend;
};

// Reads each sensor's record and its plot's columns over [fromMs, toMs).
// Raises what TSQLConnection::run raises.
[[nodiscard]] QList<SensorReportPage> readReportPages(TSQLConnection &connection, const QList<qint64> &sensors,
                                                      qint64 fromMs, qint64 toMs, const QTimeZone &zone);

// Writes the pages to device (open for writing). Returns an empty text, or
// why it failed.
[[nodiscard]] QString writeConditioningPdf(QIODevice *device, const QList<SensorReportPage> &pages, qint64 fromMs,
                                           qint64 toMs, const QTimeZone &zone);

// The same to path: a file whole or not at all, a FIFO or a device as it
// is, never a folder (outputfile.h).
[[nodiscard]] QString writeConditioningPdf(const QString &path, const QList<SensorReportPage> &pages, qint64 fromMs,
                                           qint64 toMs, const QTimeZone &zone);

} // namespace hvi
