#pragma once
// What start-up puts around the window, as a test makes it.

#include "labdesk.h"

namespace hvi::test {

// The desk's options with the history at historyPath and the tray as asked;
// nothing goes to the system's log (syslog, the Event Log) from a test.
[[nodiscard]] inline LabDesk::Options deskOptions(const QString &historyPath, LabDesk::Tray tray)
{
    LabDesk::Options options;
    options.historyPath = historyPath;
    options.tray = tray;
    options.syslog = false;
    // The fixtures' readings are years old: a sensor is stale only where a
    // test asks for it.
    options.settings.staleAfter = 0;
    return options;
}

} // namespace hvi::test
