#pragma once
// The settings file, read line by line as the user wrote it. Every reader of
// the file (the connection, the desk's own keys, the group chat) reads it
// through this class, so one file has one meaning.
//
// Qt's QSettings is not used for it: its INI format takes a double quote as
// opening a text that runs on over the next lines until another quote
// ("Lab=Q"x" swallowed every key after it, the chat's targets with them,
// without a word), a backslash as an escape ("C:\lab\new" loses its "\n") or,
// at the end of a line, as joining the next line, a ";" anywhere as a
// comment ("Lab=A;B" read as "A"), and a comma as making a list. Here:
//
//   - a line is "[group]", "key=value", empty, or a comment (";" or "#"
//     first); anything else refuses the file;
//   - a key of a numbered group is written "1\Webhook"; "[General]" is no
//     group; the last line of a key wins; keys compare as QSettings compared
//     them (exactly on Linux, ignoring case on Windows);
//   - a value in double quotes is the text between them, every character as
//     it stands (";", ",", "\", spaces); after the closing quote only a
//     comment may follow;
//   - a value without quotes is the text up to a comment (a ";" at its start
//     or after a blank), trimmed, every character as it stands: "Q"x" is
//     Q"x, "A;B" is A;B, "C:\lab\new" is C:\lab\new;
//   - a value that other INI readers would read otherwise, so that what was
//     meant cannot be known, is refused: a quote opened and never closed,
//     text after the closing quote, a backslash just before a double quote
//     (an escaped quote to them), a backslash at the very end (the next line
//     joined to them).
// A value is never joined to another line, so a refused value never takes a
// key or a group with it.
//
// Each refusal and each value out of its range is a problem that names the
// file, the key and the value as written, never a secret's value.

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace hvi {

class IniReader
{
public:
    // A secret (the database password, a robot's webhook or secret): its
    // problems name the key only.
    enum class Shown { Value, KeyOnly };
    // For a number: whether "Key=" counts as not given or as a bad value.
    enum class Empty { NotGiven, Invalid };
    enum class Unit { Seconds, Minutes, Days };

    // Reads the file at path (UTF-8). A missing file has no keys; so has one
    // that cannot be read as settings, and refusal() says why.
    explicit IniReader(const QString &path);

    [[nodiscard]] bool exists() const { return m_exists; }
    // The file's name as its user writes it (native separators).
    [[nodiscard]] QString fileName() const;
    // Why the file cannot be read as settings at all, to follow its name
    // ("is not UTF-8 text; save it as UTF-8"); empty when it can.
    [[nodiscard]] const QString &refusal() const { return m_refusal; }

    // Every key the file gives, as "Group/Key" ("Notify/1/Webhook"), in the
    // order of the file.
    [[nodiscard]] const QStringList &keys() const { return m_order; }
    // The groups directly under group that hold keys ("1", "2" under "Notify").
    [[nodiscard]] QStringList childGroups(const QString &group) const;
    [[nodiscard]] bool contains(const QString &key) const;
    // Whether two keys or names are the same key of the file.
    [[nodiscard]] static bool sameKey(const QString &a, const QString &b);
    // A key as a message shows it: "[Notify] 1\Webhook".
    [[nodiscard]] static QString shownKey(const QString &key);

    // The text after "=", as it stands, trimmed; nothing when not given.
    [[nodiscard]] std::optional<QString> raw(const QString &key) const;

    // The value of key, read as above; nothing when it is not given, or when
    // it cannot be read as one value: then *refusal says so with the key and
    // (unless shown is KeyOnly) the value as written.
    [[nodiscard]] std::optional<QString> value(const QString &key, QString *refusal,
                                               Shown shown = Shown::Value) const;

    // value(), a refusal added to problems() with what happens instead
    // ("no metrics file is written").
    [[nodiscard]] std::optional<QString> text(const QString &key, const QString &otherwise,
                                              Shown shown = Shown::Value);
    // A whole number from min to max; anything else is a problem ("is not a
    // port from 1 to 65535; ...") and gives nothing. what: "a port".
    [[nodiscard]] std::optional<int> integer(const QString &key, int min, int max, const QString &what,
                                             const QString &otherwise, Empty empty);
    // A whole number of unit from min to max, in that unit.
    [[nodiscard]] std::optional<int> duration(const QString &key, Unit unit, int min, int max,
                                              const QString &otherwise, Empty empty);
    // The words between commas, trimmed, empty ones left out.
    [[nodiscard]] std::optional<QStringList> list(const QString &key, const QString &otherwise);

    // A problem with the file's values, fit for the log: "FILE: what".
    void problem(const QString &what);
    // A problem with key's value as read: "FILE: [Group] Key=value why; otherwise".
    void problem(const QString &key, const QString &value, const QString &why, const QString &otherwise);
    [[nodiscard]] const QStringList &problems() const { return m_problems; }

private:
    [[nodiscard]] static QString lookup(const QString &key);

    QString m_path;
    bool m_exists = false;
    QString m_refusal;
    QHash<QString, QString> m_raw; // by lookup(key)
    QStringList m_order;
    QStringList m_problems;
};

} // namespace hvi
