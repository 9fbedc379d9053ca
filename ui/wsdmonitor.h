#pragma once
// The window's half of the temperature and humidity monitor (list refresh, alarm); the database's half, its
// statements and watched-sensor test, is db/Un_WSDMonitor.h: split so that the data layer knows no widget.
//
// The monitor's work, apart from the window, so that its handlers stay thin
// and the benchmark can time each part.
//
// Its steps fail in different ways on purpose: the list refresh and the alarm
// check swallow every error (the list then shows what could be read, the
// check sounds nothing), while a non-integer N reaches the error box.

#include <QString>

namespace hvi {

class MonitorGuard;
class ReadingsModel;
class TSQLQuery;

// Runs fn and discards whatever it raises: the monitor's silent steps.
template<typename Fn>
void silently(Fn &&fn) noexcept
{
    try {
        fn();
    } catch (...) {
    }
}

// Opens the readings statement in query (or executes it again when it is
// open), its rows kept in the list's form (RowForm::Readings), and rewrites
// the list in place with them, in the order they come. A NULL value shows as
// an empty cell. When the statement or a fetch fails, the list keeps the rows
// read before the failure and loses the rest.
void RefreshReadings(TSQLQuery *query, ReadingsModel &model);

// Runs the watched-sensor check over the latest n readings and plays
// "wsd.wav" when it calls for the alarm, unless this monitor's alarm is
// already under way further up the stack (a tick nested in its volume box).
// Raises what the check raises.
void SoundSensorAlarm(TSQLQuery *query, int n, MonitorGuard &guard);

} // namespace hvi
