// Linked into every Qt Test program of the Windows build, with exit()
// wrapped (-Wl,--wrap=exit): once a test program has printed its totals and
// returned from main, its output is flushed and the process ends with that
// exit code, without the DLLs' teardown. There, under Wine, libstdc++'s
// DLL_PROCESS_DETACH deletes the thread-local key of winpthreads
// (pthread_key_delete) and waits for ever for the key's lock, after some
// threads of Qt's have come and gone; the program ends the same way
// (hvi::leaveProcess). A test program has nothing left to do there.

#include <cstdio>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

extern "C" [[noreturn]] void __real_exit(int code);

extern "C" [[noreturn]] void __wrap_exit(int code)
{
    std::fflush(nullptr);
    TerminateProcess(GetCurrentProcess(), UINT(code));
    __real_exit(code);
}
