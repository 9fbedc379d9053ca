#pragma once
// Quitting the program: one request ends the message loop and every wait
// under way (waiting.h), from any thread, and every later wait ends at once,
// so that nothing on the way out reads a quit as a failure.

#include <functional>

namespace hvi {

// Runs the application's message loop (QCoreApplication::exec) until
// requestQuit(); returns at once when a quit was asked for before.
int runMessageLoop();

// Ends every wait (WaitEnd::Quitting) and the message loop (with every modal
// box under way); every later wait ends at once. Safe to call more than once,
// and from any thread (the request then runs on the window's thread).
void requestQuit();
[[nodiscard]] bool quitRequested();
// Forgets a quit request (for tests that quit and go on).
void resetQuitRequest();

// Runs callback on the window's thread with every quit request, before the
// message loop is told to end: how the waits of waiting.h end.
void onQuitRequest(std::function<void()> callback);

// Threads that were given up on while their work still ran (a call that
// hangs in a client library): each is counted until it ends. At exit, a
// program that still has some must not run its static destructors under
// them.
class StrayThreads
{
public:
    static void add();
    static void remove();
    [[nodiscard]] static int count();
};

} // namespace hvi
