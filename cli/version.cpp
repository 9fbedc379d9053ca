#include "version.h"

namespace hvi {

QString programName()
{
    return QStringLiteral("hvi-lab-monitor");
}

QString versionText()
{
    return programName() + QLatin1Char(' ') + QStringLiteral(HVI_VERSION);
}

} // namespace hvi
