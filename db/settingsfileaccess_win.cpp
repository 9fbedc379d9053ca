#include "settingsfileaccess.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

#include <memory>
#include <string>
#include <vector>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

namespace hvi {

namespace {

struct LocalFreer
{
    void operator()(void *p) const { LocalFree(p); }
};

// The roaming application data folder itself: AppDataLocation is that folder
// followed by the organisation's and the application's names.
QString roamingAppData()
{
    QString path = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QString names;
    if (!QCoreApplication::organizationName().isEmpty())
        names += QLatin1Char('/') + QCoreApplication::organizationName();
    if (!QCoreApplication::applicationName().isEmpty())
        names += QLatin1Char('/') + QCoreApplication::applicationName();
    if (!names.isEmpty() && path.endsWith(names))
        path.chop(names.size());
    return path;
}

// The SID of the user the process runs as, copied out of its token.
std::vector<BYTE> processUserSid()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    std::vector<BYTE> sid;
    if (size && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
        const auto *user = reinterpret_cast<const TOKEN_USER *>(buffer.data());
        const DWORD length = GetLengthSid(user->User.Sid);
        sid.resize(length);
        CopySid(length, sid.data(), user->User.Sid);
    }
    CloseHandle(token);
    return sid;
}

std::vector<BYTE> wellKnownSid(WELL_KNOWN_SID_TYPE type)
{
    DWORD size = SECURITY_MAX_SID_SIZE;
    std::vector<BYTE> sid(size);
    if (!CreateWellKnownSid(type, nullptr, sid.data(), &size))
        return {};
    sid.resize(size);
    return sid;
}

} // namespace

QString defaultConnectionSettingsPath()
{
    return roamingAppData() + QStringLiteral("/hvi-lab-monitor/connection.ini");
}

namespace {

// The rule itself, over an access list (nullptr: none at all). The file's
// owner is no exception: a file that another account owns and can read is
// readable by another user.
bool letsOthersRead(PACL dacl)
{
    // No access list at all: everyone has every right.
    if (!dacl)
        return true;

    const std::vector<std::vector<BYTE>> trusted{processUserSid(), wellKnownSid(WinLocalSystemSid),
                                                 wellKnownSid(WinBuiltinAdministratorsSid),
                                                 wellKnownSid(WinCreatorOwnerRightsSid)};
    const auto isTrusted = [&](PSID sid) {
        for (const std::vector<BYTE> &t : trusted)
            if (!t.empty() && EqualSid(sid, PSID(t.data())))
                return true;
        return false;
    };

    // Only the entries that grant something count; one that only denies, or
    // that only passes on to files created later, lets no one read this file.
    constexpr ACCESS_MASK readRights = FILE_READ_DATA | GENERIC_READ | GENERIC_ALL | MAXIMUM_ALLOWED;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void *entry = nullptr;
        if (!GetAce(dacl, i, &entry))
            return true;
        const auto *header = static_cast<const ACE_HEADER *>(entry);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE))
            continue;
        auto *allowed = static_cast<ACCESS_ALLOWED_ACE *>(entry);
        if ((allowed->Mask & readRights) && !isTrusted(PSID(&allowed->SidStart)))
            return true;
    }
    return false;
}

} // namespace

bool othersMayRead(const QString &path)
{
    const std::wstring name = QDir::toNativeSeparators(path).toStdWString();
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(name.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                              nullptr, &descriptor)
        != ERROR_SUCCESS)
        return true;
    const std::unique_ptr<void, LocalFreer> freeDescriptor(descriptor);
    return letsOthersRead(dacl);
}

std::optional<bool> sddlLetsOthersRead(const QString &sddl)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const std::wstring text = sddl.toStdWString();
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        return std::nullopt;
    const std::unique_ptr<void, LocalFreer> freeDescriptor(descriptor);
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    if (!GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted))
        return std::nullopt;
    return letsOthersRead(present ? dacl : nullptr);
}

QString processUserSidText()
{
    std::vector<BYTE> sid = processUserSid();
    LPWSTR text = nullptr;
    if (sid.empty() || !ConvertSidToStringSidW(PSID(sid.data()), &text))
        return {};
    const std::unique_ptr<void, LocalFreer> freeText(text);
    return QString::fromWCharArray(text);
}

QString ownerOnlyAdvice(const QString &path)
{
    return QStringLiteral("icacls \"%1\" /inheritance:r /grant:r \"%USERNAME%:F\"")
        .arg(QDir::toNativeSeparators(path));
}

} // namespace hvi
