#pragma once
// Values of the settings file that hold a path, a connection string or the
// password, read as the user wrote them. QSettings' INI format takes a backslash as an
// escape ("C:\lab\new\tnsnames" loses its "\n" and "\t"), and a backslash at
// the end of a line joins the next line to it. Windows users write paths
// with backslashes, so for these keys a line that holds a backslash is read
// as it stands:
//   - in double quotes, the text between them, every backslash kept; after
//     the closing quote only a comment (";" ...) may follow;
//   - without quotes, the text up to a ";" (a comment, as QSettings reads
//     it), trimmed, every backslash kept.
// A line without a backslash is left to QSettings. What still cannot be the
// value the user meant (an opening quote that is never closed, text after
// the closing quote, a quote inside an unquoted value, a backslash at the end
// of the value, inside quotes or not) is refused.

#include <QHash>
#include <QString>
#include <QVariant>

#include <optional>

namespace hvi {

class IniFileLines
{
public:
    // Reads the lines of the INI file at path (UTF-8); an unreadable file has
    // no lines.
    explicit IniFileLines(const QString &path);

    // The text after "=" on the line of groupKey ("Database/Database"), as it
    // stands, trimmed; nothing when the file has no such line. The last line
    // wins, as in QSettings.
    [[nodiscard]] std::optional<QString> raw(const QString &groupKey) const;

    // The value of groupKey, a path or a connection string: settingsValue
    // (what QSettings read) when the line holds no backslash, else the line
    // read as above. Nothing, with *refusal saying why (without the value),
    // when the line cannot be read as one value.
    [[nodiscard]] std::optional<QString> literal(const QString &groupKey, const QString &settingsValue,
                                                 QString *refusal) const;

private:
    QHash<QString, QString> m_raw;
};

} // namespace hvi
