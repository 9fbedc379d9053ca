#pragma once
// The program's name and version, as --version and --check print them.

#include <QString>

namespace hvi {

// "hvi-lab-monitor".
[[nodiscard]] QString programName();
// "1.0".
[[nodiscard]] QString programVersion();
// "hvi-lab-monitor 1.0".
[[nodiscard]] QString versionText();

} // namespace hvi
