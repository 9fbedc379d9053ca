#pragma once
// The monitor's logging categories, all in one place: a line's category says
// which part of the monitor wrote it, so that QT_LOGGING_RULES (or qtlogging.ini)
// can quieten or widen one part, "hvi.database.debug=true" say.

#include <QLoggingCategory>

namespace hvi {

// "hvi.database": the laboratory's database (logons, statements, hung calls).
Q_DECLARE_LOGGING_CATEGORY(lcDatabase)
// "hvi.settings": the settings file, each value refused with its key.
Q_DECLARE_LOGGING_CATEGORY(lcSettings)
// "hvi.events": one info line per event, one warning when the history fails.
Q_DECLARE_LOGGING_CATEGORY(lcEvents)
// "hvi.desk": what start-up puts around the window (metrics, tray, history).
Q_DECLARE_LOGGING_CATEGORY(lcDesk)
// "hvi.sound": an alarm sound that failed or ended early (and its replay).
Q_DECLARE_LOGGING_CATEGORY(lcSound)
// "hvi.notify" (a group chat's robot that fails, and its recovery) is the
// sending plug-in's own: notify/notifysender.cpp.

} // namespace hvi
