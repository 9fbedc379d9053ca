/*
 * Keeps a Windows machine from idle sleep by setting the calling thread's execution state through
 * a call that tests can replace. ExecutionStateGuard remembers whether the hold was granted.
 * release() and the destructor set ES_CONTINUOUS alone only after a granted hold.
 * trySystemSleepGuard sets the state and clears it at once.
 */
#include "sleepguard.h"

#include "logging.h"

#include <QCoreApplication>

#include <windows.h>

#include <utility>

namespace hvi {

namespace {

QString refusal()
{
    return QCoreApplication::translate("hvi::Sleep", "SetThreadExecutionState refused (error %1)")
        .arg(GetLastError());
}

class ExecutionStateGuard final : public SleepGuard
{
public:
    explicit ExecutionStateGuard(ExecutionStateCall call) : m_call(std::move(call)) {}
    ~ExecutionStateGuard() override { release(); }

    void hold() override
    {
        if (m_held)
            return;
        // ES_DISPLAY_REQUIRED is left out: the screen may still turn off.
        if (m_call(ES_CONTINUOUS | ES_SYSTEM_REQUIRED) == 0) {
            // Only the first refusal is logged; a later hold() tries again.
            if (!std::exchange(m_told, true))
                qCWarning(lcDesk).noquote()
                    << QStringLiteral("the machine cannot be kept from idle sleep while the monitors watch: %1; "
                                      "it sleeps by its own power settings")
                           .arg(refusal());
            return;
        }
        m_held = true;
    }

    void release() override
    {
        // Only a granted hold is undone: a second release(), or one after a refused hold, calls
        // nothing.
        if (!std::exchange(m_held, false))
            return;
        // ES_CONTINUOUS alone clears the system requirement that hold() set.
        m_call(ES_CONTINUOUS);
    }

    [[nodiscard]] bool held() const override { return m_held; }

private:
    ExecutionStateCall m_call;
    bool m_held = false;
    bool m_told = false;
};

unsigned long setThreadExecutionState(unsigned long state)
{
    return SetThreadExecutionState(EXECUTION_STATE(state));
}

} // namespace

std::unique_ptr<SleepGuard> executionStateGuard(ExecutionStateCall call)
{
    return std::make_unique<ExecutionStateGuard>(std::move(call));
}

std::unique_ptr<SleepGuard> systemSleepGuard()
{
    return executionStateGuard(&setThreadExecutionState);
}

bool trySystemSleepGuard(QString *how, QString *why, int)
{
    if (SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED) == 0) {
        *why = refusal();
        return false;
    }
    SetThreadExecutionState(ES_CONTINUOUS);
    *how = QCoreApplication::translate("hvi::Sleep", "the thread's execution state");
    return true;
}

} // namespace hvi
