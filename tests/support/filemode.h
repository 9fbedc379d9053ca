#pragma once
// Gives a test file the reading rights that a Linux mode means: on Linux the
// mode's read bits; on Windows an access list with the user alone, or with
// Everyone reading too when the mode lets the group or others read (what the
// password rule looks at on each system).

#include <QFile>
#include <QString>

#ifdef Q_OS_WIN
#include <string>
#include <vector>
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <sddl.h>
#endif

namespace hvi::test {

inline bool setFileMode(const QString &path, int mode)
{
#ifdef Q_OS_WIN
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> user(size);
    const bool haveUser = size && GetTokenInformation(token, TokenUser, user.data(), size, &size);
    CloseHandle(token);
    LPWSTR sid = nullptr;
    if (!haveUser || !ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER *>(user.data())->User.Sid, &sid))
        return false;
    std::wstring sddl = L"D:P(A;;FA;;;" + std::wstring(sid) + L")";
    LocalFree(sid);
    if (mode & 0044)
        sddl += L"(A;;FR;;;WD)";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        return false;
    const std::wstring name = path.toStdWString();
    const bool ok = SetFileSecurityW(name.c_str(), DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                     descriptor);
    LocalFree(descriptor);
    return ok;
#else
    QFile::Permissions p;
    if (mode & 0400) p |= QFile::ReadOwner;
    if (mode & 0200) p |= QFile::WriteOwner;
    if (mode & 0040) p |= QFile::ReadGroup;
    if (mode & 0004) p |= QFile::ReadOther;
    return QFile::setPermissions(path, p);
#endif
}

// What the refusal of a readable password file advises on this system.
inline QString ownerOnlyAdviceWord()
{
#ifdef Q_OS_WIN
    return QStringLiteral("icacls");
#else
    return QStringLiteral("chmod 600");
#endif
}

} // namespace hvi::test
