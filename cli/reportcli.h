#pragma once
// `hvi-lab-monitor --report [--since 7d] [--sensor ID] [--format csv|pdf]
// [--output FILE]`: the conditioning record of the watched sensors (or of
// one) over the last period. CSV needs no display and is done here; the PDF
// draws plots, so start-up hands it to the widgets' side.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>

#include <optional>

class QTextStream;

namespace hvi {

class TSQLConnection;

struct ReportRequest
{
    enum class Format { Csv, Pdf };
    qint64 fromMs = 0;
    qint64 toMs = 0;
    QList<qint64> sensors;
    Format format = Format::Csv;
    // Empty: the standard output (CSV only).
    QString output;
    // The text of --since, for messages.
    QString since;
    // --sensor named the sensor (it must be in the table).
    bool sensorNamed = false;
    // The period reached back more than ten years, read as "all there is":
    // fromMs is ten years back, and moves to the first reading where that
    // is later (boundReportRange).
    bool everything = false;
};

// The request from the texts of --since, --sensor, --format and --output,
// each empty when absent (then: 7 days, the watched sensors, CSV, the
// standard output). Empty, with the reason in *error, for a text that is
// not valid, or a PDF without a file, or an output that is a folder. A
// period of more than ten years starts ten years back (everything).
[[nodiscard]] std::optional<ReportRequest> reportRequest(const QString &since, const QString &sensor,
                                                         const QString &format, const QString &output,
                                                         QString *error,
                                                         const QDateTime &now = QDateTime::currentDateTime());

// Checks request against the table before the long read: a sensor named
// that the table does not have is refused (ExitMisuse, the reason in err);
// a period read as everything starts at the first reading of the sensors
// where that is later than ten years back, and err tells where it starts.
// Returns 0 or ExitMisuse. Raises what TSQLConnection::run raises.
int boundReportRange(TSQLConnection &connection, ReportRequest &request, QTextStream &err,
                     const QTimeZone &zone = QTimeZone::systemTimeZone());

// Reads the records through the data module configured from the settings
// file in force and writes the CSV to request.output (whole or not at all)
// or to out. Returns the exit code: 0, or 1 when the database or the file
// fails (the reason goes to err).
int writeCsvReport(const ReportRequest &request, QTextStream &out, QTextStream &err);

} // namespace hvi
