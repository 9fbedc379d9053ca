#pragma once
// Waiting for work done on another thread without freezing the window.
//
// The database client and the sound card block for as long as they take. So
// that the window keeps repainting and answering the window system (a window
// that stops answering for a few seconds gets the desktop's "not responding"
// prompt, and an operator who clicks "Force Quit" has killed the alarm), that
// work runs on threads of its own, and the window's thread waits for it in a
// local event loop. The wait keeps the single-thread rules the handlers are
// written against: operator input stays queued until the wait ends, and the
// monitors' timer ticks are held back (TickHold) and delivered once afterwards.

#include <QString>

#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

class QEventLoop;
class QThread;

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

// The end of a piece of work handed to another thread: the worker calls
// finish() (once), the caller waits for it.
class Completion
{
public:
    Completion();
    // From the worker thread: the work is done (error: what it raised).
    void finish(std::exception_ptr error = nullptr);
    // Waits until finish() or until timeoutMs has passed (negative: no limit).
    // On the application's main thread the wait runs a local event loop that
    // excludes user input and holds the monitors' ticks; elsewhere it blocks.
    // True when the work finished in time.
    [[nodiscard]] bool wait(int timeoutMs);
    [[nodiscard]] bool finished() const;
    // What the work raised, or nullptr.
    [[nodiscard]] std::exception_ptr error() const;

private:
    struct State
    {
        mutable std::mutex mutex;
        std::condition_variable changed;
        bool done = false;
        std::exception_ptr error;
        QEventLoop *loop = nullptr;
    };
    std::shared_ptr<State> m_state;
};

// Runs work on a thread of its own and waits for it as Completion::wait does,
// without a time limit; rethrows what work raised. For work that always ends
// by itself, such as a sound played to its end.
void runOffThread(const std::function<void()> &work);

} // namespace hvi
