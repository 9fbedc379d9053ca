// Qt's own options of a GUI program (-platform, -style, -plugin,
// -qwindowgeometry, -reverse ...) beside the program's: the real program
// takes them, hands them to the window's application object, and still
// answers --version and --help without a display.

#include "commandline.h"

#include <QProcess>
#include <QTest>

using namespace hvi;

// Two checks on Qt's own GUI options. withoutToolkitOptions must remove them from an argument
// list, and the built program must accept them beside its own options.
class TestToolkitOptions : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void leftOut_data();
    void leftOut();
    void realProgram_data();
    void realProgram();
};

// In each row the first element is the program's name, which must always survive as the first
// element of the kept list.
void TestToolkitOptions::leftOut_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("kept");
    const QString p = QStringLiteral("hvi-lab-monitor");
    QTest::newRow("-platform NAME") << QStringList{p, "-platform", "offscreen", "--version"}
                                    << QStringList{p, "--version"};
    QTest::newRow("-style=NAME") << QStringList{p, "-style=fusion", "--check"} << QStringList{p, "--check"};
    // The two-dash spelling counts as Qt's option too. The value after it goes with it, even one
    // with a colon and an equals sign.
    QTest::newRow("two dashes") << QStringList{p, "--platform", "windows:fontengine=freetype", "--help"}
                                << QStringList{p, "--help"};
    // -reverse and -widgetcount stand alone, while the others take the next argument. After all of
    // them are removed, only the program's --config and its value remain.
    QTest::newRow("flags and values") << QStringList{p, "-reverse", "-widgetcount", "-qwindowgeometry", "640x480+0+0",
                                                     "-qwindowtitle", "Lab", "-plugin", "evdevtouch", "-session",
                                                     "s1", "-stylesheet", "x.qss", "--config", "lab.ini"}
                                      << QStringList{p, "--config", "lab.ini"};
    // Options the toolkit does not know, --bogus among them, stay in the list so that the
    // program's own parser can still reject them.
    QTest::newRow("the program's own stay") << QStringList{p, "--history", "--since", "24h", "--bogus"}
                                            << QStringList{p, "--history", "--since", "24h", "--bogus"};
    // Past "--" nothing is taken for an option, so -reverse is kept as a plain argument.
    QTest::newRow("after --") << QStringList{p, "--", "-reverse"} << QStringList{p, "--", "-reverse"};
}

void TestToolkitOptions::leftOut()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, kept);
    // QCOMPARE on the lists checks order and count as well as content.
    QCOMPARE(withoutToolkitOptions(arguments), kept);
}

void TestToolkitOptions::realProgram_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output");
    const QString version = QStringLiteral("hvi-lab-monitor ");
    // Version output is checked only for the program's name followed by a blank.
    QTest::newRow("-platform offscreen --version") << QStringList{"-platform", "offscreen", "--version"} << 0 << version;
    QTest::newRow("-style fusion --version") << QStringList{"-style", "fusion", "--version"} << 0 << version;
    QTest::newRow("-style=fusion -reverse --version") << QStringList{"-style=fusion", "-reverse", "--version"} << 0
                                                      << version;
    // Help text is recognised by its mention of --version.
    QTest::newRow("-plugin NAME --help") << QStringList{"-plugin", "evdevtouch", "--help"} << 0
                                         << QStringLiteral("--version");
    // Removing Qt's option must not hide a mistake: the program still exits with 2 and names the
    // bad option.
    QTest::newRow("a mistake is still one") << QStringList{"-platform", "offscreen", "--bogus"} << 2
                                            << QStringLiteral("bogus");
}

void TestToolkitOptions::realProgram()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    QString program = QStringLiteral(HVI_MONITOR_EXECUTABLE);
#ifdef Q_OS_WIN
    // The build's path is a Linux one; Wine shows the Linux side as Z:.
    program.prepend(QStringLiteral("Z:"));
#endif
    QProcess p;
    p.start(program, arguments);
    QVERIFY2(p.waitForFinished(60000), qPrintable(p.errorString()));
    // Standard output and standard error are read as one text, so the expected words may come on
    // either.
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
    // A crash would leave the exit code without meaning, so a normal exit is checked first.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QVERIFY2(p.exitCode() == exitCode, qPrintable(QStringLiteral("exit %1: %2").arg(p.exitCode()).arg(out)));
    QVERIFY2(out.contains(output), qPrintable(out));
}

QTEST_GUILESS_MAIN(TestToolkitOptions)
#include "tst_toolkitoptions.moc"
