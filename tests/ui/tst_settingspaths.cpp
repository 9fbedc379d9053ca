// Paths, connection strings and the password in the settings file as a
// Windows user writes them: backslashes (before t, n, a, another backslash),
// quoted or not. They mean what they say, on both systems; a value that
// cannot be read as one is refused with the file, the key and the value (the
// password's with the file and the key only). A lab file in a folder whose
// path holds "\t", "\n" and "\a" opens, and the pool fields show its values.

#include "UnMain.h"
#include "Un_MyDM.h"
#include "connectionsettings.h"
#include "errors.h"
#include "fakeaudio.h"
#include "filemode.h"
#include "labdatabase.h"
#include "labelededit.h"
#include "monitorsettings.h"
#include "monitorwindow.h"
#include "recordingdialogs.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace hvi;
using namespace hvi::test;

// Each case writes its own settings file into one temporary folder and reads it back through the
// program's readers (readConnectionSettings, readMonitorSettings) or, in the last case, through
// the whole main window.
class TestSettingsPaths : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void pathValues_data();
    void pathValues();
    void refusedValues_data();
    void refusedValues();
    void connectOptionsAndTextFile();
    void backslashFolderOpensTheLab();

private:
    QString write(const QByteArray &text);
    QString writeSecret(const QByteArray &text);
    // One folder for every file the cases write; QTemporaryDir removes it with its contents when
    // the test object is destroyed.
    QTemporaryDir m_dir;
    // Counts files written so far, so each name is new and no case reads a file left by another.
    int m_files = 0;
};

QString TestSettingsPaths::write(const QByteArray &text)
{
    // The counter is raised before use: the first call gives settings-1.ini, the second
    // settings-2.ini.
    const QString path = m_dir.filePath(QStringLiteral("settings-%1.ini").arg(++m_files));
    QFile f(path);
    // A short write counts as a failure too, so the caller gets an empty path rather than a path
    // to half a file.
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
        return {};
    return path;
}

// A file that holds a password: readable by its owner only, or it is refused.
QString TestSettingsPaths::writeSecret(const QByteArray &text)
{
    const QString path = write(text);
    // The mode is set only after the text is written; if it cannot be set, the path is dropped so
    // the test never reads a file whose mode is wider than 0600.
    if (!path.isEmpty() && !setFileMode(path, 0600))
        return {};
    return path;
}

void TestSettingsPaths::pathValues_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("key"); // the key of the line; Database unless named
    // Every backslash here stands before a letter that would be an escape (t, n, a), and the
    // expected value is the line byte for byte.
    QTest::newRow("unquoted, \\t \\n \\a") << QByteArray(R"(C:\tmp\new\alarm\lab.db)")
                                         << QStringLiteral(R"(C:\tmp\new\alarm\lab.db)") << QString();
    QTest::newRow("quoted") << QByteArray(R"("C:\tmp\work\t1\lab.db")") << QStringLiteral(R"(C:\tmp\work\t1\lab.db)") << QString();
    // The quotes and the comment after them go; the semicolon-free text inside stays as it is.
    QTest::newRow("quoted, comment after") << QByteArray(R"("C:\lab\new\tnsnames\lab.db" ; the lab)")
                                           << QStringLiteral(R"(C:\lab\new\tnsnames\lab.db)") << QString();
    // Without quotes the comment starts at the semicolon, and the space before it is dropped too,
    // so the value ends at lab.db.
    QTest::newRow("unquoted, comment after") << QByteArray(R"(C:\lab\new\lab.db ; the lab)")
                                             << QStringLiteral(R"(C:\lab\new\lab.db)") << QString();
    // The two leading backslashes of a share stay two; they are not read as one escaped backslash.
    QTest::newRow("share, double backslash") << QByteArray(R"(\\labserver\share\new\lab.db)")
                                             << QStringLiteral(R"(\\labserver\share\new\lab.db)") << QString();
    QTest::newRow("spaces and Chinese") << QByteArray(R"("C:\实验室 监测\数据\lab.db")")
                                        << QStringLiteral(R"(C:\实验室 监测\数据\lab.db)") << QString();
    // Inside quotes a semicolon is part of the value, not the start of a comment.
    QTest::newRow("ODBC string, quoted") << QByteArray(R"("DRIVER={SQLite3};Database=C:\tmp\new\lab.db")")
                                         << QStringLiteral(R"(DRIVER={SQLite3};Database=C:\tmp\new\lab.db)") << QString();
    // Without a backslash QSettings reads the line as before.
    QTest::newRow("no backslash") << QByteArray("Cotton") << QStringLiteral("Cotton") << QString();
    QTest::newRow("no backslash, quoted with ;") << QByteArray(R"("DRIVER={x};DBQ=Cotton")")
                                                 << QStringLiteral("DRIVER={x};DBQ=Cotton") << QString();
    QTest::newRow("forward slashes") << QByteArray("C:/lab/new/lab.db") << QStringLiteral("C:/lab/new/lab.db") << QString();
    // The password, read the same way: what is written is what logs on.
    QTest::newRow("password pa\\ss") << QByteArray(R"(pa\ss)") << QStringLiteral(R"(pa\ss)")
                                       << QStringLiteral("Password");
    QTest::newRow("password a\\tb") << QByteArray(R"(a\tb)") << QStringLiteral(R"(a\tb)")
                                      << QStringLiteral("Password");
    // Quoted, the password keeps its semicolon, its space and the trailing backslash-n as two
    // characters.
    QTest::newRow("password quoted, ; and space") << QByteArray(R"("p;a\ss w\n")") << QStringLiteral(R"(p;a\ss w\n)")
                                                  << QStringLiteral("Password");
    // The double backslash stays double, and the comment after the space is dropped.
    QTest::newRow("password, comment after") << QByteArray(R"(x\\y ; the lab's)") << QStringLiteral(R"(x\\y)")
                                             << QStringLiteral("Password");
    QTest::newRow("password without backslash") << QByteArray("s3cret") << QStringLiteral("s3cret")
                                                 << QStringLiteral("Password");
}

// Writes one file per row, with the tested key in the [Database] section, and checks the parsed
// field and the keys that follow it.
void TestSettingsPaths::pathValues()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, database);
    QFETCH(QString, key);
    if (key.isEmpty())
        key = QStringLiteral("Database");
    // The keys after it are read as they were: a backslash swallows nothing.
    const QByteArray before = key == QLatin1String("Database") ? QByteArray() : QByteArray("Database=lab.db\r\n");
    // CRLF line ends, as a Windows editor writes them. For the row "password pa\ss" the file reads
    // [Database], Driver=QSQLITE, Database=lab.db, Password=pa\ss, User=lab, QueryTimeout=7.
    const QString path = writeSecret("[Database]\r\nDriver=QSQLITE\r\n" + before + key.toUtf8() + "=" + line
                                     + "\r\nUser=lab\r\nQueryTimeout=7\r\n");
    QStringList problems;
    const ConnectionSettings s = readConnectionSettings(path, &problems);
    // Password rows check the password field, every other row the database field.
    QCOMPARE(key == QLatin1String("Password") ? s.password : s.database, database);
    QCOMPARE(s.user, QStringLiteral("lab"));
    QCOMPARE(s.queryTimeout, 7);
    // An accepted value must also leave no problem behind.
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

void TestSettingsPaths::refusedValues_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("key"); // the key of the line; Database unless named
    // Each row is a value that cannot be read as one string; the reader must refuse the whole
    // file.
    QTest::newRow("quote never closed") << QByteArray(R"("C:\lab\new\lab.db)") << QString();
    QTest::newRow("text after the closing quote") << QByteArray(R"("C:\lab\new"\lab.db)") << QString();
    QTest::newRow("quote inside") << QByteArray(R"(C:\lab\"new"\lab.db)") << QString();
    QTest::newRow("ends with a backslash") << QByteArray(R"(C:\lab\new\)") << QString();
    QTest::newRow("backslash before the closing quote") << QByteArray(R"("C:\lab\new\")") << QString();
    QTest::newRow("password: quote never closed") << QByteArray(R"("pa\ss)") << QStringLiteral("Password");
    QTest::newRow("password: ends with a backslash") << QByteArray(R"(pa\ss\)") << QStringLiteral("Password");
    QTest::newRow("password: text after the closing quote") << QByteArray(R"("pa\s"s)") << QStringLiteral("Password");
}

// Expects readConnectionSettings to throw Error, and checks what the message says and, for the
// password, what it leaves out.
void TestSettingsPaths::refusedValues()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, key);
    if (key.isEmpty())
        key = QStringLiteral("Database");
    const bool secret = key == QLatin1String("Password");
    // Only the password files are made owner-only; these files use LF line ends.
    const QString path = secret ? writeSecret("[Database]\nDriver=QSQLITE\nDatabase=lab.db\nPassword=" + line + "\nUser=lab\n")
                                : write("[Database]\nDriver=QSQLITE\nDatabase=" + line + "\nUser=lab\n");
    try {
        (void)readConnectionSettings(path);
        // Reached only when the read returned normally.
        QFAIL("the file was not refused");
    } catch (const Error &e) {
        // The file is named as the user would write it: with backslashes on Windows.
        QVERIFY2(e.message().contains(QDir::toNativeSeparators(path)), qPrintable(e.message()));
        if (secret) {
            // The key, never the value, nor any part of it.
            QVERIFY2(e.message().contains(QStringLiteral("[Database] Password")), qPrintable(e.message()));
            // All three password rows begin with pa\s, so its absence shows no part of the value
            // was quoted.
            QVERIFY2(!e.message().contains(QStringLiteral("pa\\s")), qPrintable(e.message()));
        } else {
            // For the database the key and the value are quoted as written, e.g.
            // Database="C:\lab\new\lab.db for the first row.
            QVERIFY2(e.message().contains(QStringLiteral("Database=") + QString::fromUtf8(line)), qPrintable(e.message()));
        }
    }
}

// ConnectOptions in [Database] and TextFile in [Metrics] follow the same backslash rules; the same
// file is read once by each reader.
void TestSettingsPaths::connectOptionsAndTextFile()
{
    // In this C++ literal each doubled backslash is one backslash in the file, so the file holds
    // C:\tmp\new\trace.log.
    const QString path = write("[Database]\nDriver=QODBC\nDatabase=DSN=Cotton\n"
                               "ConnectOptions=SQL_ATTR_TRACEFILE=C:\\tmp\\new\\trace.log\n"
                               "[Metrics]\nTextFile=C:\\textfile\\new\\hvi.prom\n");
    QStringList problems;
    const ConnectionSettings s = readConnectionSettings(path, &problems);
    QCOMPARE(s.connectOptions, QStringLiteral(R"(SQL_ATTR_TRACEFILE=C:\tmp\new\trace.log)"));
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    const MonitorSettings m = readMonitorSettings(path);
#ifdef Q_OS_WIN
    QCOMPARE(m.metricsTextFile, QStringLiteral(R"(C:\textfile\new\hvi.prom)"));
    QVERIFY2(m.problems.isEmpty(), qPrintable(m.problems.join(QLatin1Char('\n'))));
#else
    // Not a full path on Linux: refused by name, with the value as written.
    QVERIFY(m.metricsTextFile.isEmpty());
    // One problem only: the other keys of the file are not reported.
    QCOMPARE(m.problems.size(), 1);
    QVERIFY2(m.problems.constFirst().contains(QStringLiteral(R"(TextFile=C:\textfile\new\hvi.prom)")),
             qPrintable(m.problems.constFirst()));
#endif

    // ConnectOptions has a quote that is never closed and TextFile ends with a backslash;
    // Database=x has no backslash and is kept.
    const QString refused = write("[Database]\nDatabase=x\nConnectOptions=\"A=C:\\tmp\n[Metrics]\nTextFile=C:\\a\\\n");
    problems.clear();
    const ConnectionSettings r = readConnectionSettings(refused, &problems);
    // Only the bad key is dropped, and it is reported once with its value as written.
    QVERIFY(r.connectOptions.isEmpty());
    QVERIFY2(problems.size() == 1 && problems.constFirst().contains(QStringLiteral("ConnectOptions=\"A=C:\\tmp")),
             qPrintable(problems.join(QLatin1Char('\n'))));
    const MonitorSettings rm = readMonitorSettings(refused);
    QVERIFY(rm.metricsTextFile.isEmpty());
    // The monitor reader refuses its own key in the same way, independently of the connection
    // reader.
    QVERIFY2(rm.problems.size() == 1 && rm.problems.constFirst().contains(QStringLiteral("TextFile=C:\\a\\")),
             qPrintable(rm.problems.join(QLatin1Char('\n'))));
}

void TestSettingsPaths::backslashFolderOpensTheLab()
{
    // On Windows three folders, written with backslashes; on Linux one folder
    // whose name holds the same backslashes, which a Linux path may.
#ifdef Q_OS_WIN
    const QString folder = m_dir.filePath(QStringLiteral("tmp/new/alarm"));
    // On Windows the separators become backslashes, so the settings hold the path as a user would
    // type it.
    const QString written = QDir::toNativeSeparators(folder + QStringLiteral("/lab.db"));
#else
    const QString folder = m_dir.filePath(QStringLiteral(R"(lab\tmp\new\alarm)"));
    // filePath joins with slashes; the backslashes are part of the one folder's name.
    const QString written = folder + QStringLiteral("/lab.db");
#endif
    // Both branches must leave \tmp\new\alarm in the text, or the case tests nothing.
    QVERIFY(written.contains(QStringLiteral(R"(\tmp\new\alarm)")));
    QVERIFY(QDir().mkpath(folder));
    // The database is created through the slash form of the path, with the process and session
    // counts the window is expected to show.
    LabDatabase lab(folder + QStringLiteral("/lab.db"));
    QVERIFY(lab.ok());
    lab.setProcesses(187);
    lab.setSessions(203);
    const QString settings = write("[Database]\r\nDriver=QSQLITE\r\nDatabase=" + written.toUtf8() + "\r\n");
    // Points the program at the new settings file until it is cleared after the window is gone.
    setConnectionSettingsPath(settings);
    // Message boxes are recorded instead of shown; their errors are checked once the window has
    // closed.
    RecordingDialogs boxes;
    FakeMixer mixer;
    RecordingSoundPlayer player;
    {
        // The window lives only in this block, so it is destroyed before the settings path is
        // cleared.
        MonitorWindow fixture;
        // The connection holds the path exactly as written, backslashes and all.
        QCOMPARE(mydm->SQLConn->settings().database, written);
        // The timer handler is called directly, so the fields are filled before the comparisons.
        fixture.window->TimerLJCTimer();
        QCOMPARE(fixture.window->leCurPro->text(), QStringLiteral("187"));
        QCOMPARE(fixture.window->leCurSess->text(), QStringLiteral("203"));
        QCOMPARE(fixture.window->leMaxPro->text(), QStringLiteral("300"));
    }
    setConnectionSettingsPath({});
    // Opening and reading the lab must not have raised any error box.
    QVERIFY2(boxes.errors.isEmpty(), qPrintable(boxes.errors.join(QLatin1Char('\n'))));
}

QTEST_MAIN(TestSettingsPaths)
#include "tst_settingspaths.moc"
