#include "eventhistory.h"

#include <QStandardPaths>

namespace hvi {

// The user's local application data (it stays on this desk, unlike the
// roaming folder of the settings file): a history is about this desk.
QString historyDatabasePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/hvi-lab-monitor/events.db");
}

} // namespace hvi
