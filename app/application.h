#pragma once

namespace hvi {

// Start-up: the application object, the main window, then the data module;
// shows the window and runs the message loop. Returns the exit code (0).
int runApplication(int &argc, char **argv);

} // namespace hvi
