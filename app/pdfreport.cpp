#include "pdfreport.h"

#include "Un_MyDM.h"
#include "application.h"
#include "conditioningpdf.h"
#include "dbworker.h"
#include "errors.h"
#include "translations.h"

#include <QApplication>
#include <QTextStream>

namespace hvi {

int runPdfReport(int &argc, char **argv, const ReportRequest &request)
{
#ifdef Q_OS_LINUX
    // A report is often written from a terminal or a scheduled job.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    QApplication app(argc, argv);
    installTranslations();
    QTextStream err(stderr);
    const QTimeZone zone = QTimeZone::systemTimeZone();
    QList<SensorReportPage> pages;
    ReportRequest bounded = request;
    try {
        Tmydm dm;
        dm.DataModuleCreate();
        if (const int refused = boundReportRange(*dm.SQLConnReads, bounded, err, zone))
            return refused;
        pages = readReportPages(*dm.SQLConnReads, bounded.sensors, bounded.fromMs, bounded.toMs, zone);
    } catch (const Error &e) {
        err << QCoreApplication::translate("hvi::ReportCli", "The readings cannot be read: %1").arg(e.message())
            << Qt::endl;
        // A read given up on may still run in the database's client: the
        // process ends before the application object's teardown.
        if (DbWorker::threadCount() > 0)
            return leaveProcess(1);
        return 1;
    }
    const QString error = writeConditioningPdf(request.output, pages, bounded.fromMs, bounded.toMs, zone);
    if (!error.isEmpty()) {
        err << error << Qt::endl;
        return 1;
    }
    return 0;
}

} // namespace hvi
