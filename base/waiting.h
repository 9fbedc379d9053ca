#pragma once
// Waiting for work done on another thread without freezing the window.
//
// The database client and the sound server block for as long as they take.
// So that the window keeps repainting and answering the window system (a
// window that stops answering for a few seconds gets the desktop's "not
// responding" prompt, and an operator who clicks "Force Quit" has killed the
// alarm), that work runs on threads of its own, and the window's thread waits
// for it in a local event loop, always with a limit.
//
// What runs during a wait:
// - the operator's input, at once: a field typed into or a switch unticked
//   shows it and takes effect (a switch starts or stops its timer);
// - not the monitors' ticks: they are held back (TickHold) and each timer
//   delivers one tick once the last wait has ended, so a tick never runs
//   inside another handler's wait;
// - not what would wait in turn (a click that needs the database, a message
//   box): whenNotWaiting() runs it once, after the waits.
//
// Quitting (quit.h) ends every wait at once, with WaitEnd::Quitting rather
// than a time-out, so that nothing on the way out reads a quit as a failure.
// Calls that may hang for good are run with boundedcall.h, which waits here.

#include <QString>

#include <exception>
#include <functional>
#include <memory>

namespace hvi {

// While at least one TickHold lives, the monitors' timers (VclTimer) hold
// their ticks back; each delivers one tick once the last hold has ended.
class TickHold
{
public:
    TickHold();
    ~TickHold();
    TickHold(const TickHold &) = delete;
    TickHold &operator=(const TickHold &) = delete;

    [[nodiscard]] static bool active();
    // Called each time the last hold ends.
    static void onRelease(std::function<void()> callback);
};

// Shown while the window's thread waits (the window layer installs a busy
// cursor); called with true when a wait has gone on for a moment, false when
// it ends.
void setWaitIndicator(std::function<void(bool busy)> indicator);

// True while the window's thread waits for work on another thread.
[[nodiscard]] bool waiting();

// Runs fn at once when the window's thread is not waiting. Otherwise fn runs
// once the waits have ended and the handler that waited has returned to the
// event loop; a request with a key that is already pending is dropped, so a
// button pressed twice during a wait runs once.
void whenNotWaiting(const QString &key, std::function<void()> fn);

// How the window's thread waits for a piece of work.
enum class WaitKind {
    // As a handler's call: the monitors' ticks are held back and what would
    // wait in turn is put off until the wait has ended (above).
    Holding,
    // Beside the monitors, for a read that may take a minute on a lane of its
    // own (the trend plots, a report): the ticks and everything else go on as
    // when the thread is idle, and no busy cursor is shown. Only a quit ends
    // it early.
    Beside,
};

// How a wait ended.
enum class WaitEnd {
    Finished, // the work is done
    TimedOut, // the limit passed first
    Quitting, // the program is quitting
};

// The end of a piece of work handed to another thread: the worker calls
// finish() (once), the caller waits for it.
class Completion
{
public:
    Completion();
    // From the worker thread: the work is done (error: what it raised).
    void finish(std::exception_ptr error = nullptr);
    // Waits until finish(), until timeoutMs has passed (negative: no limit),
    // or until the program quits. On the application's main thread the wait
    // runs a local event loop (see above and WaitKind); elsewhere it blocks.
    [[nodiscard]] WaitEnd await(int timeoutMs, WaitKind kind = WaitKind::Holding);
    // await(timeoutMs) == WaitEnd::Finished.
    [[nodiscard]] bool wait(int timeoutMs);
    // Blocks the calling thread, without an event loop and also while the
    // program quits: for the last bounded steps of a quit.
    [[nodiscard]] bool waitBlocking(int timeoutMs);
    [[nodiscard]] bool finished() const;
    // What the work raised, or nullptr.
    [[nodiscard]] std::exception_ptr error() const;

private:
    // Shared by every copy: the worker's and the caller's.
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace hvi
