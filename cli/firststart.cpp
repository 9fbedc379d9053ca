/*
 * Builds the two first-start messages for a settings file that does not exist: a one-line hint for
 * standard error and longer sentences for a box beside the window. Both return nothing when
 * anything exists at settingsPath. Otherwise they fill the path and settingsCreationAdvice into a
 * translated text. Only the hint passes the path through pastablePath, so it can be pasted into a
 * shell. The notice shows the plain native path.
 */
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

QString missingSettingsNotice(const QString &settingsPath, const QString &dataDir)
{
    if (QFileInfo::exists(settingsPath))
        return {};
    return QCoreApplication::translate("hvi::FirstStart",
                                       "There is no connection settings file at %1, so the monitor cannot reach "
                                       "the laboratory's database: its fields show -2 and \"失败\".\n\nTo make "
                                       "it, %2. Then test it with: hvi-lab-monitor --check")
        .arg(QDir::toNativeSeparators(settingsPath), settingsCreationAdvice(settingsPath, dataDir));
}

} // namespace hvi
