// The Windows half of the first-start hint: where the settings file is
// expected, with a path as cmd.exe takes it, and how to make it from the
// template that the installer puts beside the program.

#include "firststart.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace hvi;

class TestWindowsCli : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void pastablePaths_data();
    void pastablePaths();
    void firstStartHint_data();
    void firstStartHint();
    void templateBesideTheProgram();
};

void TestWindowsCli::pastablePaths_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << "C:\\Users\\lab\\AppData\\Roaming\\hvi-lab-monitor\\connection.ini"
                           << "C:\\Users\\lab\\AppData\\Roaming\\hvi-lab-monitor\\connection.ini";
    QTest::newRow("blank") << "C:\\Program Files\\HVI Lab Monitor\\connection.ini"
                           << "\"C:\\Program Files\\HVI Lab Monitor\\connection.ini\"";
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
    QTest::newRow("installed") << "C:/Program Files/HVI Lab Monitor"
                               << "create it by copying \"C:\\Program Files\\HVI Lab Monitor\\connection.ini\" to %1";
    QTest::newRow("build tree") << QString() << "create it by copying config\\connection.ini of the source tree to %1";
}

void TestWindowsCli::firstStartHint()
{
    QFETCH(QString, dataDir);
    QFETCH(QString, how);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("connection.ini"));
    const QString shown = pastablePath(QDir::toNativeSeparators(path));
    const std::optional<QString> hint = missingSettingsHint(path, dataDir);
    QVERIFY(hint);
    QVERIFY2(hint->startsWith(QStringLiteral("hvi-lab-monitor: no connection settings file at %1; ").arg(shown)),
             qPrintable(*hint));
    QVERIFY2(hint->contains(how.arg(shown)), qPrintable(*hint));
    QVERIFY(hint->endsWith(QStringLiteral("then test it with: hvi-lab-monitor --check")));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    QCOMPARE(missingSettingsHint(path, dataDir), std::nullopt);
}

// The installed layout: the template lies in the program's own folder.
void TestWindowsCli::templateBesideTheProgram()
{
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/connection.ini");
    QVERIFY(!QFile::exists(beside));
    QCOMPARE(installedDataDir(), QString());
    {
        QFile f(beside);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    const QString found = installedDataDir();
    QFile::remove(beside);
    QCOMPARE(found, QCoreApplication::applicationDirPath());
}

QTEST_GUILESS_MAIN(TestWindowsCli)
#include "tst_windowscli.moc"
