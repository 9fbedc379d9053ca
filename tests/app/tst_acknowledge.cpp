// Acknowledging an alarm at the desk, through a real window on the demo
// laboratory, a real history file and a real receiver for the lab's group
// chat: the tray offers it only while an episode is under way, the history
// window on an episode under way; it is recorded with the time and the
// desk's user and shown in the history; the remote repeats stop; the alarm
// sounds at every breaching tick as before.

#include "UnMain.h"
#include "alarmepisode.h"
#include "alarmtray.h"
#include "episodemodel.h"
#include "eventhistory.h"
#include "historywindow.h"
#include "labdesk.h"
#include "notifyplugin.h"
#include "remotenotifier.h"
#include "deskoptions.h"
#include "deskrig.h"
#include "scopedstate.h"
#include "webhookreceiver.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

using namespace hvi;
using namespace hvi::test;

namespace {

// The entries of the tray's menu as it opens.
QStringList menuEntries(LabDesk &desk)
{
    QMenu *menu = desk.tray()->contextMenu();
    menu->popup(QPoint(0, 0));
    QStringList out;
    for (QAction *action : menu->actions()) {
        if (!action->isSeparator())
            out << action->objectName();
    }
    menu->hide();
    return out;
}

QAction *menuEntry(LabDesk &desk, const QString &name)
{
    for (QAction *action : desk.tray()->contextMenu()->actions()) {
        if (action->objectName() == name)
            return action;
    }
    return nullptr;
}

QString eventOf(const WebhookReceiver::Request &request)
{
    return QJsonDocument::fromJson(request.body).object().value(QStringLiteral("event")).toString();
}

// Whether a library whose file name ends with name is loaded (Linux: in the
// process's maps; elsewhere not known, taken as not).
bool mapped(const QString &name)
{
#ifdef Q_OS_LINUX
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(("/" + name + "\n").toUtf8());
#else
    Q_UNUSED(name);
    return false;
#endif
}

} // namespace

class TestAcknowledge : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void acknowledgeFromTheHistoryWindow();
    void acknowledgeFromTheTray_data();
    void acknowledgeFromTheTray();
};

void TestAcknowledge::initTestCase()
{
    qputenv("USER", "operator1");
}

void TestAcknowledge::acknowledgeFromTheTray_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("shown");
    QTest::newRow("English") << "en" << "Acknowledge the alarm" << "acknowledged by operator1 at ";
    QTest::newRow("Chinese") << "zh" << "确认报警" << "已由 operator1 于 ";
}

void TestAcknowledge::acknowledgeFromTheTray()
{
    QFETCH(QString, language);
    QFETCH(QString, entry);
    QFETCH(QString, shown);
    const ScopedLanguage scoped(language == QLatin1String("zh") ? QLocale(QLocale::Chinese, QLocale::China)
                                                                : QLocale(QLocale::English));
    WebhookReceiver receiver;
    QVERIFY(receiver.listen());
    DeskRig rig({.processes = 180});
    QVERIFY(rig.lab->ok());
    TfrmMain &w = rig.window();
    QTemporaryDir dir;
    LabDesk::Options options = deskOptions(dir.filePath(QStringLiteral("events.db")), LabDesk::Tray::Always);
    options.notify.lab = QStringLiteral("Lab 1");
    options.notify.repeatMs = 300; // RepeatMinutes, shortened for the test
    options.notify.targets = {{receiver.url(QStringLiteral("/hook")), NotifyKind::Json, {}}};
    LabDesk desk(w, options);
    QVERIFY(desk.notifier()); // the plug-in beside the test
#ifdef Q_OS_LINUX
    QVERIFY(mapped(QString::fromLatin1(notifyPluginFile)));
#endif
    const QStringList idle{QStringLiteral("actShowWindow"), QStringLiteral("actShowHistory"),
                           QStringLiteral("actShowTrendWindow"), QStringLiteral("actQuit")};
    QCOMPARE(menuEntries(desk), idle);

    w.CheckBox2->click();
    w.TimerLJCTimer();
    rig.lab->setProcesses(215);
    w.TimerLJCTimer();
    QCOMPARE(rig.player->played.size(), 1);
    // Under way: the tray offers to acknowledge it.
    QCOMPARE(menuEntries(desk), (QStringList{QStringLiteral("actShowWindow"), QStringLiteral("actShowHistory"),
                                             QStringLiteral("actShowTrendWindow"), QStringLiteral("actAcknowledge"),
                                             QStringLiteral("actQuit")}));
    QAction *acknowledge = menuEntry(desk, QStringLiteral("actAcknowledge"));
    QVERIFY(acknowledge);
    QCOMPARE(acknowledge->text(), entry);
    // Told, and told again while it lasts.
    QTRY_VERIFY_WITH_TIMEOUT(receiver.answered.size() >= 2, 2000);
    QCOMPARE(eventOf(receiver.answered.at(0)), "start");
    QCOMPARE(eventOf(receiver.answered.at(1)), "repeat");

    acknowledge->trigger();
    QCOMPARE(menuEntries(desk), idle);
    QTRY_COMPARE_WITH_TIMEOUT(eventOf(receiver.answered.last()), "acknowledged", 2000);
    const qsizetype told = receiver.answered.size();

    // The alarm sounds at every breaching tick, as before.
    for (int tick = 0; tick < 3; ++tick) {
        w.TimerLJCTimer();
        QTest::qWait(150);
    }
    QCOMPARE(rig.player->played.size(), 4);
    QCOMPARE(receiver.answered.size(), told); // no repeat since

    // In the history: the episode under way, acknowledged by the desk's user.
    QVERIFY(desk.history()->waitForIdle());
    QList<AlarmEpisode> episodes;
    QString error;
    HistoryQuery q;
    q.path = desk.history()->path();
    QVERIFY2(readEpisodes(q, &episodes, &error), qPrintable(error));
    QCOMPARE(episodes.size(), 1);
    QVERIFY(episodes.first().ongoing());
    QCOMPARE(episodes.first().acknowledgedBy, QStringLiteral("operator1"));
    QCOMPARE(episodes.first().alarms, 1); // counted when it was acknowledged
    QVERIFY(episodeSummary(episodes.first()).contains(shown));

    // Its end keeps the acknowledgement, and is told.
    rig.lab->setProcesses(180);
    w.TimerLJCTimer();
    QTRY_COMPARE_WITH_TIMEOUT(eventOf(receiver.answered.last()), "end", 2000);
    QVERIFY(desk.history()->waitForIdle());
    QVERIFY2(readEpisodes(q, &episodes, &error), qPrintable(error));
    QCOMPARE(episodes.size(), 1);
    QVERIFY(!episodes.first().ongoing());
    QCOMPARE(episodes.first().acknowledgedBy, QStringLiteral("operator1"));
    QCOMPARE(episodes.first().alarms, 4);
}

void TestAcknowledge::acknowledgeFromTheHistoryWindow()
{
    DeskRig rig({.processes = 215});
    QVERIFY(rig.lab->ok());
    TfrmMain &w = rig.window();
    QTemporaryDir dir;
    LabDesk desk(w, deskOptions(dir.filePath(QStringLiteral("events.db")), LabDesk::Tray::Never));
    // No target: nothing is sent, and the sending plug-in is not loaded.
    QVERIFY(!desk.notifier());
    QVERIFY(!mapped(QString::fromLatin1(notifyPluginFile)));

    w.CheckBox2->click();
    w.TimerLJCTimer();
    QCOMPARE(rig.player->played.size(), 1);
    QVERIFY(desk.history()->waitForIdle());
    desk.showHistory();
    HistoryWindow *history = desk.historyWindow();
    QVERIFY(history);
    history->refresh();
    QCOMPARE(history->episodeModel()->rowCount(), 1);
    QVERIFY(!history->btnHistoryAcknowledge->isEnabled()); // nothing chosen
    history->tvEpisodes->selectRow(0);
    QVERIFY(history->btnHistoryAcknowledge->isEnabled());
    history->btnHistoryAcknowledge->click();
    QVERIFY(!w.recorder.unacknowledged());
    // The window reads the history again and shows who acknowledged it.
    QVERIFY(desk.history()->waitForIdle());
    QTRY_VERIFY_WITH_TIMEOUT(history->episodeModel()->rowCount() == 1
                                 && history->episodeModel()->episode(0).acknowledgedBy == QLatin1String("operator1"),
                             2000);
    const QString summary =
        history->episodeModel()->index(0, EpisodeModel::Summary).data().toString();
    QVERIFY2(summary.contains(QStringLiteral("acknowledged by operator1")), qPrintable(summary));
    QVERIFY(!history->btnHistoryAcknowledge->isEnabled());
    // The sound goes on.
    w.TimerLJCTimer();
    QCOMPARE(rig.player->played.size(), 2);
}

QTEST_MAIN(TestAcknowledge)
#include "tst_acknowledge.moc"
