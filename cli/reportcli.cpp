#include "reportcli.h"

#include "Un_MyDM.h"
#include "conditioningreport.h"
#include "errors.h"
#include "historycli.h"

#include <QCoreApplication>
#include <QSaveFile>
#include <QTextStream>

namespace hvi {

namespace {

} // namespace

std::optional<ReportRequest> reportRequest(const QString &since, const QString &sensor, const QString &format,
                                           const QString &output, QString *error, const QDateTime &now)
{
    ReportRequest request;
    qint64 seconds = 7 * 86400;
    if (!since.isEmpty()) {
        const auto period = parsePeriod(since);
        if (!period) {
            *error = QCoreApplication::translate("hvi::ReportCli", "--since '%1': give a period such as 24h or 7d").arg(since);
            return std::nullopt;
        }
        seconds = period->count();
    }
    request.toMs = now.toMSecsSinceEpoch();
    request.fromMs = request.toMs - seconds * 1000;
    if (sensor.isEmpty()) {
        request.sensors = watchedSensorList();
    } else {
        bool ok = false;
        const qint64 id = sensor.trimmed().toLongLong(&ok);
        if (!ok || id <= 0) {
            *error = QCoreApplication::translate("hvi::ReportCli", "--sensor '%1': give a sensor's number").arg(sensor);
            return std::nullopt;
        }
        request.sensors = {id};
    }
    if (format.isEmpty() || format.compare(QLatin1String("csv"), Qt::CaseInsensitive) == 0) {
        request.format = ReportRequest::Format::Csv;
    } else if (format.compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0) {
        request.format = ReportRequest::Format::Pdf;
    } else {
        *error = QCoreApplication::translate("hvi::ReportCli", "--format '%1': give csv or pdf").arg(format);
        return std::nullopt;
    }
    request.output = output;
    if (request.format == ReportRequest::Format::Pdf && output.isEmpty()) {
        *error = QCoreApplication::translate("hvi::ReportCli", "--format pdf wants --output FILE");
        return std::nullopt;
    }
    return request;
}

int writeCsvReport(const ReportRequest &request, QTextStream &out, QTextStream &err)
{
    QByteArray csv;
    try {
        Tmydm dm;
        dm.DataModuleCreate();
        csv = conditioningCsv(readConditioningRecords(*dm.SQLConnReads, request.sensors, request.fromMs, request.toMs,
                                                      QTimeZone::systemTimeZone()),
                              QTimeZone::systemTimeZone());
    } catch (const Error &e) {
        err << QCoreApplication::translate("hvi::ReportCli", "The readings cannot be read: %1").arg(e.message()) << Qt::endl;
        return 1;
    }
    if (request.output.isEmpty()) {
        out.flush();
        if (QIODevice *device = out.device()) {
            device->write(csv);
        } else if (QString *string = out.string()) {
            string->append(QString::fromUtf8(csv));
        }
        return 0;
    }
    QSaveFile file(request.output);
    if (!file.open(QIODevice::WriteOnly) || file.write(csv) != csv.size() || !file.commit()) {
        err << QCoreApplication::translate("hvi::ReportCli", "%1 cannot be written: %2").arg(request.output, file.errorString()) << Qt::endl;
        return 1;
    }
    return 0;
}

} // namespace hvi
