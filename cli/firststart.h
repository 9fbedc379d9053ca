#pragma once
// The hint that a first start without a settings file prints: where the file
// is expected, how to make it, and how to test it.

#include <QString>

#include <optional>

namespace hvi {

// A path as it can be pasted into the platform's shell (quoted when needed).
[[nodiscard]] QString pastablePath(const QString &path);

// <prefix>/share/hvi-lab-monitor when the running program is the installed
// one in <prefix>/lib/hvi-lab-monitor and the settings template is there;
// empty otherwise (a build tree). On Windows the program's own folder when the
// template lies beside it. Needs no application object.
[[nodiscard]] QString installedDataDir();

// How to make the settings file at settingsPath: with the setup script, or by
// copying the template. dataDir as below.
[[nodiscard]] QString settingsCreationAdvice(const QString &settingsPath, const QString &dataDir);

// One line for standard error when no file exists at settingsPath; empty when
// it exists. dataDir is installedDataDir(): the setup script and template
// named are the installed ones, or else the source tree's.
[[nodiscard]] std::optional<QString> missingSettingsHint(const QString &settingsPath, const QString &dataDir);

// The same for the window (a box beside it), in whole sentences; empty when
// the file exists.
[[nodiscard]] QString missingSettingsNotice(const QString &settingsPath, const QString &dataDir);

} // namespace hvi
