// Start-up: the command line first, under an application object without
// widgets, since most of it needs no display; then the window, under one of
// its own. Each speaks the desk's language.

#include "application.h"
#include "commandline.h"
#include "connectionsettings.h"
#include "dbworker.h"
#include "firststart.h"
#include "pdfreport.h"
#include "translations.h"

#include <QCoreApplication>

#ifdef Q_OS_WIN
#include "windowsconsole.h"
#endif

int main(int argc, char **argv)
{
#ifdef Q_OS_WIN
    hvi::useParentConsole();
#endif
    std::optional<int> exitCode;
    std::optional<hvi::ReportRequest> pdfReport;
    hvi::ApplicationOptions options;
    {
        const QCoreApplication app(argc, argv);
        hvi::installTranslations();
        // Qt's own options (-platform, -style ...) are the window's: they
        // stay in argv for its application object.
        const hvi::CommandLine commandLine
            = hvi::parseCommandLine(hvi::withoutToolkitOptions(QCoreApplication::arguments()));
        exitCode = hvi::runWithoutWindow(commandLine);
        // A read given up on (a report past its time-out) may still run in
        // the database's client: the process ends before the application
        // object's teardown pulls anything from under it.
        if (exitCode && hvi::DbWorker::threadCount() > 0)
            return hvi::leaveProcess(*exitCode);
        // A PDF report draws its plots: runWithoutWindow checked the request.
        if (!exitCode && commandLine.action == hvi::CommandLine::Action::Report) {
            QString error;
            pdfReport = hvi::reportRequest(commandLine.since, commandLine.sensor, commandLine.format,
                                           commandLine.output, &error);
        } else if (!exitCode)
            options.missingSettings
                = hvi::missingSettingsNotice(hvi::connectionSettingsPath(), hvi::installedDataDir());
    }
    if (exitCode)
        return hvi::leaveProcess(*exitCode);
    if (pdfReport)
        return hvi::leaveProcess(hvi::runPdfReport(argc, argv, *pdfReport));
    return hvi::leaveProcess(hvi::runApplication(argc, argv, options));
}
