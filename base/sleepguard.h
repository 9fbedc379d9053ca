#pragma once
// Keeps the machine from idle sleep while the desk watches: a desk asleep
// watches nothing, and the power settings of Windows and most Linux desktops
// put an idle machine to sleep after 15 to 30 minutes, at night exactly when
// only the desk could have heard. The display may still turn off.
//
// On Linux the hold is an inhibitor lock of logind ("sleep:idle", on the
// system bus), kept while its descriptor stays open; on Windows
// SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED), which holds
// for the thread that called it: hold and release from a thread that lives
// as long as the hold (the window's). Where it cannot be had the guard says
// so once in the log (hvi.desk) and the desk goes on watching.

#include <QString>

#include <functional>
#include <memory>

namespace hvi {

class SleepGuard
{
public:
    SleepGuard() = default;
    SleepGuard(const SleepGuard &) = delete;
    SleepGuard &operator=(const SleepGuard &) = delete;
    // Releases what it holds.
    virtual ~SleepGuard() = default;

    // Asks the system to stay awake; again while held (or asked) does nothing.
    virtual void hold() = 0;
    // Lets the system sleep again by its own settings.
    virtual void release() = 0;
    // Whether the system has granted the hold and it is kept now.
    [[nodiscard]] virtual bool held() const = 0;
};

// The system's guard (logind's inhibitor lock, or SetThreadExecutionState).
[[nodiscard]] std::unique_ptr<SleepGuard> systemSleepGuard();

// For --check: takes the system's hold and gives it back at once, waiting at
// most timeoutMs. True with what held it in *how; false with why in *why.
[[nodiscard]] bool trySystemSleepGuard(QString *how, QString *why, int timeoutMs = 3000);

#ifdef Q_OS_WIN
// SetThreadExecutionState's shape: the new state in, the previous one out (0:
// refused).
using ExecutionStateCall = std::function<unsigned long(unsigned long)>;
// The Windows guard over call instead of SetThreadExecutionState (tests).
[[nodiscard]] std::unique_ptr<SleepGuard> executionStateGuard(ExecutionStateCall call);
#endif

} // namespace hvi
