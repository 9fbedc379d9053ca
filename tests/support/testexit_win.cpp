// Linked into every test program of the Windows build (the linker's
// --wrap=main makes the run-time call hviTestMain's wrapper below).
//
// Under Wine a test program sometimes never ended after its last line: with
// every thread of its own ended (none but the main thread left) it waited for
// ever inside libstdc++'s own DLL teardown (PROCESS_DETACH), whatever the
// program did. The monitor leaves the same way for the same reason: once
// main() has returned, every object of the test has been destroyed and its
// totals are printed; the exit handlers run, then the process ends with
// main()'s code without the DLLs' teardown. A program that hangs before
// main() returns (a thread, a window, a destructor of the test's own) still
// hangs, and its runner still fails it.

#include <cstdio>
#include <cstdlib>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

extern "C" int __real_main(int argc, char **argv, char **envp);

namespace {

int mainCode = 0;
bool mainReturned = false;

void leaveWithMainsCode()
{
    if (!mainReturned)
        return; // exit() called from inside the test: the usual way out
    std::fflush(stdout);
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), UINT(mainCode));
}

// Registered before main() runs: it runs after every handler registered
// later (the destructors of the test's own static objects).
[[maybe_unused]] const int registered = std::atexit(leaveWithMainsCode);

} // namespace

extern "C" int __wrap_main(int argc, char **argv, char **envp)
{
    mainCode = __real_main(argc, argv, envp);
    mainReturned = true;
    return mainCode;
}
