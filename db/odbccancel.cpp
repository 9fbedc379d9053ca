// SQLCancel through the ODBC driver manager that Qt's QODBC driver loaded:
// nothing here links ODBC, so a monitor on another driver never loads it.

#include "hungcall.h"

#ifdef Q_OS_WIN
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace hvi {

namespace {
// SQLRETURN SQLCancel(SQLHSTMT): a 16-bit result, SQL_SUCCESS (0) or
// SQL_SUCCESS_WITH_INFO (1) when the request went out.
#ifdef Q_OS_WIN
using SqlCancel = short(WINAPI *)(void *);
#else
using SqlCancel = short (*)(void *);
#endif

SqlCancel sqlCancel()
{
#ifdef Q_OS_WIN
    const HMODULE odbc = GetModuleHandleW(L"odbc32.dll");
    if (!odbc)
        return nullptr;
    return reinterpret_cast<SqlCancel>(reinterpret_cast<void *>(GetProcAddress(odbc, "SQLCancel")));
#else
    // unixODBC as Debian's QODBC plug-in links it; only when already loaded.
    for (const char *name : {"libodbc.so.2", "libodbc.so"}) {
        if (void *odbc = dlopen(name, RTLD_LAZY | RTLD_NOLOAD)) {
            auto *cancel = reinterpret_cast<SqlCancel>(dlsym(odbc, "SQLCancel"));
            dlclose(odbc);
            if (cancel)
                return cancel;
        }
    }
    return nullptr;
#endif
}
} // namespace

bool cancelOdbcStatement(void *statement)
{
    if (!statement)
        return false;
    const SqlCancel cancel = sqlCancel();
    if (!cancel)
        return false;
    const short result = cancel(statement);
    return result == 0 || result == 1;
}

} // namespace hvi
