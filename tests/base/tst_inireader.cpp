// The settings file's reader: a value means what it says (a quote, a
// backslash, a semicolon, a comma, blanks) or is refused with the file, the
// key and the value, and a refused value never takes the keys after it.
// Numbers, lists and whole-file refusals read through the same reader.

#include "inireader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace hvi;

// Each *_data slot fills a table, and QtTest runs the slot with the same name once per row. All
// rows share m_dir and m_files, so every file written during a run stays apart from the others.
class TestIniReader : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void values_data();
    void values();
    void secretsAreNeverQuoted();
    void numbers_data();
    void numbers();
    void listsSplitAtCommas();
    void groupsAndKeys();
    void refusedFiles_data();
    void refusedFiles();

private:
    // Writes the bytes to a new file and returns its path. It returns an empty path if the file
    // cannot be opened or the write is short, so the reader's own errors are not mistaken for a
    // setup failure.
    QString write(const QByteArray &text);
    QTemporaryDir m_dir;
    // Only ever incremented, by write(), to number the files.
    int m_files = 0;
};

QString TestIniReader::write(const QByteArray &text)
{
    // The counter is incremented before use, so the first call writes settings-1.ini and the third
    // writes settings-3.ini. No row ever reads a file left behind by an earlier row.
    const QString path = m_dir.filePath(QStringLiteral("settings-%1.ini").arg(++m_files));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
        return {};
    return path;
}

void TestIniReader::values_data()
{
    QTest::addColumn<QByteArray>("written"); // after "Lab="
    QTest::addColumn<QString>("read");       // null: refused
    // This is a null QString, which differs from QStringLiteral("") (empty but not null). values()
    // uses that difference to tell a refused value apart from a value read as empty text.
    const QString refused;
    QTest::newRow("a quote inside") << QByteArray(R"(Q"x)") << QStringLiteral(R"(Q"x)");
    QTest::newRow("a quote at the end") << QByteArray(R"(Lab 1")") << QStringLiteral(R"(Lab 1")");
    QTest::newRow("a semicolon inside") << QByteArray("A;B") << QStringLiteral("A;B");
    // A semicolon starts a comment only after a blank or a tab. Compare the row above, where "A;B"
    // is kept whole.
    QTest::newRow("a comment after a blank") << QByteArray("A ;B") << QStringLiteral("A");
    QTest::newRow("a comment after a tab") << QByteArray("A\t; the lab") << QStringLiteral("A");
    QTest::newRow("only a comment") << QByteArray("; nothing") << QStringLiteral("");
    QTest::newRow("commas") << QByteArray("a, b ,c") << QStringLiteral("a, b ,c");
    QTest::newRow("backslashes") << QByteArray(R"(C:\lab\new\tab\x41)") << QStringLiteral(R"(C:\lab\new\tab\x41)");
    QTest::newRow("a double backslash") << QByteArray(R"(\\server\share)") << QStringLiteral(R"(\\server\share)");
    QTest::newRow("blanks around") << QByteArray("   Lab 1   ") << QStringLiteral("Lab 1");
    QTest::newRow("an equals sign") << QByteArray("a=b=c") << QStringLiteral("a=b=c");
    QTest::newRow("Chinese") << QByteArray("棉检实验室一楼 ; 一楼") << QStringLiteral("棉检实验室一楼");
    QTest::newRow("empty") << QByteArray("") << QStringLiteral("");
    // Quotes are removed and everything inside them is kept as written, including semicolons,
    // commas, backslashes and blanks.
    QTest::newRow("quoted") << QByteArray(R"("A; B, C\D")") << QStringLiteral(R"(A; B, C\D)");
    QTest::newRow("quoted, blanks kept") << QByteArray(R"("  Lab 1  ")") << QStringLiteral("  Lab 1  ");
    QTest::newRow("quoted, comment after") << QByteArray(R"("A;B" ; the lab)") << QStringLiteral("A;B");
    QTest::newRow("quoted, comment right after") << QByteArray(R"("A;B";x)") << QStringLiteral("A;B");
    QTest::newRow("quoted, empty") << QByteArray(R"("")") << QStringLiteral("");
    // Every refused row below has either a quote that is not a whole wrapper or a backslash before
    // a quote or at the end. None of them is unescaped; each is refused.
    QTest::newRow("quote never closed") << QByteArray(R"("Q x)") << refused;
    QTest::newRow("a lone quote") << QByteArray(R"(")") << refused;
    QTest::newRow("text after the closing quote") << QByteArray(R"("Q"x)") << refused;
    QTest::newRow("a quote doubled inside quotes") << QByteArray(R"("Q""x")") << refused;
    QTest::newRow("an escaped quote inside quotes") << QByteArray(R"("Q\"x")") << refused;
    QTest::newRow("an escaped quote") << QByteArray(R"(Q\"x)") << refused;
    QTest::newRow("a backslash before the closing quote") << QByteArray(R"("C:\lab\")") << refused;
    QTest::newRow("a backslash at the end") << QByteArray(R"(C:\lab\)") << refused;
    QTest::newRow("a backslash before a comment") << QByteArray(R"(C:\lab\ ; the lab)") << refused;
}

void TestIniReader::values()
{
    QFETCH(QByteArray, written);
    QFETCH(QString, read);
    // The keys after it, in its group and the next, are read whatever it is.
    const QString path = write("[Notify]\r\nLab=" + written + "\r\nRepeatMinutes=5\r\n1\\Kind=json\r\n"
                               "[Desk]\nStaleAfter=60\n");
    IniReader ini(path);
    // refusal() concerns the whole file; a bad value is reported through problems() instead.
    QVERIFY2(ini.refusal().isEmpty(), qPrintable(ini.refusal()));
    const std::optional<QString> lab = ini.text(QStringLiteral("Notify/Lab"), QStringLiteral("the host name is used"));
    if (read.isNull()) {
        QVERIFY(!lab);
        QCOMPARE(ini.problems().size(), 1);
        const QString problem = ini.problems().constFirst();
        const QString named = QDir::toNativeSeparators(path) + QStringLiteral(": [Notify] Lab=")
                              + QString::fromUtf8(written) + QLatin1Char(' ');
        QVERIFY2(problem.startsWith(named), qPrintable(problem));
        QVERIFY2(problem.endsWith(QStringLiteral("; the host name is used")), qPrintable(problem));
    } else {
        QVERIFY(lab);
        QCOMPARE(*lab, read);
        QVERIFY2(ini.problems().isEmpty(), qPrintable(ini.problems().join(QLatin1Char('\n'))));
    }
    QCOMPARE(ini.raw(QStringLiteral("Notify/RepeatMinutes")), QStringLiteral("5"));
    // The file's 1\Kind is addressed with slashes, as "Notify/1/Kind".
    QCOMPARE(ini.value(QStringLiteral("Notify/1/Kind"), nullptr), QStringLiteral("json"));
    QCOMPARE(ini.value(QStringLiteral("Desk/StaleAfter"), nullptr), QStringLiteral("60"));
    // keys() gives the keys in file order, as group/key paths.
    QCOMPARE(ini.keys(), (QStringList{"Notify/Lab", "Notify/RepeatMinutes", "Notify/1/Kind", "Desk/StaleAfter"}));
}

void TestIniReader::secretsAreNeverQuoted()
{
    // The Secret value opens a quote that never closes, and the Webhook value ends with a
    // backslash, so both are refused.
    const QString path = write("[Notify]\n1\\Secret=\"SECpa\\ss\n1\\Webhook=https://h/x?access_token=tok\\\n");
    IniReader ini(path);
    QVERIFY(!ini.text(QStringLiteral("Notify/1/Secret"), QStringLiteral("left out"), IniReader::Shown::KeyOnly));
    QVERIFY(!ini.text(QStringLiteral("Notify/1/Webhook"), QStringLiteral("left out"), IniReader::Shown::KeyOnly));
    QCOMPARE(ini.problems().size(), 2);
    QVERIFY2(ini.problems().at(0).contains(QStringLiteral("[Notify] 1\\Secret opens a double quote")),
             qPrintable(ini.problems().at(0)));
    QVERIFY2(ini.problems().at(1).contains(QStringLiteral("[Notify] 1\\Webhook ends with a backslash")),
             qPrintable(ini.problems().at(1)));
    for (const QString &problem : ini.problems())
        QVERIFY2(!problem.contains(QStringLiteral("SECpa")) && !problem.contains(QStringLiteral("tok")),
                 qPrintable(problem));
}

void TestIniReader::numbers_data()
{
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<int>("empty"); // IniReader::Empty
    QTest::addColumn<int>("read");  // -1: nothing
    QTest::addColumn<QString>("problem");
    const int notGiven = int(IniReader::Empty::NotGiven);
    const int invalid = int(IniReader::Empty::Invalid);
    const QString none;
    QTest::newRow("in range") << QByteArray("30") << invalid << 30 << none;
    QTest::newRow("blanks and a comment") << QByteArray(" 30 ; a month") << invalid << 30 << none;
    QTest::newRow("quoted") << QByteArray("\"30\"") << invalid << 30 << none;
    QTest::newRow("the bounds") << QByteArray("1") << invalid << 1 << none;
    // The range 1 to 36600 is inclusive, so 0 and 36601 are the nearest values outside it. Each
    // message is the shown key and value, the range, then "; " and the fallback text.
    QTest::newRow("below") << QByteArray("0") << invalid << -1
                           << "[History] RetentionDays=0 is not a number of days from 1 to 36600; keeping 90";
    QTest::newRow("above") << QByteArray("36601") << invalid << -1
                           << "[History] RetentionDays=36601 is not a number of days from 1 to 36600; keeping 90";
    QTest::newRow("a word") << QByteArray("a month") << invalid << -1
                            << "[History] RetentionDays=a month is not a number of days from 1 to 36600; keeping 90";
    // A number too big for an int is refused; it is not wrapped round.
    QTest::newRow("too long for an int") << QByteArray("99999999999999999999") << invalid << -1
                                         << "[History] RetentionDays=99999999999999999999 is not a number of days";
    QTest::newRow("a fraction") << QByteArray("1.5") << invalid << -1 << "RetentionDays=1.5 is not";
    QTest::newRow("a list") << QByteArray("30,60") << invalid << -1 << "RetentionDays=30,60 is not";
    // An empty value is a problem only under Empty::Invalid. Under NotGiven (next row) it gives
    // nothing and reports nothing.
    QTest::newRow("empty, a bad value") << QByteArray("") << invalid << -1
                                        << "[History] RetentionDays= is not a number of days";
    QTest::newRow("empty, not given") << QByteArray("") << notGiven << -1 << none;
    // A quote error is reported as that, not as a bad number.
    QTest::newRow("refused as written") << QByteArray("\"30") << invalid << -1
                                        << "[History] RetentionDays=\"30 opens a double quote";
}

void TestIniReader::numbers()
{
    QFETCH(QByteArray, written);
    QFETCH(int, empty);
    QFETCH(int, read);
    QFETCH(QString, problem);
    IniReader ini(write("[History]\nRetentionDays=" + written + "\n"));
    const std::optional<int> days = ini.duration(QStringLiteral("History/RetentionDays"), IniReader::Unit::Days, 1,
                                                 36600, QStringLiteral("keeping 90"), IniReader::Empty(empty));
    // value_or(-1) turns "nothing" into the -1 used in the table.
    QCOMPARE(days.value_or(-1), read);
    if (problem.isEmpty()) {
        QVERIFY2(ini.problems().isEmpty(), qPrintable(ini.problems().join(QLatin1Char('\n'))));
    } else {
        QCOMPARE(ini.problems().size(), 1);
        QVERIFY2(ini.problems().constFirst().contains(problem), qPrintable(ini.problems().constFirst()));
    }
    // Not given at all: nothing, and nothing to say.
    IniReader none(write("[History]\n"));
    QVERIFY(!none.duration(QStringLiteral("History/RetentionDays"), IniReader::Unit::Days, 1, 36600, QString(),
                           IniReader::Empty(empty)));
    QVERIFY(none.problems().isEmpty());
}

void TestIniReader::listsSplitAtCommas()
{
    IniReader ini(write("[Desk]\nA=pool, sampling ,,sensors\nB=\"pool, sensors\"\nC=\nD=pool;sensors\n"));
    // Items are split at commas and trimmed, and empty items (the ",,") are dropped.
    QCOMPARE(ini.list(QStringLiteral("Desk/A"), QString()), (QStringList{"pool", "sampling", "sensors"}));
    // A quoted value is split after its quotes are removed.
    QCOMPARE(ini.list(QStringLiteral("Desk/B"), QString()), (QStringList{"pool", "sensors"}));
    QCOMPARE(ini.list(QStringLiteral("Desk/C"), QString()), QStringList());
    QCOMPARE(ini.list(QStringLiteral("Desk/D"), QString()), QStringList{"pool;sensors"});
    QVERIFY(!ini.list(QStringLiteral("Desk/E"), QString()));
    QVERIFY(ini.problems().isEmpty());
}

void TestIniReader::groupsAndKeys()
{
    // The file starts with a UTF-8 byte order mark and has comments using both ";" and "#". A key
    // comes before any group, and [General] keys get no prefix. A group line carries a trailing
    // comment, and [Notify] is reopened after [Desk].
    const QString path = write("\xEF\xBB\xBF; settings\r\n# and a remark\r\nTop=1\r\n[General]\r\nAlso=2\r\n"
                               "[Notify] ; the chat\r\n10\\Kind=wecom\r\n2\\Kind=json\r\n2\\Kind=feishu\r\n"
                               "  Lab  =  one  \r\n[Desk]\r\nStaleAfter=5\r\n[Notify]\r\nRepeatMinutes=1\r\n");
    IniReader ini(path);
    QVERIFY2(ini.refusal().isEmpty(), qPrintable(ini.refusal()));
    // A repeated key keeps the position where it first appeared in keys(), and a reopened group's
    // keys are placed where they occur.
    QCOMPARE(ini.keys(), (QStringList{"Top", "Also", "Notify/10/Kind", "Notify/2/Kind", "Notify/Lab", "Desk/StaleAfter",
                                      "Notify/RepeatMinutes"}));
    // Child groups come in file order ("10" before "2"), not in numeric order.
    QCOMPARE(ini.childGroups(QStringLiteral("Notify")), (QStringList{"10", "2"}));
    // The last line of a key wins.
    QCOMPARE(ini.value(QStringLiteral("Notify/2/Kind"), nullptr), QStringLiteral("feishu"));
    // Blanks around both the key and the value are trimmed.
    QCOMPARE(ini.value(QStringLiteral("Notify/Lab"), nullptr), QStringLiteral("one"));
    QVERIFY(ini.contains(QStringLiteral("Notify/RepeatMinutes")));
    QVERIFY(!ini.contains(QStringLiteral("Notify/Nothing")));
    // shownKey turns a path into the form the file uses, [group] a\b. A key with no group is
    // returned unchanged.
    QCOMPARE(IniReader::shownKey(QStringLiteral("Notify/10/Kind")), QStringLiteral("[Notify] 10\\Kind"));
    QCOMPARE(IniReader::shownKey(QStringLiteral("Top")), QStringLiteral("Top"));
    // As QSettings compares them on each system.
#ifdef Q_OS_WIN
    QCOMPARE(ini.value(QStringLiteral("desk/staleafter"), nullptr), QStringLiteral("5"));
#else
    // On other systems keys are case-sensitive, so a lower-case path finds nothing.
    QVERIFY(!ini.contains(QStringLiteral("desk/staleafter")));
#endif
}

void TestIniReader::refusedFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("JSON") << QByteArray("{\n  \"Database\": {}\n}\n")
                          << "is not an INI file: line 1 is neither a [group] nor a key=value line";
    QTest::newRow("a key without a name") << QByteArray("[Notify]\n=x\n")
                                          << "is not an INI file: line 2 is neither";
    QTest::newRow("a group with text after it") << QByteArray("[Notify] x\nLab=1\n")
                                                << "is not an INI file: line 1 is neither";
    // The length is given explicitly because the bytes contain zeros, which would otherwise end
    // the array at the first zero.
    QTest::newRow("UTF-16") << QByteArray("\xFF\xFE[\0D\0]\0", 8) << "is UTF-16 text; save it as UTF-8";
    QTest::newRow("zero bytes") << QByteArray("[\0D\0]\0", 6) << "is not a text file";
    // The single byte \xFC on its own is not valid UTF-8.
    QTest::newRow("Latin-1") << QByteArray("[Notify]\nLab=M\xFCller\n") << "is not UTF-8 text; save it as UTF-8";
    // This marker tells refusedFiles() to make a directory instead of writing a file.
    QTest::newRow("a folder") << QByteArray("@FOLDER@") << "is a folder, not a file";
}

void TestIniReader::refusedFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, refusal);
    QString path;
    if (content == "@FOLDER@") {
        path = m_dir.filePath(QStringLiteral("a folder.ini"));
        QVERIFY(QDir().mkpath(path));
    } else {
        path = write(content);
    }
    IniReader ini(path);
    // exists() stays true for a refused file; only the refusal and the empty key list show that
    // the file was refused.
    QVERIFY(ini.exists());
    QVERIFY2(ini.refusal().startsWith(refusal), qPrintable(ini.refusal()));
    // Refusal is all or nothing: no keys are read from the lines before the bad one.
    QVERIFY(ini.keys().isEmpty());
    // A refused file's line is never repeated: it may hold the password.
    QVERIFY(!ini.refusal().contains(QStringLiteral("ller")));
}

// Runs with a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestIniReader)
#include "tst_inireader.moc"
