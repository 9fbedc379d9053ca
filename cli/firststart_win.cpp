#include "firststart.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <iterator>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace hvi {

QString pastablePath(const QString &path)
{
    // cmd.exe and PowerShell both take a path in double quotes.
    if (path.contains(QLatin1Char(' ')) || path.contains(QLatin1Char('&')) || path.contains(QLatin1Char('(')))
        return QLatin1Char('"') + path + QLatin1Char('"');
    return path;
}

QString installedDataDir()
{
    // The installer puts the settings template beside the program.
    wchar_t buffer[32768];
    const DWORD length = GetModuleFileNameW(nullptr, buffer, DWORD(std::size(buffer)));
    if (length == 0 || length >= std::size(buffer))
        return {};
    const QString dir = QFileInfo(QString::fromWCharArray(buffer, int(length))).absolutePath();
    return QFileInfo::exists(dir + QStringLiteral("/connection.ini")) ? dir : QString();
}

QString settingsCreationAdvice(const QString &settingsPath, const QString &dataDir)
{
    // A file in the user's own application data is readable by that user
    // (and the administrators) only, as the password rule asks.
    const QString target = pastablePath(QDir::toNativeSeparators(settingsPath));
    if (dataDir.isEmpty())
        return QCoreApplication::translate("hvi::FirstStart",
                                           "create it by copying config\\connection.ini of the source tree to %1")
            .arg(target);
    return QCoreApplication::translate("hvi::FirstStart", "create it by copying %1 to %2")
        .arg(pastablePath(QDir::toNativeSeparators(dataDir + QStringLiteral("/connection.ini"))), target);
}

} // namespace hvi
