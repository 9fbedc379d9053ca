// Start-up: the command line first, since most of it needs no display; then
// the window.

#include "application.h"
#include "commandline.h"
#ifdef Q_OS_WIN
#include "windowsconsole.h"
#endif

int main(int argc, char **argv)
{
#ifdef Q_OS_WIN
    hvi::useParentConsole();
#endif
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    if (const std::optional<int> exitCode = hvi::runWithoutWindow(hvi::parseCommandLine(arguments), argc, argv))
        return *exitCode;
    return hvi::runApplication(argc, argv);
}
