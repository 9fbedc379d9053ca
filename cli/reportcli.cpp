/*
 * Turns the --report options into a ReportRequest and writes the conditioning record as CSV.
 * reportRequest checks each option text and fills in defaults. writeCsvReport then builds a fresh
 * data module and bounds a copy of the request against the readings table through
 * boundReportRange. It reads over the long-reads connection and sends the CSV to standard output
 * or to a file. The range is kept in milliseconds since the epoch, with toMs fixed at the moment
 * the request was built.
 */
#include "reportcli.h"

#include "Un_MyDM.h"
#include "commandline.h"
#include "conditioningreport.h"
#include "errors.h"
#include "historycli.h"
#include "outputfile.h"
#include "readingspan.h"
#include "version.h"

#include <QCoreApplication>
#include <QFileDevice>
#include <QTextStream>

#include <algorithm>

namespace hvi {

std::optional<ReportRequest> reportRequest(const QString &since, const QString &sensor, const QString &format,
                                           const QString &output, QString *error, const QDateTime &now)
{
    ReportRequest request;
    // The default period is seven days, 604800 seconds, used when --since is absent.
    qint64 seconds = 7 * 86400;
    if (!since.isEmpty()) {
        const auto period = parsePeriod(since);
        if (!period) {
            *error = QCoreApplication::translate("hvi::ReportCli", "--since '%1': give a period such as 24h or 7d").arg(since);
            return std::nullopt;
        }
        seconds = period->count();
    }
    request.since = since;
    request.toMs = now.toMSecsSinceEpoch();
    // Example: --since 24h gives fromMs = toMs - 86,400,000.
    request.fromMs = request.toMs - seconds * 1000;
    // Days back to the calendar's start help no one and cost gigabytes: a
    // longer period means all there is, and that is ten years at most.
    const qint64 tenYearsBack = now.addYears(-10).toMSecsSinceEpoch();
    // A period past ten years is cut there and flagged as everything; boundReportRange may later
    // move its start forward to the first reading.
    if (request.fromMs < tenYearsBack) {
        request.fromMs = tenYearsBack;
        request.everything = true;
    }
    if (sensor.isEmpty()) {
        request.sensors = watchedSensorList();
    } else {
        bool ok = false;
        const qint64 id = sensor.trimmed().toLongLong(&ok);
        // Anything that is not wholly a number is refused, and so are zero and negative numbers;
        // blanks around the number are trimmed first.
        if (!ok || id <= 0) {
            *error = QCoreApplication::translate("hvi::ReportCli", "--sensor '%1': give a sensor's number").arg(sensor);
            return std::nullopt;
        }
        request.sensors = {id};
        request.sensorNamed = true;
    }
    // An absent format means CSV, and csv and pdf are matched without regard to case.
    if (format.isEmpty() || format.compare(QLatin1String("csv"), Qt::CaseInsensitive) == 0) {
        request.format = ReportRequest::Format::Csv;
    } else if (format.compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0) {
        request.format = ReportRequest::Format::Pdf;
    } else {
        *error = QCoreApplication::translate("hvi::ReportCli", "--format '%1': give csv or pdf").arg(format);
        return std::nullopt;
    }
    request.output = output;
    // PDF goes only to a file, so it needs --output; CSV may go to the standard output.
    if (request.format == ReportRequest::Format::Pdf && output.isEmpty()) {
        *error = QCoreApplication::translate("hvi::ReportCli", "--format pdf wants --output FILE");
        return std::nullopt;
    }
    if (!output.isEmpty()) {
        // Only a Refused target stops the request at this point; every other kind is accepted.
        const OutputTarget target = outputTarget(output);
        if (target.kind == OutputKind::Refused) {
            *error = QStringLiteral("--output: ") + target.refusal;
            return std::nullopt;
        }
    }
    return request;
}

int boundReportRange(TSQLConnection &connection, ReportRequest &request, QTextStream &err, const QTimeZone &zone)
{
    // The table is consulted only when a sensor was named or the period is everything; otherwise
    // the request stands unchanged.
    if (!request.sensorNamed && !request.everything)
        return 0;
    qint64 first = -1;
    for (const qint64 sensor : std::as_const(request.sensors)) {
        const ReadingSpan span = readReadingSpan(connection, sensor, zone);
        // A named sensor the table does not know stops everything with ExitMisuse, before the long
        // read starts.
        if (request.sensorNamed && !span.known) {
            err << programName() << ": "
                << QCoreApplication::translate("hvi::ReportCli",
                                               "--sensor %1: the readings table has no sensor of that number")
                       .arg(sensor)
                << Qt::endl;
            return ExitMisuse;
        }
        // first keeps the earliest first reading of all the sensors. A span with no first reading
        // (-1) is passed over, and first stays -1 when no sensor has one.
        if (span.firstMs != -1)
            first = first == -1 ? span.firstMs : std::min(first, span.firstMs);
    }
    if (!request.everything)
        return 0;
    const auto time = [&zone](qint64 ms) {
        return QDateTime::fromMSecsSinceEpoch(ms, zone).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    };
    // The start moves only when the first reading lies strictly inside the cut range. A value of
    // -1, or a reading before ten years back or after now, leaves fromMs where it is. Either way
    // err says where the record starts.
    if (first > request.fromMs && first < request.toMs) {
        request.fromMs = first;
        err << QCoreApplication::translate("hvi::ReportCli",
                                           "--since %1 reaches back more than ten years: the record starts at the "
                                           "first reading, %2.")
                   .arg(request.since, time(first))
            << Qt::endl;
    } else {
        err << QCoreApplication::translate("hvi::ReportCli",
                                           "--since %1 reaches back more than ten years: the record starts ten "
                                           "years back, %2.")
                   .arg(request.since, time(request.fromMs))
            << Qt::endl;
    }
    return 0;
}

int writeCsvReport(const ReportRequest &request, QTextStream &out, QTextStream &err)
{
    QByteArray csv;
    try {
        Tmydm dm;
        dm.DataModuleCreate();
        // The bounding works on a copy, so the request passed in keeps its own range; the read
        // uses the bounded one.
        ReportRequest bounded = request;
        // A nonzero code here is ExitMisuse for an unknown sensor, and it is returned as it
        // stands.
        if (const int refused = boundReportRange(*dm.SQLConnReads, bounded, err))
            return refused;
        csv = conditioningCsv(readConditioningRecords(*dm.SQLConnReads, bounded.sensors, bounded.fromMs, bounded.toMs,
                                                      QTimeZone::systemTimeZone()),
                              QTimeZone::systemTimeZone());
    } catch (const Error &e) {
        // Failures of the module set-up, the range check and the read all end here with code 1,
        // before any CSV has been written.
        err << QCoreApplication::translate("hvi::ReportCli", "The readings cannot be read: %1").arg(e.message()) << Qt::endl;
        return 1;
    }
    if (request.output.isEmpty()) {
        // The text stream is flushed before the bytes go straight to its device, so anything
        // written through out earlier stays ahead of the CSV.
        out.flush();
        if (QIODevice *device = out.device()) {
            // A full disk or a closed pipe behind the standard output is a
            // failure too, not a record silently cut short.
            const auto *file = qobject_cast<QFileDevice *>(device);
            // A short write fails, and so does a failed flush of a file device, since that device
            // buffers what was written.
            if (device->write(csv) != csv.size() || (file && !const_cast<QFileDevice *>(file)->flush())) {
                err << QCoreApplication::translate("hvi::ReportCli", "The standard output cannot be written: %1")
                           .arg(device->errorString())
                    << Qt::endl;
                return 1;
            }
        } else if (QString *string = out.string()) {
            string->append(QString::fromUtf8(csv));
        }
        return 0;
    }
    // writeOutput returns an empty text on success and the reason otherwise.
    const QString error = writeOutput(request.output, csv);
    if (!error.isEmpty()) {
        err << error << Qt::endl;
        return 1;
    }
    return 0;
}

} // namespace hvi
