/*
 * Picks the history's path from XDG_STATE_HOME, falling back to ~/.local/state, and identifies a
 * file by its stat() device and inode numbers.
 */
#include "eventhistory.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace hvi {

QString historyDatabasePath()
{
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/state");
    return base + QStringLiteral("/hvi-lab-monitor/events.db");
}

std::optional<FileIdentity> fileIdentity(const QString &path)
{
    struct stat st;
    // A path that stat() cannot resolve gives no identity.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return FileIdentity{quint64(st.st_dev), quint64(st.st_ino)};
}

} // namespace hvi
