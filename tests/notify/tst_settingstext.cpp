// Every text key of every group of the settings file, with a double quote, a
// backslash, a semicolon, a comma or blanks in its value, read by the three
// readers of the file (the connection, the desk's own keys, the group chat).
// Each value means what it says, or it is refused with the file, the key and
// the value (a secret's key only); and every other key of the file, in its
// own group and in the others, is read as if the value were not there:
// a value never takes a group with it (Lab=Q"x once silenced the chat).

#include "connectionsettings.h"
#include "errors.h"
#include "filemode.h"
#include "monitorsettings.h"
#include "notifysettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

using namespace hvi;
using namespace hvi::test;

namespace {

// What a key's value must be, once read as written.
enum class Meaning {
    Text,     // any text, blanks at its ends dropped
    Exact,    // the password: between quotes, blanks and all
    FullPath, // a full path
    File,     // a file that can be read
    Url,      // an http or https URL
    Kind,     // a robot's kind
    Monitors, // monitors' names, separated by commas
};

struct TextKey
{
    QString key;    // "Notify/1/Kind"
    QString before; // the value, split where the odd character goes
    QString after;
    Meaning meaning;
    bool secret = false;
};

QString shown(const QString &key)
{
    const qsizetype slash = key.indexOf(QLatin1Char('/'));
    return QStringLiteral("[%1] %2").arg(key.left(slash), QString(key.mid(slash + 1)).replace(QLatin1Char('/'), QLatin1Char('\\')));
}

} // namespace

class TestSettingsText : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void eachTextKey_data();
    void eachTextKey();

private:
    // The file with key's line, first in its group, written as line.
    QString write(const QString &key, const QString &line);
    // What the three readers read: every key's value; "refused: ..." for a
    // file the connection refuses.
    QMap<QString, QString> read(const QString &path, QStringList *problems, QString *refusal);

    QTemporaryDir m_dir;
    QList<std::pair<QString, QStringList>> m_groups; // "Database" -> "Driver=QSQLITE", ...
    QMap<QString, QString> m_base;
    int m_files = 0;
};

void TestSettingsText::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString dir = m_dir.path();
    QFile ca(dir + QStringLiteral("/ca.pem"));
    QVERIFY(ca.open(QIODevice::WriteOnly));
    ca.close();
    m_groups = {
        {"Database",
         {"Driver=QSQLITE", "Database=" + dir + "/lab.db", "User=lab", "Password=pw", "Host=db.lab", "Port=1521",
          "ConnectOptions=QSQLITE_BUSY_TIMEOUT=5", "QueryTimeout=7"}},
        {"History", {"RetentionDays=30"}},
        {"Metrics", {"MetricsPort=9464", "MetricsAddress=127.0.0.2", "TextFile=" + dir + "/m.prom"}},
        {"Desk", {"StaleAfter=600", "StartWatching=pool,sensors"}},
        {"Notify",
         {"Lab=Lab 1", "RepeatMinutes=5", "CaFile=" + dir + "/ca.pem",
          "1\\Webhook=https://h.example/hook?access_token=tok-1", "1\\Kind=dingtalk", "1\\Secret=SECbase",
          "2\\Webhook=http://10.0.0.5/hook/tok-2", "2\\Kind=json"}},
    };
    QStringList problems;
    QString refusal;
    m_base = read(write(QString(), QString()), &problems, &refusal);
    QVERIFY2(refusal.isEmpty(), qPrintable(refusal));
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    QCOMPARE(m_base.value("Notify/Lab"), QStringLiteral("Lab 1"));
    QCOMPARE(m_base.value("Notify/2/Kind"), QStringLiteral("json"));
    QCOMPARE(m_base.value("Desk/StartWatching"), QStringLiteral("pool,sensors"));
}

QString TestSettingsText::write(const QString &key, const QString &line)
{
    QString text;
    for (const auto &[group, lines] : std::as_const(m_groups)) {
        text += QLatin1Char('[') + group + QStringLiteral("]\n");
        const QString name = key.startsWith(group + QLatin1Char('/'))
                                 ? QString(key.mid(group.size() + 1)).replace(QLatin1Char('/'), QLatin1Char('\\'))
                                 : QString();
        if (!name.isEmpty())
            text += name + QLatin1Char('=') + line + QLatin1Char('\n');
        for (const QString &l : lines) {
            if (name.isEmpty() || !l.startsWith(name + QLatin1Char('=')))
                text += l + QLatin1Char('\n');
        }
    }
    const QString path = m_dir.filePath(QStringLiteral("connection-%1.ini").arg(++m_files));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(text.toUtf8());
    f.close();
    // It holds a password.
    return setFileMode(path, 0600) ? path : QString();
}

QMap<QString, QString> TestSettingsText::read(const QString &path, QStringList *problems, QString *refusal)
{
    QMap<QString, QString> v;
    try {
        const ConnectionSettings c = readConnectionSettings(path, problems);
        v["Database/Driver"] = c.driver;
        v["Database/Database"] = c.database;
        v["Database/User"] = c.user;
        v["Database/Password"] = c.password;
        v["Database/Host"] = c.host;
        v["Database/Port"] = QString::number(c.port);
        v["Database/ConnectOptions"] = c.connectOptions;
        v["Database/QueryTimeout"] = QString::number(c.queryTimeout);
    } catch (const Error &e) {
        *refusal = e.message();
    }
    const MonitorSettings m = readMonitorSettings(path);
    *problems += m.problems;
    v["History/RetentionDays"] = QString::number(m.retentionDays);
    v["Metrics/MetricsPort"] = QString::number(m.metricsPort);
    v["Metrics/MetricsAddress"] = m.metricsAddress;
    v["Metrics/TextFile"] = m.metricsTextFile;
    v["Desk/StaleAfter"] = QString::number(m.staleAfter);
    QStringList names;
    for (Monitor monitor : m.startWatching)
        names << monitorName(monitor);
    v["Desk/StartWatching"] = names.join(QLatin1Char(','));
    const NotifySettings n = readNotifySettings(path);
    *problems += n.problems;
    v["Notify/Lab"] = n.lab;
    v["Notify/RepeatMinutes"] = QString::number(n.repeatMs / 60000);
    v["Notify/CaFile"] = n.caFile;
    for (const NotifyTarget &t : n.targets) {
        const QString number = t.webhook.toString().contains(QStringLiteral("tok-1")) ? QStringLiteral("1")
                                                                                        : QStringLiteral("2");
        const QString prefix = QStringLiteral("Notify/") + number + QLatin1Char('/');
        if (v.contains(prefix + QStringLiteral("Kind")))
            v[prefix + QStringLiteral("Kind")] = QStringLiteral("read twice");
        else
            v[prefix + QStringLiteral("Kind")] = notifyKindName(t.kind);
        v[prefix + QStringLiteral("Webhook")] = t.webhook.toString();
        v[prefix + QStringLiteral("Secret")] = t.secret;
    }
    return v;
}

void TestSettingsText::eachTextKey_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("line");    // after "Key="
    QTest::addColumn<QString>("written"); // the value as the line means it; null: refused as written
    QTest::addColumn<int>("meaning");
    QTest::addColumn<bool>("secret");

    const QString dir = m_dir.path();
    const QList<TextKey> keys{
        {"Database/Driver", "QSQ", "LITE", Meaning::Text},
        {"Database/Database", dir + "/la", "b.db", Meaning::Text},
        {"Database/User", "la", "b", Meaning::Text},
        {"Database/Password", "Qa7pw", "Zx9", Meaning::Exact, true},
        {"Database/Host", "db.", "lab", Meaning::Text},
        {"Database/ConnectOptions", "QSQLITE_BUSY_TIMEOUT=", "5", Meaning::Text},
        {"Metrics/MetricsAddress", "127.0.", "0.2", Meaning::Text},
        {"Metrics/TextFile", dir + "/m", ".prom", Meaning::FullPath},
        {"Desk/StartWatching", "pool", "sensors", Meaning::Monitors},
        {"Notify/Lab", "Lab", " 1", Meaning::Text},
        {"Notify/CaFile", dir + "/c", "a.pem", Meaning::File},
        {"Notify/1/Webhook", "https://h.example/hook?access_token=tok-1&x=", "y", Meaning::Url, true},
        {"Notify/1/Kind", "ding", "talk", Meaning::Kind},
        {"Notify/1/Secret", "SECpa", "ss1", Meaning::Text, true},
    };
    for (const TextKey &k : keys) {
        const QString &a = k.before;
        const QString &b = k.after;
        const QString whole = a + b;
        const QList<std::pair<QString, QString>> forms{
            {a + "\"" + b, a + "\"" + b},
            {a + "\\" + b, a + "\\" + b},
            {a + ";" + b, a + ";" + b},
            {a + "," + b, a + "," + b},
            {"   " + whole + "  ", whole},
            {whole + " ; a comment", whole},
            {"\"" + a + "; ," + b + "\"", a + "; ," + b},
            {"\"  " + whole + "  \"", "  " + whole + "  "},
            {"\"" + whole, QString()},
            {"\"" + a + "\"" + b, QString()},
            {"\"" + whole + "\\\"", QString()},
            {whole + "\\", QString()},
            {a + "\\\"" + b, QString()},
        };
        for (const auto &[line, written] : forms)
            QTest::addRow("%s=%s", qPrintable(k.key), qPrintable(line))
                << k.key << line << written << int(k.meaning) << k.secret;
    }
}

void TestSettingsText::eachTextKey()
{
    QFETCH(QString, key);
    QFETCH(QString, line);
    QFETCH(QString, written);
    QFETCH(int, meaning);
    QFETCH(bool, secret);
    const QString path = write(key, line);
    QVERIFY(!path.isEmpty());
    const Meaning what = Meaning(meaning);
    const QString value = what == Meaning::Exact ? written : written.trimmed();
    if (what == Meaning::File && !written.isNull()) {
        // The file named, where the system lets a file have that name.
        QFile f(value);
        if (f.open(QIODevice::WriteOnly))
            f.close();
    }

    QStringList problems;
    QString refusal;
    const QMap<QString, QString> got = read(path, &problems, &refusal);

    // What the key's value means, or why it is refused.
    QMap<QString, QString> expected = m_base;
    QStringList named; // what the one problem must hold; empty: no problem
    QString shownValue = written.isNull() ? line.trimmed() : value;
    bool accepted = !written.isNull();
    QString readAs = value;
    if (accepted) {
        switch (what) {
        case Meaning::Text:
        case Meaning::Exact:
            break;
        case Meaning::FullPath:
            accepted = !QFileInfo(value).isRelative();
            break;
        case Meaning::File:
            accepted = QFileInfo(value).isReadable();
            break;
        case Meaning::Url: {
            const QUrl url(value, QUrl::StrictMode);
            accepted = url.isValid() && !url.host().isEmpty() && url.scheme().startsWith(QLatin1String("http"));
            readAs = url.toString();
            break;
        }
        case Meaning::Kind: {
            const auto kind = notifyKindFromName(value);
            accepted = kind.has_value();
            if (kind)
                readAs = notifyKindName(*kind);
            break;
        }
        case Meaning::Monitors:
            break;
        }
    }
    if (what == Meaning::Monitors && accepted) {
        // Each word that names no monitor is a problem of its own.
        QStringList monitors;
        for (const QString &word : value.split(QLatin1Char(','))) {
            const QString w = word.trimmed();
            if (w.isEmpty())
                continue;
            if (monitorFromName(w.toLower())) {
                if (!monitors.contains(w.toLower()))
                    monitors << w.toLower();
            } else {
                named << w;
            }
        }
        expected[key] = monitors.join(QLatin1Char(','));
        QCOMPARE(got, expected);
        QCOMPARE(problems.size(), named.size());
        for (qsizetype i = 0; i < named.size(); ++i) {
            QVERIFY2(problems.at(i).startsWith(QDir::toNativeSeparators(path) + QStringLiteral(": ")),
                     qPrintable(problems.at(i)));
            QVERIFY2(problems.at(i).contains(QStringLiteral("[Desk] StartWatching")), qPrintable(problems.at(i)));
            QVERIFY2(problems.at(i).contains(QLatin1Char('\'') + named.at(i) + QLatin1Char('\'')),
                     qPrintable(problems.at(i)));
        }
        return;
    }

    const bool target = key.startsWith(QLatin1String("Notify/1/"));
    if (accepted) {
        expected[key] = readAs;
    } else if (target) {
        // That target is left out; the other is sent.
        for (const char *k : {"Webhook", "Kind", "Secret"})
            expected.remove(QStringLiteral("Notify/1/") + QLatin1String(k));
    } else {
        // Its default.
        const QMap<QString, QString> defaults{{"Database/Driver", "QOCI"}, {"Database/User", "InsUser"},
                                              {"Metrics/MetricsAddress", "127.0.0.1"}};
        expected[key] = defaults.value(key);
    }

    // The password and the database are refused with the whole file.
    if (!accepted && (key == QLatin1String("Database/Database") || key == QLatin1String("Database/Password"))) {
        QVERIFY2(refusal.contains(QDir::toNativeSeparators(path)), qPrintable(refusal));
        QVERIFY2(refusal.contains(shown(key) + (secret ? QString() : QLatin1Char('=') + shownValue)),
                 qPrintable(refusal));
        if (secret)
            QVERIFY2(!refusal.contains(QStringLiteral("Qa7pw")) && !refusal.contains(QStringLiteral("Zx9")),
                     qPrintable(refusal));
        for (auto it = expected.begin(); it != expected.end();) {
            if (it.key().startsWith(QLatin1String("Database/")))
                it = expected.erase(it);
            else
                ++it;
        }
        QCOMPARE(got, expected);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
        return;
    }
    QVERIFY2(refusal.isEmpty(), qPrintable(refusal));
    QCOMPARE(got, expected);
    if (accepted) {
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
        return;
    }
    QCOMPARE(problems.size(), 1);
    const QString &problem = problems.constFirst();
    QVERIFY2(problem.startsWith(QDir::toNativeSeparators(path) + QStringLiteral(": ")), qPrintable(problem));
    if (secret) {
        QVERIFY2(problem.contains(shown(key)), qPrintable(problem));
        for (const char *part : {"tok-1", "SECpa", "ss1"})
            QVERIFY2(!problem.contains(QLatin1String(part)), qPrintable(problem));
    } else {
        QVERIFY2(problem.contains(shown(key) + QLatin1Char('=') + shownValue), qPrintable(problem));
    }
}

QTEST_GUILESS_MAIN(TestSettingsText)
#include "tst_settingstext.moc"
