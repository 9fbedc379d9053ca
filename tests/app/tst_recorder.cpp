// The event recorder hooked into the monitor handlers, driven through a real
// window against a real SQLite laboratory, with the events going to a real
// history file: failure starts and recoveries (not every failing tick), the
// alarms with the value and limit shown, the switches, and a history that
// cannot be written, which the monitors do not notice.

#include "UnMain.h"
#include "Un_MyDM.h"
#include "eventhistory.h"
#include "labdesk.h"
#include "labelededit.h"
#include "readingsmodel.h"
#include "deskoptions.h"
#include "deskrig.h"
#include "logcatcher.h"
#include "scopedstate.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace hvi;
using namespace hvi::test;

namespace {

QStringList kinds(const QList<HistoryEvent> &events)
{
    QStringList out;
    for (const HistoryEvent &e : events)
        out.append(eventKindName(e.kind));
    return out;
}

QList<HistoryEvent> fromSpy(const QSignalSpy &spy)
{
    QList<HistoryEvent> out;
    for (const QList<QVariant> &args : spy)
        out.append(args.at(0).value<HistoryEvent>());
    return out;
}

// The events of the file, oldest first.
QList<HistoryEvent> stored(const QString &path)
{
    HistoryQuery q;
    q.path = path;
    QList<HistoryEvent> events;
    QString error;
    if (!readHistory(q, &events, &error))
        qWarning("%s", qPrintable(error));
    std::reverse(events.begin(), events.end());
    return events;
}

} // namespace

class TestRecorder : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void failureStartsAndRecoveries_data();
    void failureStartsAndRecoveries();
    void alarms_data();
    void alarms();
    void alarmNestedInItsOwnAlarmIsRecordedOnce();
    void switches();
    void unwritableHistoryLeavesTheMonitorsAlone();
    void deskOwnedByTheWindowWritesEverythingAtTheEnd();
    void historyOpensAfterTheFirstPaint();

private:
    void tick(const QString &monitor);
    void setLab(const QString &state);

    std::unique_ptr<DeskRig> rig;
    std::unique_ptr<QTemporaryDir> state;
    TfrmMain *w = nullptr;
};

void TestRecorder::init()
{
    rig = std::make_unique<DeskRig>(DeskRig::Options{
        .processes = 180,
        .sessions = 200,
        .pendingChecks = 20,
        .readings = parseReadings(everyWatchedSensor(QStringLiteral("1/1")))});
    QVERIFY(rig->lab->ok());
    w = &rig->window();
    state = std::make_unique<QTemporaryDir>();
}

void TestRecorder::cleanup()
{
    w = nullptr;
    rig.reset();
    state.reset();
}

void TestRecorder::tick(const QString &monitor)
{
    if (monitor == QLatin1String("pool"))
        w->TimerLJCTimer();
    else if (monitor == QLatin1String("sampling"))
        w->TimerCJTimer();
    else
        w->TimerWSDTimer();
}

// "ok": the laboratory answers; "down": its file cannot be opened.
void TestRecorder::setLab(const QString &state)
{
    if (state == QLatin1String("down")) {
        ConnectionSettings broken = rig->lab->settings();
        broken.database = this->state->filePath(QStringLiteral("nowhere/lab.db"));
        mydm->SQLConn->configure(broken);
    } else {
        mydm->SQLConn->configure(rig->lab->settings());
    }
}

void TestRecorder::failureStartsAndRecoveries_data()
{
    QTest::addColumn<QString>("monitor");
    QTest::addColumn<QStringList>("ticks");    // the laboratory at each tick
    QTest::addColumn<QStringList>("expected"); // events, in order
    QTest::addColumn<QString>("failedValue");  // the value of a failure event
    const QStringList none;
    const QStringList failRecover{QStringLiteral("failure"), QStringLiteral("recovery")};
    const QStringList twice = failRecover + failRecover;
    for (const char *m : {"pool", "sampling", "sensors"}) {
        const QString monitor = QLatin1String(m);
        const QString failed = monitor == QLatin1String("pool")       ? QStringLiteral("-2")
                               : monitor == QLatin1String("sampling") ? QStringLiteral("失败")
                                                                      : QString();
        QTest::addRow("%s: answering throughout", m) << monitor << QStringList{"ok", "ok", "ok"} << none << failed;
        QTest::addRow("%s: down at the start, then up", m)
            << monitor << QStringList{"down", "down", "down", "ok", "ok"} << failRecover << failed;
        QTest::addRow("%s: two outages", m)
            << monitor << QStringList{"ok", "down", "down", "ok", "down", "ok"} << twice << failed;
        QTest::addRow("%s: still down", m) << monitor << QStringList{"ok", "down", "down"}
                                          << QStringList{QStringLiteral("failure")} << failed;
    }
}

void TestRecorder::failureStartsAndRecoveries()
{
    QFETCH(QString, monitor);
    QFETCH(QStringList, ticks);
    QFETCH(QStringList, expected);
    QFETCH(QString, failedValue);

    LabDesk desk(*w, deskOptions(state->filePath(QStringLiteral("events.db")), LabDesk::Tray::Never));
    QSignalSpy recorded(&w->recorder, &MonitorRecorder::eventRecorded);
    w->cbAutoLot->click(); // the sampling statement is set by its switch
    const QList<HistoryEvent> switchedOn = fromSpy(recorded);
    QCOMPARE(kinds(switchedOn), QStringList{QStringLiteral("switch-on")});
    recorded.clear();

    const Monitor m = *monitorFromName(monitor);
    for (const QString &t : ticks) {
        setLab(t);
        tick(monitor);
        QCOMPARE(w->recorder.failing(m), t == QLatin1String("down"));
        QCOMPARE(*w->recorder.metrics().monitor(m).lastTickOk, t != QLatin1String("down"));
    }
    const QList<HistoryEvent> events = fromSpy(recorded);
    QCOMPARE(kinds(events), expected);
    for (const HistoryEvent &e : events) {
        QCOMPARE(e.monitor, m);
        if (e.kind == EventKind::Failure)
            QCOMPARE(e.value, failedValue);
    }
    // The file holds what was recorded; no box was shown for any of it.
    QVERIFY(desk.history()->waitForIdle());
    QCOMPARE(stored(desk.history()->path()), switchedOn + events);
    QVERIFY(rig->boxes->errors.isEmpty());
    // The laboratory's database only ever serves the monitor: no table of
    // the history in it.
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("labcheck"));
        db.setDatabaseName(rig->lab->path());
        QVERIFY(db.open());
        QVERIFY(!db.tables().contains(QStringLiteral("events")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("labcheck"));
}

void TestRecorder::alarms_data()
{
    QTest::addColumn<QString>("action"); // a tick of a monitor, or "button"
    QTest::addColumn<int>("count");      // processes or pending checks
    QTest::addColumn<QString>("readings");
    QTest::addColumn<QString>("value");  // of the alarm event; empty: no alarm
    QTest::addColumn<QString>("limit");
    QTest::addColumn<QString>("sound");
    QTest::newRow("pool below its limit") << "pool" << 209 << "" << "" << "" << "";
    QTest::newRow("pool at its limit") << "pool" << 210 << "" << "210" << "210" << "jcs.wav";
    QTest::newRow("pool over its limit") << "pool" << 215 << "" << "215" << "210" << "jcs.wav";
    QTest::newRow("sampling below its limit") << "sampling" << 31 << "" << "" << "" << "";
    QTest::newRow("sampling over its limit") << "sampling" << 40 << "" << "40" << "32" << "vol.wav";
    QTest::newRow("sensors in tolerance") << "sensors" << 0 << "65910101:1/1 65910101:1/1" << "" << "" << "";
    // Every watched sensor has two readings; 65910103's latest two are out
    // of tolerance and shown red (its deviations are not 0).
    QTest::newRow("sensor out of tolerance")
        << "sensors" << 0 << "65910103:0/1 65910103:0/1" << "2" << "2" << "wsd.wav";
    QTest::newRow("check button, latest reading out")
        << "button" << 0 << "65910103:1/0" << "0" << "1" << "wsd.wav";
}

void TestRecorder::alarms()
{
    QFETCH(QString, action);
    QFETCH(int, count);
    QFETCH(QString, readings);
    QFETCH(QString, value);
    QFETCH(QString, limit);
    QFETCH(QString, sound);

    rig->lab->setProcesses(count);
    rig->lab->setPendingChecks(count);
    QList<Reading> added = parseReadings(readings);
    for (Reading &r : added) {
        if (r.temperatureEligible == 0 || r.moistureEligible == 0)
            r.set(QStringLiteral("N_TEMPERATURESTDDIF"), 0.5);
    }
    rig->lab->add(added);
    w->cbAutoLot->click();
    QSignalSpy recorded(&w->recorder, &MonitorRecorder::eventRecorded);
    if (action == QLatin1String("button"))
        w->Button2->click();
    else
        tick(action);

    const Monitor m = action == QLatin1String("button") ? Monitor::Sensors : *monitorFromName(action);
    QList<HistoryEvent> alarms;
    for (const HistoryEvent &e : fromSpy(recorded)) {
        if (e.kind == EventKind::Alarm)
            alarms.append(e);
    }
    QCOMPARE(rig->player->played.size(), value.isEmpty() ? 0 : 1);
    QCOMPARE(alarms.size(), value.isEmpty() ? 0 : 1);
    QCOMPARE(w->recorder.metrics().monitor(m).alarms, quint64(alarms.size()));
    if (alarms.isEmpty())
        return;
    const HistoryEvent &e = alarms.first();
    QCOMPARE(e.monitor, m);
    QCOMPARE(e.value, value);
    QCOMPARE(e.limit, limit);
    QCOMPARE(e.sound, sound);
    QVERIFY(qAbs(e.time.secsTo(QDateTime::currentDateTime())) < 60);
}

void TestRecorder::alarmNestedInItsOwnAlarmIsRecordedOnce()
{
    // A line without a volume control: each volume call shows a box, and a
    // tick runs while it is open; it polls, but its alarm does not sound.
    rig->mixer->failAt = FakeMixer::Step::Control;
    rig->lab->setProcesses(250);
    QSignalSpy recorded(&w->recorder, &MonitorRecorder::eventRecorded);
    int nested = 0;
    rig->boxes->whileOpen = [&] {
        ++nested;
        rig->lab->setProcesses(250 + nested);
        w->TimerLJCTimer();
    };
    w->TimerLJCTimer();
    QVERIFY(nested > 0);
    QCOMPARE(rig->player->played.size(), 1);
    QCOMPARE(kinds(fromSpy(recorded)), QStringList{QStringLiteral("alarm")});
    QCOMPARE(fromSpy(recorded).first().value, QStringLiteral("250"));
    QCOMPARE(w->recorder.metrics().monitor(Monitor::Pool).alarms, quint64(1));
}

void TestRecorder::switches()
{
    QSignalSpy recorded(&w->recorder, &MonitorRecorder::eventRecorded);
    w->CheckBox2->click();
    w->cbAutoLot->click();
    w->CheckBox3->click();
    QVERIFY(w->recorder.metrics().monitor(Monitor::Pool).on);
    QVERIFY(w->recorder.metrics().monitor(Monitor::Sampling).on);
    QVERIFY(w->recorder.metrics().monitor(Monitor::Sensors).on);
    w->CheckBox3->click();
    QVERIFY(!w->recorder.metrics().monitor(Monitor::Sensors).on);
    QList<std::pair<QString, QString>> seen;
    for (const HistoryEvent &e : fromSpy(recorded))
        seen.append({monitorName(e.monitor), eventKindName(e.kind)});
    const QList<std::pair<QString, QString>> expected{{"pool", "switch-on"},
                                                      {"sampling", "switch-on"},
                                                      {"sensors", "switch-on"},
                                                      {"sensors", "switch-off"}};
    QCOMPARE(seen, expected);
    QCOMPARE(eventDetailText(fromSpy(recorded).first()), QStringLiteral("连结池监测"));
}

void TestRecorder::unwritableHistoryLeavesTheMonitorsAlone()
{
    // The state folder's parent is a regular file: nobody, root included,
    // can create the history there.
    const QString parent = state->filePath(QStringLiteral("state"));
    {
        QFile f(parent);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // At a Chinese desk, as the tooltip is read below.
    const ScopedLanguage chinese(QLocale(QLocale::Chinese, QLocale::China));
    LogCatcher log("hvi.events");
    LabDesk desk(*w, deskOptions(parent + QStringLiteral("/hvi-lab-monitor/events.db"), LabDesk::Tray::Always));
    QSignalSpy reports(desk.history(), &EventHistory::unavailable);

    w->cbAutoLot->click();
    for (int round = 1; round <= 3; ++round) {
        rig->lab->setProcesses(210 + round);
        rig->lab->setPendingChecks(30 + round);
        w->TimerLJCTimer();
        w->TimerCJTimer();
        w->TimerWSDTimer();
        // Every tick did its work and sounded its alarm as without a history.
        QCOMPARE(w->leCurPro->text(), QString::number(210 + round));
        QCOMPARE(w->ledtAutoLotNum->text(), QString::number(30 + round));
        QCOMPARE(w->readings()->count(), 6);
    }
    QCOMPARE(rig->player->played.size(), 3 + 2);
    QVERIFY(desk.history()->waitForIdle());
    QTRY_COMPARE(reports.size(), 1);
    QCoreApplication::processEvents();
    // Reported once, in the log; nothing modal; the events are still logged.
    QCOMPARE(reports.size(), 1);
    QCOMPARE(log.texts(QtWarningMsg).size(), 1);
    QVERIFY(rig->boxes->errors.isEmpty());
    QVERIFY(rig->boxes->messages.isEmpty());
    QCOMPARE(log.texts(QtInfoMsg).size(), 1 + 5);
    QVERIFY(desk.tray()->toolTip().contains(QStringLiteral("报警历史无法写入")));
}

void TestRecorder::deskOwnedByTheWindowWritesEverythingAtTheEnd()
{
    // As start-up may create it: a child of the window, gone with it.
    auto *window2 = new TfrmMain;
    LabDesk::Options options = deskOptions(state->filePath(QStringLiteral("events.db")), LabDesk::Tray::Always);
    new LabDesk(*window2, options, window2);
    for (int i = 0; i < 50; ++i)
        window2->CheckBox3->click();
    delete window2;
    // The queue was written before the history closed.
    const QList<HistoryEvent> events = stored(options.historyPath);
    QCOMPARE(events.size(), 50);
    QCOMPARE(events.first().kind, EventKind::SwitchOn);
    QCOMPARE(events.last().kind, EventKind::SwitchOff);
}

void TestRecorder::historyOpensAfterTheFirstPaint()
{
    // Start-up shows the window before the history's file is touched.
    LabDesk::Options options = deskOptions(state->filePath(QStringLiteral("first/events.db")), LabDesk::Tray::Never);
    {
        LabDesk desk(*w, options);
        QTest::qWait(200);
        QVERIFY(!QFileInfo::exists(options.historyPath));
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QTRY_VERIFY(QFileInfo::exists(options.historyPath));
    }
    // An event that comes before the first paint opens it at once, and is kept.
    w->hide();
    TfrmMain hidden;
    options.historyPath = state->filePath(QStringLiteral("second/events.db"));
    LabDesk desk(hidden, options);
    QTest::qWait(100);
    QVERIFY(!QFileInfo::exists(options.historyPath));
    hidden.CheckBox2->click();
    QVERIFY(desk.history()->waitForIdle());
    const QList<HistoryEvent> events = stored(options.historyPath);
    QCOMPARE(kinds(events), QStringList{QStringLiteral("switch-on")});
}

QTEST_MAIN(TestRecorder)
#include "tst_recorder.moc"
