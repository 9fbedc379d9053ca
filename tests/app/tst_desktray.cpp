// The tray icon's account of alarms the operator has not seen (with the
// tray forced on, since the offscreen platform has none) or, without a tray,
// no change; fed by a real window through the desk that start-up makes. The
// desk speaks Chinese, as at the laboratory.

#include "UnMain.h"
#include "alarmtray.h"
#include "Un_MyDM.h"
#include "historymodel.h"
#include "historywindow.h"
#include "labdesk.h"
#include "labelededit.h"
#include "eventhistory.h"
#include "deskoptions.h"
#include "deskrig.h"
#include "fakeaudio.h"
#include "funVolume.h"
#include "logcatcher.h"
#include "metricsboard.h"
#include "monitorwindow.h"
#include "recordingdialogs.h"
#include "scopedstate.h"
#include "trendwindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>

#include <algorithm>

using namespace hvi;
using namespace hvi::test;

class TestDeskTray : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void trayShowsAlarmsUntilTheOperatorLooks();
    void withoutATrayNothingChanges();
    void trayThatAppearsLaterGetsTheIcon();
    void historyWarningGoesOnceWritten();
    void loudspeakersThatCannotBeRaisedAreToldOnce();
    void f3OpensTheTrendWindow();
    void theHistoryWindowOpensTheTrendWindow();
    void theTrayMenuOpensTheTrendWindow();
};

void TestDeskTray::trayShowsAlarmsUntilTheOperatorLooks()
{
    const ScopedLanguage chinese(QLocale(QLocale::Chinese, QLocale::China));
    DeskRig rig({.processes = 215});
    QVERIFY(rig.lab->ok());
    TfrmMain &w = rig.window();
    QTemporaryDir dir;
    LabDesk desk(w, deskOptions(dir.filePath(QStringLiteral("events.db")), LabDesk::Tray::Always));
    QSystemTrayIcon *tray = desk.tray();
    QVERIFY(tray);
    QSignalSpy notified(&desk, &LabDesk::notified);
    const QImage quietImage = tray->icon().pixmap(32).toImage();
    QVERIFY(tray->toolTip().contains(QStringLiteral("没有报警")));

    // Each way of looking, after an alarm.
    const QStringList looks{QStringLiteral("menu: show the window"), QStringLiteral("menu: history"),
                            QStringLiteral("icon clicked"), QStringLiteral("window activated")};
    for (const QString &look : looks) {
        w.TimerLJCTimer();
        QCOMPARE(desk.unseenAlarms(), 1);
        QCOMPARE(notified.size(), 1);
        QVERIFY(notified.at(0).at(1).toString().contains(QStringLiteral("当前进程数 215 ≥ 进程报警数 210")));
        QVERIFY(tray->toolTip().contains(QStringLiteral("报警 1 次")));
        QVERIFY(tray->icon().pixmap(32).toImage() != quietImage);
        w.TimerLJCTimer();
        QCOMPARE(desk.unseenAlarms(), 2);
        QVERIFY(tray->toolTip().contains(QStringLiteral("报警 2 次")));

        if (look == QLatin1String("menu: show the window"))
            tray->contextMenu()->findChild<QAction *>(QStringLiteral("actShowWindow"))->trigger();
        else if (look == QLatin1String("menu: history"))
            tray->contextMenu()->findChild<QAction *>(QStringLiteral("actShowHistory"))->trigger();
        else if (look == QLatin1String("icon clicked"))
            Q_EMIT tray->activated(QSystemTrayIcon::Trigger);
        else {
            QEvent activate(QEvent::WindowActivate);
            QCoreApplication::sendEvent(&w, &activate);
        }
        // Showing the window also activates it, through the window system's
        // queue: that activation arrives now, not during the next alarm.
        QCoreApplication::processEvents();
        QVERIFY2(desk.unseenAlarms() == 0, qPrintable(look));
        QVERIFY(tray->toolTip().contains(QStringLiteral("没有报警")));
        QCOMPARE(tray->icon().pixmap(32).toImage(), quietImage);
        notified.clear();
        // The window system answers a show or an activation later, possibly
        // inside the next tick's waits; let it answer before the next ticks.
        QTest::qWait(100);
    }
    // The history window opened from the menu lists the alarms, newest first.
    QVERIFY(desk.history()->waitForIdle());
    QVERIFY(desk.historyWindow());
    desk.historyWindow()->chkHistoryDetail->setChecked(true); // the events, not the episodes
    desk.historyWindow()->refresh();
    QCOMPARE(desk.historyWindow()->model()->rowCount(), 8);
    QCOMPARE(desk.historyWindow()->model()->event(0).value, QStringLiteral("215"));
    QVERIFY(tray->contextMenu()->findChild<QAction *>(QStringLiteral("actQuit")));
}

// A panel that comes up after the desk: the icon appears once it is there,
// and tells of the alarm sounded meanwhile.
void TestDeskTray::trayThatAppearsLaterGetsTheIcon()
{
    DeskRig rig({.processes = 215});
    QVERIFY(rig.lab->ok());
    TfrmMain &w = rig.window();
    QTemporaryDir dir;
    bool panel = false;
    LabDesk::Options options = deskOptions(dir.filePath(QStringLiteral("events.db")), LabDesk::Tray::IfAvailable);
    options.trayAvailable = [&panel] { return panel; };
    options.trayLookMs = 20;
    LabDesk desk(w, options);
    QVERIFY(!desk.tray());
    w.CheckBox2->click();
    w.TimerLJCTimer();
    QCOMPARE(desk.unseenAlarms(), 1);
    QTest::qWait(100);
    QVERIFY(!desk.tray());
    panel = true;
    QTRY_VERIFY(desk.tray());
    QVERIFY2(desk.tray()->toolTip().contains(QStringLiteral("215")), qPrintable(desk.tray()->toolTip()));
    QVERIFY(desk.tray()->contextMenu());
    // Looked for no more once found.
    QVERIFY(!desk.findChild<QTimer *>(QStringLiteral("tmrTrayLook"), Qt::FindDirectChildrenOnly)
            || !desk.findChild<QTimer *>(QStringLiteral("tmrTrayLook"))->isActive());
}

void TestDeskTray::withoutATrayNothingChanges()
{
    DeskRig rig({.processes = 215});
    QVERIFY(rig.lab->ok());
    TfrmMain &w = rig.window();
    // As a set: the window's own event handling may reorder its children.
    const auto children = [&w] {
        QList<QObject *> all = w.findChildren<QObject *>();
        std::sort(all.begin(), all.end());
        return all;
    };
    const QList<QObject *> before = children();
    QTemporaryDir dir;
    // The offscreen platform has no tray.
    LabDesk desk(w, deskOptions(dir.filePath(QStringLiteral("events.db")), LabDesk::Tray::IfAvailable));
    QSignalSpy notified(&desk, &LabDesk::notified);
    QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
    QVERIFY(!desk.tray());
    w.TimerLJCTimer();
    QCOMPARE(w.leCurPro->text(), QStringLiteral("215"));
    QCOMPARE(rig.player->played.size(), 1);
    QCOMPARE(notified.size(), 0);
    QCOMPARE(children(), before);
    QVERIFY(rig.boxes->errors.isEmpty() && rig.boxes->messages.isEmpty());
}

void TestDeskTray::historyWarningGoesOnceWritten()
{
    RecordingDialogs boxes;
    RecordingSoundPlayer player;
    FakeMixer mixer;
    MonitorWindow app;
    TfrmMain &w = *app.window;
    QTemporaryDir dir;
    LabDesk::Options options;
    options.historyPath = dir.filePath(QStringLiteral("events.db"));
    options.tray = LabDesk::Tray::Always;
    options.syslog = false;
    LabDesk desk(w, options);
    QSystemTrayIcon *tray = desk.tray();
    QVERIFY(tray);
    const QString warning = QStringLiteral("The alarm history cannot be written");
    QVERIFY(desk.history()->waitForIdle());

    // Another program holds the file until the history gives up waiting for
    // it (the driver's busy time-out) and says so; the switches' events wait.
    QSignalSpy unavailable(desk.history(), &EventHistory::unavailable);
    QSignalSpy available(desk.history(), &EventHistory::available);
    {
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
        other.setDatabaseName(options.historyPath);
        QVERIFY(other.open());
        QSqlQuery q(other);
        QVERIFY(q.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        w.recorder.switched(Monitor::Pool, true);
        QTRY_COMPARE_WITH_TIMEOUT(unavailable.size(), 1, 15000);
        QVERIFY(tray->toolTip().contains(warning));
        QVERIFY(q.exec(QStringLiteral("COMMIT")));
        other.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("holder"));
    // Written once it is let go: the tooltip no longer says it.
    QTRY_COMPARE_WITH_TIMEOUT(available.size(), 1, 15000);
    QVERIFY(!tray->toolTip().contains(warning));
    w.recorder.switched(Monitor::Pool, false);
    QVERIFY(desk.history()->waitForIdle());
    HistoryQuery query;
    query.path = options.historyPath;
    QList<HistoryEvent> events;
    QString error;
    QVERIFY2(readHistory(query, &events, &error), qPrintable(error));
    QCOMPARE(events.size(), 2); // the switch on, and off
}

// A mixer that takes the full level and changes nothing (the program's own
// session under Wine): the sound still plays; said once in the log and the
// tray, and the metric says it after every alarm.
void TestDeskTray::loudspeakersThatCannotBeRaisedAreToldOnce()
{
    RecordingDialogs boxes;
    RecordingSoundPlayer player;
    FakeMixer deaf({.level = 19661, .ignoreWrites = true});
    MonitorWindow app;
    TfrmMain &w = *app.window;
    QTemporaryDir dir;
    LabDesk::Options options;
    options.historyPath = dir.filePath(QStringLiteral("events.db"));
    options.tray = LabDesk::Tray::Always;
    options.syslog = false;
    LabDesk desk(w, options);
    QSystemTrayIcon *tray = desk.tray();
    QVERIFY(tray);
    const LogCatcher log("hvi.sound");
    const QString told = QStringLiteral("The alarm cannot raise the loudspeakers to full volume: raised to full, the "
                                        "loudspeakers read back 30 %");

    PlayAlarm(QStringLiteral("jcs.wav"));
    PlayAlarm(QStringLiteral("vol.wav"));
    QCOMPARE(player.played.size(), 2);
    QCOMPARE(log.texts(QtWarningMsg).size(), 1);
    QVERIFY2(log.texts(QtWarningMsg).first().contains(QStringLiteral("read back 30 %")),
             qPrintable(log.texts(QtWarningMsg).first()));
    QVERIFY2(tray->toolTip().contains(told), qPrintable(tray->toolTip()));
    QCOMPARE(w.recorder.metrics().alarmLevelRaised, std::optional<bool>(false));
    QVERIFY(formatMetrics(w.recorder.metrics()).contains("\nhvi_lab_alarm_level_raised 0\n"));
    QVERIFY(boxes.messages.isEmpty());

    // Mended: the metric follows; nothing more is said.
    deaf.ignoreWrites = false;
    PlayAlarm(QStringLiteral("jcs.wav"));
    QCOMPARE(w.recorder.metrics().alarmLevelRaised, std::optional<bool>(true));
    QVERIFY(formatMetrics(w.recorder.metrics()).contains("\nhvi_lab_alarm_level_raised 1\n"));
    QCOMPARE(log.texts(QtWarningMsg).size(), 1);
    QCOMPARE(deaf.level, quint16(19661));
}

void TestDeskTray::f3OpensTheTrendWindow()
{
    DeskRig rig({.processes = 215});
    QVERIFY(rig.lab->ok());
    TfrmMain &w = rig.window();
    QTemporaryDir dir;
    LabDesk desk(w, deskOptions(dir.filePath(QStringLiteral("events.db")), LabDesk::Tray::IfAvailable));
    const auto trendWindow = [] {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (top->objectName() == QLatin1String("TrendWindow"))
                return top;
        }
        return static_cast<QWidget *>(nullptr);
    };
    // Nothing of it is made before it is opened.
    QVERIFY(!trendWindow());
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QTest::keyClick(&w, Qt::Key_F3);
    QWidget *trends = trendWindow();
    QVERIFY(trends);
    QVERIFY(trends->isVisible());
    trends->close();
}

void TestDeskTray::theHistoryWindowOpensTheTrendWindow()
{
    DeskRig rig({.processes = 215});
    QVERIFY(rig.lab->ok());
    QTemporaryDir dir;
    LabDesk desk(rig.window(), deskOptions(dir.filePath(QStringLiteral("events.db")), LabDesk::Tray::IfAvailable));
    auto *tray = desk.findChild<AlarmTray *>();
    QVERIFY(tray);
    tray->showHistory();
    QVERIFY(tray->historyWindow());
    QVERIFY(!tray->trendWindow());
    tray->historyWindow()->btnHistoryTrends->click();
    QVERIFY(tray->trendWindow());
    QVERIFY(tray->trendWindow()->isVisible());
    tray->trendWindow()->close();
    tray->historyWindow()->close();
}

// The tray's menu opens the trend window too, and choosing it counts as
// looking, as every entry of the menu does.
void TestDeskTray::theTrayMenuOpensTheTrendWindow()
{
    DeskRig rig({.processes = 215});
    QVERIFY(rig.lab->ok());
    TfrmMain &w = rig.window();
    QTemporaryDir dir;
    LabDesk desk(w, deskOptions(dir.filePath(QStringLiteral("events.db")), LabDesk::Tray::Always));
    QVERIFY(desk.tray());
    auto *tray = desk.findChild<AlarmTray *>();
    QVERIFY(tray);
    QAction *entry = desk.tray()->contextMenu()->findChild<QAction *>(QStringLiteral("actShowTrendWindow"));
    QVERIFY(entry);
    w.TimerLJCTimer();
    QCOMPARE(desk.unseenAlarms(), 1);
    QVERIFY(!tray->trendWindow());
    entry->trigger();
    QVERIFY(tray->trendWindow());
    QVERIFY(tray->trendWindow()->isVisible());
    QCOMPARE(desk.unseenAlarms(), 0);
    tray->trendWindow()->close();
}

QTEST_MAIN(TestDeskTray)
#include "tst_desktray.moc"
