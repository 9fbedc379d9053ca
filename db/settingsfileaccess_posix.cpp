/*
 * Linux side of settingsfileaccess.h: the settings path under the generic configuration folder,
 * readability judged by the group and other read bits, and chmod as the advice.
 */
#include "settingsfileaccess.h"

#include <QFileInfo>
#include <QStandardPaths>

namespace hvi {

QString defaultConnectionSettingsPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/hvi-lab-monitor/connection.ini");
}

bool othersMayRead(const QString &path)
{
    const auto groupOrOthers = QFileDevice::ReadGroup | QFileDevice::ReadOther;
    return (QFileInfo(path).permissions() & groupOrOthers) != 0;
}

QString ownerOnlyAdvice(const QString &)
{
    return QStringLiteral("chmod 600");
}

} // namespace hvi
