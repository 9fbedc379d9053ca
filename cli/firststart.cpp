#include "firststart.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace hvi {

std::optional<QString> missingSettingsHint(const QString &settingsPath, const QString &dataDir)
{
    if (QFileInfo::exists(settingsPath))
        return std::nullopt;
    return QCoreApplication::translate("hvi::FirstStart",
                                       "hvi-lab-monitor: no connection settings file at %1; %2, then test it "
                                       "with: hvi-lab-monitor --check")
        .arg(pastablePath(QDir::toNativeSeparators(settingsPath)), settingsCreationAdvice(settingsPath, dataDir));
}

} // namespace hvi
