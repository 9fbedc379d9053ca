/*
 * Parses a settings file into a map of trimmed raw value texts, keyed by the lookup form of each
 * key, plus the keys in file order, and reads typed values from it. The constructor either accepts
 * the whole file or sets m_refusal and keeps no keys. Each accessor normalises its key with
 * keyPath and lookup before searching; value() applies the quoting rules to the raw text, and
 * text, integer, duration and list build on it, adding each refusal or out-of-range value to
 * m_problems with the file's name in front, which is why they are not const.
 */
#include "inireader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>

namespace hvi {

namespace {

// Takes plain char pointers so that the texts marked with QT_TRANSLATE_NOOP in value() are
// translated where a refusal is built.
QString say(const char *context, const char *text)
{
    return QCoreApplication::translate(context, text);
}

// "Notify\1" and "Notify/1/" as QSettings names them: "Notify/1".
QString keyPath(QString key)
{
    // Example: "\Notify\1\" becomes "/Notify/1/" and then "Notify/1"; slashes inside the key are
    // not merged.
    key.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (key.startsWith(QLatin1Char('/')))
        key.remove(0, 1);
    while (key.endsWith(QLatin1Char('/')))
        key.chop(1);
    return key;
}

bool isComment(const QString &line)
{
    return line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#'));
}

// "[Notify]" or "[Notify] ; the chat": the group's name; nothing for any
// other line.
std::optional<QString> groupOf(const QString &line)
{
    if (!line.startsWith(QLatin1Char('[')))
        return std::nullopt;
    // The first ']' closes the name and only a comment may follow it: "[A]x" is no group and falls
    // through to the key=value test, "[ A ]" names A, and "[]" returns to the keys outside any
    // group.
    const qsizetype close = line.indexOf(QLatin1Char(']'));
    if (close < 0 || !isComment(line.mid(close + 1).trimmed()))
        return std::nullopt;
    return line.mid(1, close - 1).trimmed();
}

} // namespace

IniReader::IniReader(const QString &path) : m_path(path)
{
    const QFileInfo info(path);
    // A missing file is not refused: m_refusal stays empty and there are no keys.
    m_exists = info.exists();
    if (!m_exists)
        return;
    if (info.isDir()) {
        m_refusal = QCoreApplication::translate("hvi::IniReader", "is a folder, not a file");
        return;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_refusal = QCoreApplication::translate("hvi::IniReader", "cannot be read: %1").arg(file.errorString());
        return;
    }
    const QByteArray bytes = file.readAll();
    // The byte-order-mark test comes before the zero-byte test so that UTF-16 with a mark gets the
    // specific message; UTF-16 without one is caught by its zero bytes.
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        m_refusal = QCoreApplication::translate("hvi::IniReader", "is UTF-16 text; save it as UTF-8");
        return;
    }
    if (bytes.contains('\0')) {
        m_refusal = QCoreApplication::translate(
            "hvi::IniReader", "is not a text file (it holds zero bytes; UTF-16 text?); save it as UTF-8");
        return;
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    if (utf8.hasError()) {
        m_refusal = QCoreApplication::translate("hvi::IniReader", "is not UTF-8 text; save it as UTF-8");
        return;
    }
    // A UTF-8 byte-order mark decodes to U+FEFF, which trimmed() does not remove; left in, it
    // would sit before the first '[' or become part of the first key's name.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);

    QHash<QString, QString> raw;
    QStringList order;
    QString group;
    // Only '\n' splits; the '\r' of Windows line ends is removed by trimmed() below.
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = lines.at(i).trimmed();
        if (isComment(line))
            continue;
        if (const std::optional<QString> name = groupOf(line)) {
            group = keyPath(*name);
            // QSettings' name for the keys outside any group.
            if (sameKey(group, QStringLiteral("General")))
                group.clear();
            continue;
        }
        // The name needs at least one character before the first '=': "=x" and a line without '='
        // are refused, and "a=b=c" gives key a the value "b=c".
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        const QString name = equals > 0 ? keyPath(line.left(equals).trimmed()) : QString();
        // The line itself is not quoted: it may hold the password.
        if (name.isEmpty()) {
            m_refusal = QCoreApplication::translate(
                            "hvi::IniReader", "is not an INI file: line %1 is neither a [group] nor a key=value line")
                            .arg(i + 1);
            return;
        }
        const QString key = group.isEmpty() ? name : group + QLatin1Char('/') + name;
        // A repeated key keeps its first place and spelling in m_order, while the insert below
        // lets its last line's value win.
        if (!raw.contains(lookup(key)))
            order.append(key);
        raw.insert(lookup(key), line.mid(equals + 1).trimmed());
    }
    // Assigned only once every line is accepted, so a refusal partway leaves no keys at all.
    m_raw = std::move(raw);
    m_order = std::move(order);
}

QString IniReader::fileName() const
{
    return QDir::toNativeSeparators(m_path);
}

QString IniReader::lookup(const QString &key)
{
#ifdef Q_OS_WIN
    return key.toCaseFolded();
#else
    return key;
#endif
}

bool IniReader::sameKey(const QString &a, const QString &b)
{
    return lookup(a) == lookup(b);
}

QString IniReader::shownKey(const QString &key)
{
    // Only the first slash separates group and key: "Notify/1/Webhook" shows as "[Notify]
    // 1\Webhook"; a key without a slash shows as it stands.
    const qsizetype slash = key.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return key;
    return QStringLiteral("[%1] %2").arg(key.left(slash), QString(key.mid(slash + 1)).replace(QLatin1Char('/'), QLatin1Char('\\')));
}

QStringList IniReader::childGroups(const QString &group) const
{
    const QString prefix = lookup(keyPath(group) + QLatin1Char('/'));
    QStringList groups;
    // Example with group "Notify": "Notify/1/Webhook" yields child "1", while "Notify/Enabled" has
    // no further slash and is skipped; each child is listed once, in the order its first key
    // appears.
    for (const QString &key : m_order) {
        if (!lookup(key).startsWith(prefix))
            continue;
        const QString rest = key.mid(prefix.size());
        const qsizetype slash = rest.indexOf(QLatin1Char('/'));
        if (slash <= 0)
            continue;
        const QString child = rest.left(slash);
        if (std::none_of(groups.cbegin(), groups.cend(), [&](const QString &g) { return sameKey(g, child); }))
            groups.append(child);
    }
    return groups;
}

bool IniReader::contains(const QString &key) const
{
    return m_raw.contains(lookup(keyPath(key)));
}

std::optional<QString> IniReader::raw(const QString &key) const
{
    const auto it = m_raw.constFind(lookup(keyPath(key)));
    if (it == m_raw.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<QString> IniReader::value(const QString &key, QString *refusal, Shown shown) const
{
    const std::optional<QString> line = raw(key);
    if (!line)
        return std::nullopt;
    const auto refuse = [&](const char *why) -> std::optional<QString> {
        if (refusal) {
            // With KeyOnly the message names the key and leaves the value text out.
            const QString named = shown == Shown::KeyOnly ? shownKey(keyPath(key))
                                                          : shownKey(keyPath(key)) + QLatin1Char('=') + *line;
            *refusal = named + QLatin1Char(' ') + say("hvi::IniReader", why);
        }
        return std::nullopt;
    };
    const QString &text = *line;
    if (text.startsWith(QLatin1Char('"'))) {
        // The first quote after the opening one closes the value: the raw text "" gives the empty
        // text, and "a"b" is refused for the b" after the close.
        const qsizetype close = text.indexOf(QLatin1Char('"'), 1);
        if (close < 0)
            return refuse(QT_TRANSLATE_NOOP("hvi::IniReader",
                                            "opens a double quote that it never closes; write the whole value "
                                            "between two double quotes"));
        if (text.at(close - 1) == QLatin1Char('\\'))
            return refuse(QT_TRANSLATE_NOOP("hvi::IniReader",
                                            "holds a backslash just before a double quote, which INI files read "
                                            "as a quote inside the value; leave that backslash out"));
        const QString rest = text.mid(close + 1).trimmed();
        if (!rest.isEmpty() && !rest.startsWith(QLatin1Char(';')))
            return refuse(QT_TRANSLATE_NOOP("hvi::IniReader",
                                            "has text after its closing double quote; write the whole value "
                                            "between two double quotes"));
        return text.mid(1, close - 1);
    }
    // A comment starts at a ";" with a blank before it: "A;B" is a value.
    qsizetype end = text.size();
    // Example: "A;B" stays whole, "A ;B" gives "A", and ";x" gives the empty text.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char(';') && (i == 0 || text.at(i - 1).isSpace())) {
            end = i;
            break;
        }
    }
    const QString value = text.left(end).trimmed();
    // These checks run on the text after the comment is cut, so a backslash inside the comment
    // does not count.
    if (value.contains(QLatin1String("\\\"")))
        return refuse(QT_TRANSLATE_NOOP("hvi::IniReader",
                                        "holds a backslash just before a double quote, which INI files read as a "
                                        "quote inside the value; leave that backslash out"));
    if (value.endsWith(QLatin1Char('\\')))
        return refuse(QT_TRANSLATE_NOOP("hvi::IniReader",
                                        "ends with a backslash, which INI files read as joining the next line to "
                                        "it; leave that backslash out"));
    return value;
}

std::optional<QString> IniReader::text(const QString &key, const QString &otherwise, Shown shown)
{
    QString refusal;
    const std::optional<QString> v = value(key, &refusal, shown);
    // A missing key leaves refusal empty and adds no problem; only a key that is given but
    // unreadable does.
    if (!v && !refusal.isEmpty())
        problem(QCoreApplication::translate("hvi::IniReader", "%1; %2").arg(refusal, otherwise));
    return v;
}

std::optional<int> IniReader::integer(const QString &key, int min, int max, const QString &what,
                                      const QString &otherwise, Empty empty)
{
    const std::optional<QString> v = text(key, otherwise);
    // With Empty::NotGiven, "Key=" is silently not given; with Empty::Invalid the empty text fails
    // toInt below and is reported.
    if (!v || (v->isEmpty() && empty == Empty::NotGiven))
        return std::nullopt;
    bool ok = false;
    const int n = v->toInt(&ok);
    // Both bounds are inclusive. Example: Port=70000 against 1 to 65535 records "Port=70000 is not
    // a port from 1 to 65535; ..." and gives nothing.
    if (ok && n >= min && n <= max)
        return n;
    problem(key, *v,
            QCoreApplication::translate("hvi::IniReader", "is not %1 from %2 to %3").arg(what).arg(min).arg(max),
            otherwise);
    return std::nullopt;
}

std::optional<int> IniReader::duration(const QString &key, Unit unit, int min, int max, const QString &otherwise,
                                       Empty empty)
{
    // The unit only picks the wording of the problem; the number is returned as written, with no
    // conversion.
    QString what;
    switch (unit) {
    case Unit::Seconds:
        what = QCoreApplication::translate("hvi::IniReader", "a number of seconds");
        break;
    case Unit::Minutes:
        what = QCoreApplication::translate("hvi::IniReader", "a number of minutes");
        break;
    case Unit::Days:
        what = QCoreApplication::translate("hvi::IniReader", "a number of days");
        break;
    }
    return integer(key, min, max, what, otherwise, empty);
}

std::optional<QStringList> IniReader::list(const QString &key, const QString &otherwise)
{
    const std::optional<QString> v = text(key, otherwise);
    if (!v)
        return std::nullopt;
    QStringList words;
    // Example: "a, ,b," gives a and b; an empty value gives an empty list, not nothing.
    for (const QString &word : v->split(QLatin1Char(','))) {
        if (!word.trimmed().isEmpty())
            words.append(word.trimmed());
    }
    return words;
}

void IniReader::problem(const QString &what)
{
    m_problems.append(fileName() + QStringLiteral(": ") + what);
}

void IniReader::problem(const QString &key, const QString &value, const QString &why, const QString &otherwise)
{
    problem(QCoreApplication::translate("hvi::IniReader", "%1; %2")
                .arg(shownKey(keyPath(key)) + QLatin1Char('=') + value + QLatin1Char(' ') + why, otherwise));
}

} // namespace hvi
