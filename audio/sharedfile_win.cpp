/*
 * Implements the shared file and the process checks with the Win32 API. The file's HANDLE is kept
 * in m_handle as a qintptr, with -1 meaning not open. lock() takes an exclusive lock on the file's
 * first byte, trying again every 10 ms until the deadline. read() and write() always work from
 * offset zero. The folder and file are created with EveryUser's security descriptor, and anything
 * that turns out to be a directory or reparse point is refused. A process is told apart from a
 * later one with the same id by its creation time.
 */
#include "sharedfile.h"

#include <QDeadlineTimer>
#include <QDir>

#include <thread>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <sddl.h>

namespace hvi {

namespace {

// m_handle holds the HANDLE's bits, so -1 here is the same value as INVALID_HANDLE_VALUE.
HANDLE handleOf(qintptr h)
{
    return reinterpret_cast<HANDLE>(h);
}

// On Windows wchar_t is 16-bit, so QString's UTF-16 buffer can be passed as it is. The pointer
// lives only as long as path, and each caller keeps a local string for that.
const wchar_t *wide(const QString &path)
{
    return reinterpret_cast<const wchar_t *>(path.utf16());
}

// Every signed-in user may read and write what is made with this (the
// folder of the shared files and the files themselves); a file made in
// the common application data would otherwise be its maker's alone.
class EveryUser
{
public:
    EveryUser()
    {
        // If the conversion fails, m_descriptor stays null and attributes() returns nullptr, so
        // the file or folder gets default security instead of failing to be created.
        if (::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;OICI;FA;;;AU)(A;OICI;FA;;;SY)"
                                                                   L"(A;OICI;FA;;;BA)",
                                                                   SDDL_REVISION_1, &m_descriptor, nullptr)) {
            m_attributes.nLength = sizeof m_attributes;
            m_attributes.lpSecurityDescriptor = m_descriptor;
            m_attributes.bInheritHandle = FALSE;
        }
    }
    // The descriptor only has to last through the CreateFileW or CreateDirectoryW call, because
    // each caller keeps EveryUser on its own stack.
    ~EveryUser()
    {
        if (m_descriptor)
            ::LocalFree(m_descriptor);
    }
    SECURITY_ATTRIBUTES *attributes() { return m_descriptor ? &m_attributes : nullptr; }

private:
    PSECURITY_DESCRIPTOR m_descriptor = nullptr;
    SECURITY_ATTRIBUTES m_attributes{};
};

} // namespace

SharedFile::SharedFile(const QString &path)
{
    EveryUser everyone;
    const QString native = QDir::toNativeSeparators(path);
    // FILE_FLAG_OPEN_REPARSE_POINT: a link in its place is opened as the
    // link, and then refused below.
    const HANDLE file = ::CreateFileW(wide(native), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      everyone.attributes(), OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    // OPEN_ALWAYS opens the file or creates it. The share flags let every desk keep it open at
    // once, so only lock() keeps them apart.
    if (file == INVALID_HANDLE_VALUE)
        return;
    BY_HANDLE_FILE_INFORMATION info{};
    // On refusal the handle is closed and m_handle stays -1, so isOpen() is false and every other
    // method does nothing.
    if (!::GetFileInformationByHandle(file, &info)
        || (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        ::CloseHandle(file);
        return;
    }
    m_handle = reinterpret_cast<qintptr>(file);
}

SharedFile::~SharedFile()
{
    if (m_handle == -1)
        return;
    // A zeroed OVERLAPPED gives offset 0, so this releases the same one-byte range that lock()
    // took.
    if (m_locked) {
        OVERLAPPED at{};
        ::UnlockFileEx(handleOf(m_handle), 0, 1, 0, &at);
    }
    ::CloseHandle(handleOf(m_handle));
}

bool SharedFile::isOpen() const
{
    return m_handle != -1;
}

bool SharedFile::lock(int timeoutMs)
{
    if (m_handle == -1)
        return false;
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // The same byte 0, length 1 is locked every time, whatever the file's size, so every desk
        // contends for one range.
        OVERLAPPED at{};
        if (::LockFileEx(handleOf(m_handle), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
            m_locked = true;
            return true;
        }
        // Only a lock held elsewhere is worth another try; any other error fails at once. With
        // timeoutMs 0 the deadline has already expired, so there is exactly one attempt.
        if (::GetLastError() != ERROR_LOCK_VIOLATION || deadline.hasExpired())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

QByteArray SharedFile::read()
{
    QByteArray content;
    if (m_handle == -1)
        return content;
    LARGE_INTEGER start{};
    // The pointer is rewound because an earlier read() or write() leaves it at the end.
    if (!::SetFilePointerEx(handleOf(m_handle), start, nullptr, FILE_BEGIN))
        return content;
    char buffer[4096];
    DWORD got = 0;
    // The loop stops at the end of the file (got 0), on an error, or once more than 1 MiB has been
    // gathered. The size is checked before each append, so the result may go up to 4096 bytes past
    // 1 MiB.
    while (::ReadFile(handleOf(m_handle), buffer, sizeof buffer, &got, nullptr) && got > 0
           && content.size() <= 1024 * 1024)
        content.append(buffer, qsizetype(got));
    return content;
}

bool SharedFile::write(const QByteArray &content)
{
    if (m_handle == -1)
        return false;
    LARGE_INTEGER start{};
    // Truncating at offset zero empties the file first, so a shorter content leaves no old tail
    // behind; empty content leaves the file empty.
    if (!::SetFilePointerEx(handleOf(m_handle), start, nullptr, FILE_BEGIN) || !::SetEndOfFile(handleOf(m_handle)))
        return false;
    DWORD put = 0;
    // A single WriteFile is used, and a short write counts as a failure.
    if (!content.isEmpty()
        && (!::WriteFile(handleOf(m_handle), content.constData(), DWORD(content.size()), &put, nullptr)
            || put != DWORD(content.size())))
        return false;
    return ::FlushFileBuffers(handleOf(m_handle)) != FALSE;
}

bool makeSharedFolder(const QString &path)
{
    EveryUser everyone;
    const QString native = QDir::toNativeSeparators(path);
    // An existing folder is accepted as it is. Its permissions are not changed; only a newly
    // created folder gets EveryUser's descriptor.
    if (!::CreateDirectoryW(wide(native), everyone.attributes()) && ::GetLastError() != ERROR_ALREADY_EXISTS)
        return false;
    const DWORD attributes = ::GetFileAttributesW(wide(native));
    // A junction or link in the folder's place is a reparse point and is refused.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
           && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

qint64 currentProcessId()
{
    return qint64(::GetCurrentProcessId());
}

QString processStartToken(qint64 pid)
{
    const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (!process)
        return {};
    FILETIME created{}, exited{}, kernel{}, user{};
    QString token;
    // FILETIME's two 32-bit halves are joined into one 64-bit count and written as decimal text.
    if (::GetProcessTimes(process, &created, &exited, &kernel, &user))
        token = QString::number((quint64(created.dwHighDateTime) << 32) | created.dwLowDateTime);
    ::CloseHandle(process);
    return token;
}

bool processRunning(qint64 pid, const QString &startToken)
{
    if (pid <= 0)
        return false;
    const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    // Access denied means the process exists but cannot be queried, so it counts as running, as
    // the header promises. Any other failure counts as not running.
    if (!process)
        return ::GetLastError() == ERROR_ACCESS_DENIED;
    DWORD code = 0;
    // A handle can still be opened to a process that has exited while other handles to it remain,
    // so the exit code decides.
    const bool running = ::GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    ::CloseHandle(process);
    const QString now = processStartToken(pid);
    return running && (startToken.isEmpty() || now.isEmpty() || now == startToken);
}

} // namespace hvi
