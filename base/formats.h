#pragma once
// Process-wide date and time formats. They start from the user's regional
// settings and are fixed by the main window's creation handler; every
// timestamp the window shows is written through DateTimeToStr.

#include <QDateTime>
#include <QString>
#include <QVariant>

namespace hvi {

struct FormatSettings
{
    QString shortDateFormat;
    QString longDateFormat;
    QString shortTimeFormat;
    QString longTimeFormat;
    QString dateSeparator;
    QString timeSeparator;
};

// The settings in force. Until fixFormatSettings() they hold the user's
// regional formats.
FormatSettings &formatSettings();

// The fixed formats every timestamp of the window is written with:
// "yyyy-MM-dd", "HH:mm:ss", "-" and ":".
[[nodiscard]] FormatSettings fixedFormatSettings();
// Puts the fixed formats in force (the main window's creation handler).
void fixFormatSettings();

// The short date format, then, unless the time of day is midnight to the
// second, one blank and the long time format. Fractions are never shown.
[[nodiscard]] QString DateTimeToStr(const QDateTime &value);
// The same for a date and a time of day given apart.
[[nodiscard]] QString dateTimeText(QDate date, QTime time);

// Whether VarToStrStrict shows text as a date-time (an ISO date-time, as
// SQLite delivers DATE columns), and which. Reads no format setting, so any
// thread may call it.
[[nodiscard]] bool isIsoDateTimeText(const QString &text, QDate *date, QTime *time);

// Database value to text, strict form: NULL raises VariantError. Numbers are
// plain decimal text (a zero is "0"); date-times, and texts that hold an ISO
// date-time (SQLite delivers DATE columns so), go through DateTimeToStr.
[[nodiscard]] QString VarToStrStrict(const QVariant &value);

// Lenient form: NULL becomes the empty text.
[[nodiscard]] QString VarToStr(const QVariant &value);

// A number as plain decimal text, without exponent and without trailing zeros.
[[nodiscard]] QString numberText(double value);

// Parses "yyyy-MM-dd", "yyyy-MM-dd HH:mm[:ss[.fff]]" or the same with "T";
// an invalid QDateTime for any other text.
[[nodiscard]] QDateTime parseIsoDateTime(const QString &text);

} // namespace hvi
