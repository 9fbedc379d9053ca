/*
 * Gives the program's fixed name and its build-time version, joined by one blank.
 */
#include "version.h"

namespace hvi {

QString programName()
{
    return QStringLiteral("hvi-lab-monitor");
}

QString programVersion()
{
    return QStringLiteral(HVI_VERSION);
}

QString versionText()
{
    return programName() + QLatin1Char(' ') + programVersion();
}

} // namespace hvi
