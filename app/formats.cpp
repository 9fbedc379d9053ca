/*
 * Turns variants into display text: dates in the system locale's short date and long time formats,
 * floating-point numbers to 15 significant digits with no exponent, and ISO-looking date strings
 * shown as dates again. formatSettings holds one process-wide FormatSettings, built from the
 * system locale on first use and returned by reference so that callers can change it. VarToStr
 * gives empty text for a null or invalid value, and VarToStrStrict throws for one.
 */
#include "formats.h"

#include "errors.h"

#include <QLocale>
#include <QRegularExpression>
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
    // The separators are fixed here, not taken from the locale.
    s.dateSeparator = QStringLiteral("/");
    s.timeSeparator = QStringLiteral(":");
    return s;
}
} // namespace

FormatSettings &formatSettings()
{
    static FormatSettings settings = regionalSettings();
    return settings;
}

QString DateTimeToStr(const QDateTime &value)
{
    const FormatSettings &s = formatSettings();
    // The formats come from the system locale, but the C locale writes any day or month names in
    // them.
    const QLocale c = QLocale::c();
    QString text = c.toString(value.date(), s.shortDateFormat);
    const QTime t = value.time();
    // A value at exactly midnight shows the date alone.
    if (t.hour() != 0 || t.minute() != 0 || t.second() != 0) {
        // Cut the fraction so that no format can show it.
        const QTime whole(t.hour(), t.minute(), t.second());
        text += QLatin1Char(' ') + c.toString(whole, s.longTimeFormat);
    }
    return text;
}

QDateTime parseIsoDateTime(const QString &text)
{
    static const QRegularExpression iso(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})(?:[ T](\d{2}):(\d{2})(?::(\d{2})(?:\.(\d{1,9}))?)?)?$)"));
    const QRegularExpressionMatch m = iso.match(text.trimmed());
    if (!m.hasMatch())
        return {};
    const QDate d(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    int ms = 0;
    if (m.hasCaptured(7))
        ms = QStringView(m.captured(7)).left(3).toString().leftJustified(3, QLatin1Char('0')).toInt();
    const QTime t(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), ms);
    // An impossible date or time, such as month 13 or hour 25, gives an invalid QDateTime; a
    // missing time part reads as midnight.
    if (!d.isValid() || !t.isValid())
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
        return DateTimeToStr(QDateTime(value.toDate(), QTime(0, 0)));
    case QMetaType::QString: {
        const QString text = value.toString();
        // Only text that starts with a digit, has at least 10 characters and a '-' at index 4 is
        // tried as a date; anything that fails to parse is returned unchanged.
        if (!text.isEmpty() && text.at(0).isDigit() && text.size() >= 10 && text.at(4) == QLatin1Char('-')) {
            const QDateTime dt = parseIsoDateTime(text);
            if (dt.isValid())
                return DateTimeToStr(dt);
        }
        return text;
    }
    default:
        return value.toString();
    }
}

QString VarToStr(const QVariant &value)
{
    // A null value gives empty text here instead of the strict variant's exception.
    if (!value.isValid() || value.isNull())
        return QString();
    return VarToStrStrict(value);
}

} // namespace hvi
