#pragma once

#include <functional>

namespace hvi {

// Start-up: the application object, the main window, then the data module;
// shows the window and runs the message loop. Returns the exit code (0).
// afterShow, when given, runs once the window is shown (used by tests).
int runApplication(int &argc, char **argv, const std::function<void()> &afterShow = {});

} // namespace hvi
