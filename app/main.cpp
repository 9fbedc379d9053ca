// Start-up: the command line first, since most of it needs no display; then
// the window.

#include "application.h"
#include "commandline.h"

int main(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    if (const std::optional<int> exitCode = hvi::runWithoutWindow(hvi::parseCommandLine(arguments), argc, argv))
        return hvi::leaveProcess(*exitCode);
    return hvi::leaveProcess(hvi::runApplication(argc, argv));
}
