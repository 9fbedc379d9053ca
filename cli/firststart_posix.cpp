/*
 * Builds the first-start advice on POSIX systems: it finds the installed settings template and
 * gives a shell command that creates the settings file, with every path quoted so it can be
 * pasted. installedDataDir resolves the running program through /proc/self/exe.
 * settingsCreationAdvice chooses between the installed script and the source-tree script by
 * whether that directory was found.
 */
#include "firststart.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace hvi {

QString pastablePath(const QString &path)
{
    // Paths made only of these characters need no quoting in a POSIX shell; any other character, a
    // blank or a quote for example, sends the path into single quotes.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./@%+=:,~-]+$"));
    if (plain.match(path).hasMatch())
        return path;
    QString quoted = path;
    // Each single quote ends the quoting, adds an escaped quote and reopens it, so it's becomes
    // 'it'\''s'.
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString installedDataDir()
{
    // The real file behind /usr/bin's link: the program lives in
    // <prefix>/lib/hvi-lab-monitor, its data in <prefix>/share/hvi-lab-monitor.
    const QFileInfo exe(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath());
    const QString data = QDir::cleanPath(exe.absolutePath() + QStringLiteral("/" HVI_DATA_FROM_PROGRAM));
    return QFileInfo::exists(data + QStringLiteral("/connection.ini")) ? data : QString();
}

QString settingsCreationAdvice(const QString &settingsPath, const QString &dataDir)
{
    const QString target = pastablePath(QDir::toNativeSeparators(settingsPath));
    if (dataDir.isEmpty())
        return QCoreApplication::translate("hvi::FirstStart",
                                           "create it with scripts/setup-config.sh %1 in the source tree (or "
                                           "copy its config/connection.ini there, mode 600)")
            .arg(target);
    return QCoreApplication::translate("hvi::FirstStart",
                                       "create it with %1/setup-config.sh %2 (or copy %1/connection.ini there, "
                                       "mode 600)")
        .arg(pastablePath(dataDir), target);
}

} // namespace hvi
