#pragma once

#include "labdesk.h"

#include <functional>

namespace hvi {

struct ApplicationOptions
{
    // Runs once the window is shown (used by tests).
    std::function<void()> afterShow;
    // Whether the desk puts an icon in the tray (tests force it on the
    // offscreen platform, which has no tray).
    LabDesk::Tray tray = LabDesk::Tray::IfAvailable;
    // Why the monitors cannot start, for a box beside the window: the text
    // about a missing settings file (empty: none is missing).
    QString missingSettings;
};

// Start-up: the application object, the main window, then the data module;
// shows the window and runs the message loop. Returns the exit code (0).
int runApplication(int &argc, char **argv, const ApplicationOptions &options);
// The same with only afterShow.
int runApplication(int &argc, char **argv, const std::function<void()> &afterShow = {});

// What main() returns: exitCode, or, when threads that were given up on still
// hang in a client library, the process ends here with exitCode, its standard
// streams flushed and its static destructors not run.
int leaveProcess(int exitCode);

} // namespace hvi
