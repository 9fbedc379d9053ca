#include "processmark.h"

#include <QSysInfo>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace hvi {

namespace {

// The process's creation time (100 ns since 1601), or empty.
QString creationTime(HANDLE process)
{
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!::GetProcessTimes(process, &created, &exited, &kernel, &user))
        return {};
    return QString::number((quint64(created.dwHighDateTime) << 32) | quint64(created.dwLowDateTime));
}

} // namespace

ProcessMark thisProcess()
{
    return {qint64(::GetCurrentProcessId()), QSysInfo::machineHostName(), QString(),
            creationTime(::GetCurrentProcess())};
}

bool processRunning(const ProcessMark &mark)
{
    if (mark.host != QSysInfo::machineHostName())
        return true;
    if (mark.pid <= 0)
        return false;
    const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(mark.pid));
    if (!process)
        // No such process; one we may not look at is running.
        return ::GetLastError() != ERROR_INVALID_PARAMETER;
    DWORD code = 0;
    bool running = ::GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    // Its number may belong to a later process now.
    if (running && !mark.started.isEmpty()) {
        const QString started = creationTime(process);
        running = started.isEmpty() || started == mark.started;
    }
    ::CloseHandle(process);
    return running;
}

} // namespace hvi
