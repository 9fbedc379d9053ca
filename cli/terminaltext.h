#pragma once
// Texts laid out in columns for a terminal, where East Asian wide
// characters (连结池, 失败) take two columns.

#include <QString>

namespace hvi {

// The terminal columns text takes.
[[nodiscard]] int displayWidth(const QString &text);
// text followed by blanks up to width columns (nothing when it is wider).
[[nodiscard]] QString padded(const QString &text, int width);
// Blanks up to width columns, then text.
[[nodiscard]] QString paddedLeft(const QString &text, int width);

} // namespace hvi
