#pragma once
// What tells a process of the monitor from every other, then and later: the
// history notes it for each process that writes to it, so that the next
// start can tell an episode left open by a process that is gone (killed,
// crashed, a power cut) from one that another process still runs.

#include <QString>

namespace hvi {

struct ProcessMark
{
    qint64 pid = 0;
    QString host;
    // The boot it runs in (Linux: the kernel's boot id); empty where unknown.
    QString boot;
    // When it started, in the system's own terms, so that a process id used
    // again by a later process is not taken for it; empty where unknown.
    QString started;
};

// This process.
[[nodiscard]] ProcessMark thisProcess();
// False only when the process is known to be gone. A process of another host
// (a history on a shared folder) cannot be looked at, and counts as running.
[[nodiscard]] bool processRunning(const ProcessMark &mark);

} // namespace hvi
