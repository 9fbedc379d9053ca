/*
 * Defines the logging categories that logging.h declares, each with the name it logs under.
 */
#include "logging.h"

namespace hvi {

Q_LOGGING_CATEGORY(lcDatabase, "hvi.database")
Q_LOGGING_CATEGORY(lcSettings, "hvi.settings")
Q_LOGGING_CATEGORY(lcEvents, "hvi.events")
Q_LOGGING_CATEGORY(lcDesk, "hvi.desk")
Q_LOGGING_CATEGORY(lcSound, "hvi.sound")

} // namespace hvi
