/*
 * Keeps one process-wide set of date and time formats and turns database values into display text
 * with it. formatSettings hands out a mutable reference to a static seeded once from the system
 * locale; fixFormatSettings overwrites it with fixed ISO formats, and every later dateTimeText
 * call reads whatever is then in force. VarToStr and VarToStrStrict dispatch on the variant's type
 * to numberText or dateTimeText, and parseIso is shared by the ISO test and parseIsoDateTime.
 */
#include "formats.h"

#include "errors.h"

#include <QLocale>
#include <cmath>

namespace hvi {

namespace {
FormatSettings regionalSettings()
{
    const QLocale locale = QLocale::system();
    FormatSettings s;
    s.shortDateFormat = locale.dateFormat(QLocale::ShortFormat);
    s.longDateFormat = locale.dateFormat(QLocale::LongFormat);
    s.shortTimeFormat = locale.timeFormat(QLocale::ShortFormat);
    s.longTimeFormat = locale.timeFormat(QLocale::LongFormat);
    s.dateSeparator = QStringLiteral("/");
    s.timeSeparator = QStringLiteral(":");
    return s;
}
} // namespace

FormatSettings &formatSettings()
{
    // Initialised on the first call only, so the system locale is read once; the assignment in
    // fixFormatSettings then replaces it for every later caller.
    static FormatSettings settings = regionalSettings();
    return settings;
}

FormatSettings fixedFormatSettings()
{
    FormatSettings f;
    f.shortDateFormat = QStringLiteral("yyyy-MM-dd");
    f.longDateFormat = QStringLiteral("yyyy-MM-dd");
    f.shortTimeFormat = QStringLiteral("HH:mm:ss");
    f.longTimeFormat = QStringLiteral("HH:mm:ss");
    f.dateSeparator = QStringLiteral("-");
    f.timeSeparator = QStringLiteral(":");
    return f;
}

void fixFormatSettings()
{
    formatSettings() = fixedFormatSettings();
}

QString dateTimeText(QDate date, QTime time)
{
    const FormatSettings &s = formatSettings();
    // The C locale makes the output depend only on the format string, not on the system's
    // language.
    const QLocale c = QLocale::c();
    QString text = c.toString(date, s.shortDateFormat);
    // Example: 00:00:00.500 counts as midnight and gives the date alone; 13:05:00 adds a blank and
    // the long time format.
    if (time.hour() != 0 || time.minute() != 0 || time.second() != 0) {
        // Cut the fraction so that no format can show it.
        const QTime whole(time.hour(), time.minute(), time.second());
        text += QLatin1Char(' ') + c.toString(whole, s.longTimeFormat);
    }
    return text;
}

namespace {

// Parses "yyyy-MM-dd", "yyyy-MM-dd HH:mm", "yyyy-MM-dd HH:mm:ss[.fff...]" or
// the same with "T". Hand-written: the reading list converts every timestamp
// of a refresh, and a regular expression cost more than the rest of the row.
bool parseIso(QStringView t, QDate *date, QTime *time)
{
    // Reads count decimal digits from at; it returns false, rather than reading past the end, when
    // the text is too short.
    const auto digits = [&t](qsizetype at, qsizetype count, int *value) {
        if (at + count > t.size())
            return false;
        int v = 0;
        for (qsizetype i = at; i < at + count; ++i) {
            const char16_t c = t[i].unicode();
            if (c < u'0' || c > u'9')
                return false;
            v = v * 10 + (c - u'0');
        }
        *value = v;
        return true;
    };
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0, ms = 0;
    // Fixed positions: year 0-3, '-' at 4, month 5-6, '-' at 7, day 8-9, then ' ' or 'T' at 10,
    // hour 11-12, ':' at 13, minute 14-15; a text of 11 to 15 characters fails on the hour digits
    // or the size test.
    if (!digits(0, 4, &y) || t.size() < 10 || t[4] != u'-' || !digits(5, 2, &mo) || t[7] != u'-'
        || !digits(8, 2, &d))
        return false;
    if (t.size() > 10) {
        if ((t[10] != u' ' && t[10] != u'T') || !digits(11, 2, &h) || t.size() < 16 || t[13] != u':'
            || !digits(14, 2, &mi))
            return false;
        qsizetype at = 16;
        if (t.size() > at) {
            if (t[at] != u':' || !digits(at + 1, 2, &sec))
                return false;
            at += 3;
            if (t.size() > at) {
                if (t[at] != u'.' || t.size() == at + 1)
                    return false;
                // Fraction digits weigh 100, 10 and 1 ms, then 0: ".5" gives 500 ms and ".123456"
                // gives 123.
                int scale = 100;
                for (qsizetype i = at + 1; i < t.size(); ++i) {
                    const char16_t c = t[i].unicode();
                    if (c < u'0' || c > u'9')
                        return false;
                    ms += (c - u'0') * scale;
                    scale /= 10;
                }
            }
        }
    }
    *date = QDate(y, mo, d);
    *time = QTime(h, mi, sec, ms);
    // Range checks are left to QDate and QTime: month 13 or hour 24 makes the result false, though
    // date and time have already been written.
    return date->isValid() && time->isValid();
}
} // namespace

QString DateTimeToStr(const QDateTime &value)
{
    return dateTimeText(value.date(), value.time());
}

bool isIsoDateTimeText(const QString &text, QDate *date, QTime *time)
{
    // The length and '-' test turns away most plain text before parsing; unlike parseIsoDateTime
    // it does not trim, so a padded timestamp stays text.
    return text.size() >= 10 && text.at(4) == QLatin1Char('-') && parseIso(text, date, time);
}

QDateTime parseIsoDateTime(const QString &text)
{
    QDate d;
    QTime t;
    if (!parseIso(QStringView(text).trimmed(), &d, &t))
        return {};
    return QDateTime(d, t);
}

QString numberText(double value)
{
    if (value == 0)
        return QStringLiteral("0");
    if (!std::isfinite(value))
        return QString::number(value);
    // 15 significant digits as the client layer shows them; no exponent.
    QString text = QString::number(value, 'f', std::max(0, 14 - int(std::floor(std::log10(std::fabs(value))))));
    // Zeros are stripped only after a point, so 1200 keeps its own.
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    if (text == QLatin1String("-0"))
        text = QStringLiteral("0");
    return text;
}

QString VarToStrStrict(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        throw VariantError(QStringLiteral("Could not convert variant of type (Null) into type (String)"));
    switch (value.metaType().id()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return numberText(value.toDouble());
    case QMetaType::QDateTime:
        return DateTimeToStr(value.toDateTime());
    case QMetaType::QDate:
        // A bare date becomes midnight, so only the date is shown.
        return DateTimeToStr(QDateTime(value.toDate(), QTime(0, 0)));
    case QMetaType::QString: {
        const QString text = value.toString();
        QDate d;
        QTime t;
        if (isIsoDateTimeText(text, &d, &t))
            return dateTimeText(d, t);
        return text;
    }
    default:
        return value.toString();
    }
}

QString VarToStr(const QVariant &value)
{
    // NULL is answered here, so this path never reaches the strict form's VariantError.
    if (!value.isValid() || value.isNull())
        return QString();
    return VarToStrStrict(value);
}

} // namespace hvi
