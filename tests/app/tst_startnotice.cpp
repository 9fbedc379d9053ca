// A first start that explains itself in the window: without a settings file
// a box beside the window names the file and how to make it; when the
// laboratory's database cannot be read before any monitor has answered, a
// box names the client's reason and the settings file. Read from the
// window's widgets, as an operator reads them.

#include "UnMain.h"
#include "Un_MyDM.h"
#include "connectionsettings.h"
#include "fakeaudio.h"
#include "firststart.h"
#include "labdatabase.h"
#include "labelededit.h"
#include "monitorwindow.h"
#include "recordingdialogs.h"
#include "startnotice.h"

#include <QCheckBox>
#include <QDir>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>

using namespace hvi;
using namespace hvi::test;

class TestStartNotice : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void missingSettingsFile();
    void databaseThatCannotBeOpened();
    void nothingWhenTheMonitorsAnswer();

private:
    static QString boxText(TfrmMain &w)
    {
        const auto *box = w.findChild<QMessageBox *>(QStringLiteral("startNoticeBox"));
        return box && box->isVisible() ? box->text() : QString();
    }
};

void TestStartNotice::missingSettingsFile()
{
    QTemporaryDir dir;
    const QString settings = dir.filePath(QStringLiteral("connection.ini"));
    RecordingDialogs boxes;
    MonitorWindow app;
    TfrmMain &w = *app.window;
    w.show();
    StartNotice notice(w, missingSettingsNotice(settings, QString()), settings);
    notice.showStartProblems();
    const QString text = boxText(w);
    QVERIFY2(text.contains(QDir::toNativeSeparators(settings)), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("--check")), qPrintable(text));
    // How to make it: the setup script, or on Windows a copy of the template.
    QVERIFY2(text.contains(QStringLiteral("connection.ini")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("create it")), qPrintable(text));
    // Beside the window, not in its way: the monitors go on.
    QVERIFY(!notice.box()->isModal());
    QVERIFY(boxes.errors.isEmpty());
}

void TestStartNotice::databaseThatCannotBeOpened()
{
    QTemporaryDir dir;
    const QString settings = dir.filePath(QStringLiteral("connection.ini"));
    RecordingDialogs boxes;
    RecordingSoundPlayer player;
    FakeMixer mixer;
    MonitorWindow app;
    TfrmMain &w = *app.window;
    ConnectionSettings nowhere;
    nowhere.driver = QStringLiteral("QSQLITE");
    nowhere.database = dir.filePath(QStringLiteral("no such folder/lab.db"));
    app.dm->SQLConn->configure(nowhere);
    w.show();
    StartNotice notice(w, QString(), settings);
    notice.showStartProblems();
    QVERIFY(boxText(w).isEmpty());
    w.CheckBox2->click();
    w.TimerLJCTimer();
    QCOMPARE(w.leCurPro->text(), QStringLiteral("-2"));
    const QString text = boxText(w);
    QVERIFY2(text.contains(QStringLiteral("unable to open database file")), qPrintable(text));
    QVERIFY2(text.contains(QDir::toNativeSeparators(settings)), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("--check")), qPrintable(text));
    // Once: the next failing ticks add nothing.
    w.TimerLJCTimer();
    QCOMPARE(boxText(w), text);
}

void TestStartNotice::nothingWhenTheMonitorsAnswer()
{
    LabDatabase lab;
    QVERIFY(lab.ok());
    lab.setProcesses(180);
    RecordingDialogs boxes;
    RecordingSoundPlayer player;
    FakeMixer mixer;
    MonitorWindow app;
    TfrmMain &w = *app.window;
    app.dm->SQLConn->configure(lab.settings());
    w.show();
    StartNotice notice(w, QString(), lab.path());
    w.CheckBox2->click();
    w.TimerLJCTimer();
    QCOMPARE(w.leCurPro->text(), QStringLiteral("180"));
    // A failure after the monitors answered is the history's to tell.
    ConnectionSettings gone;
    gone.driver = QStringLiteral("QSQLITE");
    gone.database = lab.path() + QStringLiteral(".gone");
    app.dm->SQLConn->configure(gone);
    w.TimerLJCTimer();
    QCOMPARE(w.leCurPro->text(), QStringLiteral("-2"));
    QVERIFY(boxText(w).isEmpty());
}

QTEST_MAIN(TestStartNotice)
#include "tst_startnotice.moc"
