#pragma once
// The database lanes: each its own connection and thread, its own time-out
// and its own cap on the threads given up on (dbworker.h).

namespace hvi {

enum class DbLane {
    // The monitors' statements, a tick at a time.
    Monitors,
    // Reads that may take a minute (the trend plots, the conditioning
    // record): on a lane of their own, so that they never hold the monitors'
    // calls back, and a slow read given up on never counts against the
    // monitors' cap.
    LongReads,
};

} // namespace hvi
