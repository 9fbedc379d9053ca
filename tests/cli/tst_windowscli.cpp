// The Windows half of the first-start hint: where the settings file is
// expected, with a path as cmd.exe takes it, and how to make it from the
// template that the installer puts beside the program. The CSV report on
// the standard output, with its own line ends.

#include "firststart.h"
#include "labdatabase.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace hvi;

// Tests of the settings file's path as the hint shows it, of the hint itself, of finding the
// template beside the program, and of the CSV that the program writes to its standard output under
// Wine.
class TestWindowsCli : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void pastablePaths_data();
    void pastablePaths();
    void firstStartHint_data();
    void firstStartHint();
    void templateBesideTheProgram();
    void reportToTheStandardOutput();
};

void TestWindowsCli::pastablePaths_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("shown");
    // A path with no blank or special character is shown unchanged, without quotes.
    QTest::newRow("plain") << "C:\\Users\\lab\\AppData\\Roaming\\hvi-lab-monitor\\connection.ini"
                           << "C:\\Users\\lab\\AppData\\Roaming\\hvi-lab-monitor\\connection.ini";
    // A blank makes the whole path quoted, so that cmd.exe takes it as one argument.
    QTest::newRow("blank") << "C:\\Program Files\\HVI Lab Monitor\\connection.ini"
                           << "\"C:\\Program Files\\HVI Lab Monitor\\connection.ini\"";
    // An ampersand alone is enough to quote the path, since cmd.exe would otherwise split the
    // command at it.
    QTest::newRow("ampersand") << "C:\\R&D\\connection.ini" << "\"C:\\R&D\\connection.ini\"";
}

void TestWindowsCli::pastablePaths()
{
    QFETCH(QString, path);
    QFETCH(QString, shown);
    QCOMPARE(pastablePath(path), shown);
}

void TestWindowsCli::firstStartHint_data()
{
    QTest::addColumn<QString>("dataDir");
    QTest::addColumn<QString>("how"); // %1: the settings file as the hint writes it
    // The data folder is given with forward slashes and is expected in the hint with backslashes,
    // quoted because of its blanks.
    QTest::newRow("installed") << "C:/Program Files/HVI Lab Monitor"
                               << "create it by copying \"C:\\Program Files\\HVI Lab Monitor\\connection.ini\" to %1";
    // With no data folder, the hint sends the reader to the template in the source tree instead.
    QTest::newRow("build tree") << QString() << "create it by copying config\\connection.ini of the source tree to %1";
}

void TestWindowsCli::firstStartHint()
{
    QFETCH(QString, dataDir);
    QFETCH(QString, how);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("connection.ini"));
    // The hint is expected to show the path with native separators, quoted where pastablePath
    // quotes it.
    const QString shown = pastablePath(QDir::toNativeSeparators(path));
    // The file does not exist yet in the fresh folder, so a hint must come back.
    const std::optional<QString> hint = missingSettingsHint(path, dataDir);
    QVERIFY(hint);
    QVERIFY2(hint->startsWith(QStringLiteral("hvi-lab-monitor: no connection settings file at %1; ").arg(shown)),
             qPrintable(*hint));
    QVERIFY2(hint->contains(how.arg(shown)), qPrintable(*hint));
    QVERIFY(hint->endsWith(QStringLiteral("then test it with: hvi-lab-monitor --check")));
    // Once a file exists at the path, even an empty one, there is no hint.
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    QCOMPARE(missingSettingsHint(path, dataDir), std::nullopt);
}

// The installed layout: the template lies in the program's own folder.
void TestWindowsCli::templateBesideTheProgram()
{
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/connection.ini");
    // The check needs no template beside the test binary. With none, installedDataDir gives an
    // empty string.
    QVERIFY(!QFile::exists(beside));
    QCOMPARE(installedDataDir(), QString());
    {
        // The inner scope closes the file before installedDataDir looks for it.
        QFile f(beside);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    const QString found = installedDataDir();
    // The template is removed before the comparison. A failing QCOMPARE returns at once, and a
    // template left behind would break the next run's first check.
    QFile::remove(beside);
    QCOMPARE(found, QCoreApplication::applicationDirPath());
}

void TestWindowsCli::reportToTheStandardOutput()
{
    hvi::test::LabDatabase lab;
    QVERIFY(lab.ok());
    hvi::test::Reading warm;
    warm.sensor = 65910101;
    warm.time = QDateTime::currentDateTime().addSecs(-3600).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    warm.temperature = 24.5;
    // Not eligible, with a deviation of 1.5, the reading must be counted as 1 in the
    // out-of-tolerance row. Its 24.5 is shown with two places as 24.50.
    warm.temperatureEligible = 0;
    warm.temperatureDeviation = 1.5;
    lab.add(warm);
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("connection.ini"));
    QFile settings(ini);
    QVERIFY(settings.open(QIODevice::WriteOnly));
    // The settings are written with CR LF line ends, as a Windows editor writes them.
    settings.write(QStringLiteral("[Database]\r\nDriver=QSQLITE\r\nDatabase=%1\r\n").arg(lab.path()).toUtf8());
    settings.close();
    QProcess program;
    // The build's path is a Linux one; Wine shows the Linux side as Z:.
    program.start(QStringLiteral("Z:") + QStringLiteral(HVI_MONITOR_EXECUTABLE),
                  {QStringLiteral("--config"), ini, QStringLiteral("--report"), QStringLiteral("--since"),
                   QStringLiteral("1d"), QStringLiteral("--sensor"), QStringLiteral("65910101")});
    QVERIFY2(program.waitForFinished(120000), qPrintable(program.errorString()));
    QVERIFY2(program.exitCode() == 0, program.readAllStandardError().constData());
    const QByteArray out = program.readAllStandardOutput();
    // The CSV begins with the UTF-8 byte order mark, then its heading.
    QVERIFY2(out.startsWith("\xEF\xBB\xBF" "sensor,date,"), out.constData());
    QVERIFY2(out.contains(",temperature,out of tolerance,1,") && out.contains(",24.50\r\n"), out.constData());
    // The report's own CR LF ends must not gain a second CR on their way to the standard output.
    QVERIFY2(!out.contains("\r\r\n"), out.constData());
}

QTEST_GUILESS_MAIN(TestWindowsCli)
#include "tst_windowscli.moc"
