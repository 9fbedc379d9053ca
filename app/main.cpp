// Start-up: the command line first, under an application object without
// widgets, since most of it needs no display; then the window, under one of
// its own. Each speaks the desk's language.

#include "application.h"
#include "commandline.h"
#include "connectionsettings.h"
#include "firststart.h"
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
    hvi::ApplicationOptions options;
    {
        const QCoreApplication app(argc, argv);
        hvi::installTranslations();
        // Qt's own options (-platform, -style ...) are the window's: they
        // stay in argv for its application object.
        exitCode = hvi::runWithoutWindow(
            hvi::parseCommandLine(hvi::withoutToolkitOptions(QCoreApplication::arguments())));
        if (!exitCode)
            options.missingSettings
                = hvi::missingSettingsNotice(hvi::connectionSettingsPath(), hvi::installedDataDir());
    }
    if (exitCode)
        return hvi::leaveProcess(*exitCode);
    return hvi::leaveProcess(hvi::runApplication(argc, argv, options));
}
