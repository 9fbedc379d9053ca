/*
 * Measures and pads text in terminal columns. Each UTF-16 unit counts one column, or two when it
 * falls in the listed wide ranges; padded and paddedLeft add blanks on the right or left from that
 * count.
 */
#include "terminaltext.h"

#include <algorithm>

namespace hvi {

int displayWidth(const QString &text)
{
    int width = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool wide = (u >= 0x1100 && u <= 0x115F) || (u >= 0x2E80 && u <= 0xA4CF) ||
                          (u >= 0xAC00 && u <= 0xD7A3) || (u >= 0xF900 && u <= 0xFAFF) ||
                          (u >= 0xFE30 && u <= 0xFE4F) || (u >= 0xFF00 && u <= 0xFF60) ||
                          (u >= 0xFFE0 && u <= 0xFFE6);
        width += wide ? 2 : 1;
    }
    return width;
}

QString padded(const QString &text, int width)
{
    // Example: two wide characters measure 4, so padding to 6 adds 2 blanks; a wider text gets
    // none.
    return text + QString(std::max(0, width - displayWidth(text)), QLatin1Char(' '));
}

QString paddedLeft(const QString &text, int width)
{
    return QString(std::max(0, width - displayWidth(text)), QLatin1Char(' ')) + text;
}

} // namespace hvi
