#include "eventhistory.h"

#include <QDir>

namespace hvi {

QString historyDatabasePath()
{
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/state");
    return base + QStringLiteral("/hvi-lab-monitor/events.db");
}

} // namespace hvi
