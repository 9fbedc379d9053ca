/*
 * Reads an INI file's lines into a map from "group/key" to the raw text after "=", so that
 * literal() can take a value with backslashes as written rather than as QSettings unescapes it.
 * The constructor fills m_raw once, and raw() looks a key up there. literal() keeps the value
 * QSettings already read whenever the line has no backslash. Otherwise it checks the quoting and
 * returns either the text as written or nothing, with a translated reason.
 */
#include "inivalues.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringDecoder>

namespace hvi {

IniFileLines::IniFileLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(file.readAll());
    // A UTF-8 byte-order mark would otherwise stick to the first key's name.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    QString group;
    // Lines are split on '\n' only; trimmed() then drops the '\r' of Windows line ends.
    for (const QString &rawLine : text.split(QLatin1Char('\n'))) {
        const QString line = rawLine.trimmed();
        // Comments are whole lines starting with ';' or '#'; a ';' later in a line stays in the
        // raw text for literal() to handle.
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            // "[ Database ]" gives the group "Database".
            group = line.mid(1, line.size() - 2).trimmed();
            // QSettings' name for keys outside any group.
            if (group.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0)
                group.clear();
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // Skips lines with no '=' and lines with an empty key ("=x" finds '=' at index 0).
        if (equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed();
        // Keys outside a group, or under [General], are stored bare; a repeated key overwrites the
        // earlier one, so the last line wins.
        m_raw.insert(group.isEmpty() ? key : group + QLatin1Char('/') + key, line.mid(equals + 1).trimmed());
    }
}

std::optional<QString> IniFileLines::raw(const QString &groupKey) const
{
    const auto it = m_raw.constFind(groupKey);
    if (it == m_raw.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<QString> IniFileLines::literal(const QString &groupKey, const QString &settingsValue,
                                             QString *refusal) const
{
    const std::optional<QString> line = raw(groupKey);
    // If the key has no line or the line has no backslash, QSettings' own reading is returned
    // unchanged.
    if (!line || !line->contains(QLatin1Char('\\')))
        return settingsValue;
    const auto refuse = [&](const char *why) -> std::optional<QString> {
        if (refusal)
            *refusal = QCoreApplication::translate("hvi::IniValues", why);
        return std::nullopt;
    };
    const QString &text = *line;
    if (text.startsWith(QLatin1Char('"'))) {
        // The first quote after the opening one ends the value: "C:\lab\x" ; note gives C:\lab\x.
        const qsizetype close = text.indexOf(QLatin1Char('"'), 1);
        if (close < 0)
            return refuse(QT_TRANSLATE_NOOP("hvi::IniValues",
                                            "opens a double quote that it never closes; write the whole value "
                                            "between two double quotes"));
        // Qt's reader takes that backslash and the quote as one escaped
        // quote, and the lines after it as part of the value.
        if (text.at(close - 1) == QLatin1Char('\\'))
            return refuse(QT_TRANSLATE_NOOP("hvi::IniValues",
                                            "ends with a backslash just before its closing double quote, which "
                                            "joins the next lines to it; leave that backslash out"));
        const QString rest = text.mid(close + 1).trimmed();
        // Only a comment may follow the closing quote.
        if (!rest.isEmpty() && !rest.startsWith(QLatin1Char(';')))
            return refuse(QT_TRANSLATE_NOOP("hvi::IniValues",
                                            "has text after its closing double quote; write the whole value "
                                            "between two double quotes"));
        return text.mid(1, close - 1);
    }
    // Unquoted, the value is everything before the first ';': C:\lab\new ; old gives C:\lab\new.
    QString value = text.section(QLatin1Char(';'), 0, 0).trimmed();
    if (value.contains(QLatin1Char('"')))
        return refuse(QT_TRANSLATE_NOOP("hvi::IniValues",
                                        "holds a double quote inside a value without quotes; write the whole "
                                        "value between two double quotes"));
    // value == text means no comment was cut off, so the backslash is the line's last character,
    // which QSettings reads as joining the next line.
    if (value == text && value.endsWith(QLatin1Char('\\')))
        return refuse(QT_TRANSLATE_NOOP("hvi::IniValues",
                                        "ends with a backslash, which joins the next line to it; write the value "
                                        "between two double quotes"));
    return value;
}

} // namespace hvi
