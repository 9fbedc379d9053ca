#pragma once
// Where the settings file lives by default and who may read it: the parts of
// the password rule that differ between Linux and Windows
// (settingsfileaccess_posix.cpp, settingsfileaccess_win.cpp).

#include <QString>

#include <optional>

namespace hvi {

// Linux: hvi-lab-monitor/connection.ini in the user's configuration folder
// (~/.config). Windows: hvi-lab-monitor\connection.ini in the user's roaming
// application data, which follows the user from desk to desk.
[[nodiscard]] QString defaultConnectionSettingsPath();

// Whether anyone but the file's owner may read the file at path. Linux: the
// group or others have the read bit. Windows: the file's access list grants
// reading to anyone but the user running the program, SYSTEM and the
// Administrators (who can read every file anyway); a file without an access
// list, or one whose list cannot be read, counts as readable by all.
[[nodiscard]] bool othersMayRead(const QString &path);

// How to make the file at path readable by its owner only.
[[nodiscard]] QString ownerOnlyAdvice(const QString &path);

#ifdef Q_OS_WIN
// The rule of othersMayRead over a security descriptor written in SDDL (its
// access list, D:); empty when the text is not SDDL.
[[nodiscard]] std::optional<bool> sddlLetsOthersRead(const QString &sddl);
// The SID of the user running the program, as text (S-1-5-21-...).
[[nodiscard]] QString processUserSidText();
#endif

} // namespace hvi
