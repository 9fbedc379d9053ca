/*
 * Attaches the parent's console only when stdout or stderr has no usable handle, and reopens onto
 * it just the missing streams, so a pipe or file already set stays in use.
 */
#include "windowsconsole.h"

#include <cstdio>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace hvi {

namespace {
bool usable(DWORD which)
{
    const HANDLE h = GetStdHandle(which);
    return h != nullptr && h != INVALID_HANDLE_VALUE;
}
} // namespace

void useParentConsole()
{
    const bool out = usable(STD_OUTPUT_HANDLE);
    const bool err = usable(STD_ERROR_HANDLE);
    if (out && err)
        return;
    // A parent without a console makes this fail, and both streams stay as they were.
    if (!AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    if (!out)
        (void)std::freopen("CONOUT$", "w", stdout);
    if (!err)
        (void)std::freopen("CONOUT$", "w", stderr);
}

} // namespace hvi
