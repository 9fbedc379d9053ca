// A desk that starts watching by itself when its settings ask ([Desk]
// StartWatching: the switches ticked through their click handlers once the
// window shows, each recorded as an operator's click), and the history
// window opened with F2 from a desk with no tray, the window's layout left
// as it is.

#include "UnMain.h"
#include "deskoptions.h"
#include "deskrig.h"
#include "eventhistory.h"
#include "historywindow.h"
#include "labdesk.h"
#include "monitorsettings.h"
#include "startwatching.h"
#include "vcltimer.h"

#include <QCheckBox>
#include <QFile>
#include <QAction>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace hvi;
using namespace hvi::test;

// Each test builds its own rig, desk and temporary folder and drops them at its end, so the slots
// share no state and need no init or cleanup.
class TestDeskStart : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void settingsRead_data();
    void settingsRead();
    void startWatching_data();
    void startWatching();
    void historyKeyWithoutATray();
};

// Each row is the text of connection.ini, the monitors expected to be watched joined by commas in
// the order read, the stale time in seconds and how many problems the reading reports.
void TestDeskStart::settingsRead_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("watching"); // the monitors, by name
    QTest::addColumn<int>("staleAfter");
    QTest::addColumn<int>("problems");
    QTest::newRow("none given") << QByteArray() << "" << int(MonitorSettings::staleAfterDefault) << 0;
    QTest::newRow("all three, 10 minutes")
        << QByteArray("[Desk]\nStartWatching=pool,sampling,sensors\nStaleAfter=600\n") << "pool,sampling,sensors"
        << 600 << 0;
    // Blanks are trimmed, case is ignored and a repeated name is kept once, at its first place:
    // "Sensors , pool,sensors" gives "sensors,pool".
    QTest::newRow("blanks, capitals, twice")
        << QByteArray("[Desk]\nStartWatching = Sensors , pool,sensors\n") << "sensors,pool"
        << int(MonitorSettings::staleAfterDefault) << 0;
    QTest::newRow("quoted") << QByteArray("[Desk]\nStartWatching=\"pool, sampling\"\n") << "pool,sampling"
                            << int(MonitorSettings::staleAfterDefault) << 0;
    // An empty list watches nothing, and a stale time of 0 is taken as given, not replaced by the
    // default and not counted as a problem.
    QTest::newRow("empty: none") << QByteArray("[Desk]\nStartWatching=\nStaleAfter=0\n") << "" << 0 << 0;
    // The unknown word is dropped and counted as one problem, while the known name beside it is
    // still read.
    QTest::newRow("a word that is no monitor is left out")
        << QByteArray("[Desk]\nStartWatching=pool,temperature\n") << "pool"
        << int(MonitorSettings::staleAfterDefault) << 1;
    // A stale time that is not a number, or is negative, falls back to the default and counts as
    // one problem.
    QTest::newRow("a stale time that is no number")
        << QByteArray("[Desk]\nStaleAfter=3m\n") << "" << int(MonitorSettings::staleAfterDefault) << 1;
    QTest::newRow("a negative stale time")
        << QByteArray("[Desk]\nStaleAfter=-5\n") << "" << int(MonitorSettings::staleAfterDefault) << 1;
}

void TestDeskStart::settingsRead()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, watching);
    QFETCH(int, staleAfter);
    QFETCH(int, problems);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("connection.ini"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(ini);
    f.close();
    // The monitors are compared by name and in order, so a change in the order readMonitorSettings
    // keeps breaks the row.
    const MonitorSettings s = readMonitorSettings(path);
    QStringList names;
    for (Monitor m : s.startWatching)
        names << monitorName(m);
    QCOMPARE(names.join(QLatin1Char(',')), watching);
    QCOMPARE(s.staleAfter, staleAfter);
    QCOMPARE(s.problems.size(), problems);
}

void TestDeskStart::startWatching_data()
{
    QTest::addColumn<QString>("watching");
    // The empty row checks that a desk asked to start nothing leaves every switch off and records
    // no switch event.
    QTest::newRow("not asked: the window's own behaviour") << "";
    QTest::newRow("all three") << "pool,sampling,sensors";
    QTest::newRow("the sensors") << "sensors";
}

void TestDeskStart::startWatching()
{
    QFETCH(QString, watching);
    DeskRig rig({.processes = 180});
    QVERIFY(rig.lab->ok());
    TfrmMain &w = rig.window();
    QTemporaryDir dir;
    LabDesk::Options options = deskOptions(dir.filePath(QStringLiteral("events.db")), LabDesk::Tray::Never);
    // SkipEmptyParts turns the empty row into no names, and monitorFromName is dereferenced, so
    // each name in the data must be a known monitor.
    for (const QString &name : watching.split(QLatin1Char(','), Qt::SkipEmptyParts))
        options.settings.startWatching.append(*monitorFromName(name));
    LabDesk desk(w, options);
    // The spy is attached before the window shows, so it catches the switch events recorded when
    // the switches are ticked at show.
    QSignalSpy recorded(&w.recorder, &MonitorRecorder::eventRecorded);
    // Nothing is ticked before the window shows.
    for (Monitor m : allMonitors)
        QVERIFY(!monitorSwitch(w, m)->isChecked());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    for (Monitor m : allMonitors) {
        const bool asked = options.settings.startWatching.contains(m);
        // QTRY_COMPARE waits because the switches are ticked after the window is exposed, not
        // during show itself.
        QTRY_COMPARE(monitorSwitch(w, m)->isChecked(), asked);
        QCOMPARE(w.recorder.metrics().monitor(m).on, asked);
    }
    // Ticked as a click ticks them: the timers run, and each is a switch event.
    QCOMPARE(w.TimerLJC->enabled(), options.settings.startWatching.contains(Monitor::Pool));
    QCOMPARE(w.TimerCJ->enabled(), options.settings.startWatching.contains(Monitor::Sampling));
    QCOMPARE(w.TimerWSD->enabled(), options.settings.startWatching.contains(Monitor::Sensors));
    QStringList switchedOn;
    for (const QList<QVariant> &args : std::as_const(recorded)) {
        const auto e = args.at(0).value<HistoryEvent>();
        if (e.kind == EventKind::SwitchOn)
            switchedOn << monitorName(e.monitor);
    }
    // The switch-on events must arrive in the order the settings list the monitors.
    QCOMPARE(switchedOn.join(QLatin1Char(',')), watching);
    w.hide();
}

void TestDeskStart::historyKeyWithoutATray()
{
    DeskRig rig({.processes = 180});
    QVERIFY(rig.lab->ok());
    TfrmMain &w = rig.window();
    QTemporaryDir dir;
    LabDesk desk(w, deskOptions(dir.filePath(QStringLiteral("events.db")), LabDesk::Tray::Never));
    QVERIFY(!desk.tray());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The window's children and their places, before the key.
    QList<QRect> places;
    const QList<QWidget *> children = w.findChildren<QWidget *>();
    for (const QWidget *child : children)
        places << child->geometry();
    const QSize size = w.size();
    const QList<QAction *> actions = w.actions();
    QVERIFY(std::any_of(actions.cbegin(), actions.cend(),
                        [](const QAction *a) { return a->shortcut() == QKeySequence(Qt::Key_F2); }));
    // The history window is made only when F2 is pressed, not with the desk.
    QVERIFY(!desk.historyWindow());
    // The window is activated so that the key press reaches it and its F2 shortcut.
    w.activateWindow();
    QTest::keyClick(&w, Qt::Key_F2);
    QVERIFY(desk.historyWindow());
    QTRY_VERIFY(desk.historyWindow()->isVisible());
    QCOMPARE(w.size(), size);
    // The same children in the same order show that the history window is a separate window, not a
    // new child of the main one.
    QCOMPARE(w.findChildren<QWidget *>(), children);
    for (qsizetype i = 0; i < children.size(); ++i)
        QCOMPARE(children.at(i)->geometry(), places.at(i));
    desk.historyWindow()->close();
    w.hide();
}

QTEST_MAIN(TestDeskStart)
#include "tst_deskstart.moc"
