// Seeing the history: the --history table printed from a real history file,
// its options, the history window's model and filters, and the tray icon's
// account of alarms the operator has not seen (with the tray forced on,
// since the offscreen platform has none) or, without a tray, no change.
//
// With HVI_SCREENSHOT_DIR set, the history window is saved there as
// history-window.png (the README's picture).

#include "UnMain.h"
#include "Un_MyDM.h"
#include "historycli.h"
#include "historymodel.h"
#include "historywindow.h"
#include "labdesk.h"
#include "labelededit.h"
#include "fakeaudio.h"
#include "labdatabase.h"
#include "monitorwindow.h"
#include "recordingdialogs.h"
#include "scopedstate.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <QTextStream>

#include <memory>

using namespace hvi;
using namespace hvi::test;

namespace {

// A fixed "now" for the query and print tests: the night ends here, so a row at 182 minutes before
// prints at 02:58 and --since 2h starts at 04:00.
const QDateTime morning(QDate(2024, 5, 1), QTime(6, 0, 0));

// Fields are given in the order time, monitor, kind, value, limit, sound, detail; the last four
// default to empty.
HistoryEvent historyEvent(const QDateTime &time, Monitor m, EventKind k, const QString &value = {},
                   const QString &limit = {}, const QString &sound = {}, const QString &detail = {})
{
    return HistoryEvent{time, m, k, value, limit, sound, detail};
}

// A night at the laboratory, oldest first.
QList<HistoryEvent> night(const QDateTime &end)
{
    // Minutes before end as a time; 60LL keeps the product in 64 bits for addSecs.
    const auto at = [&](int minutesBefore) { return end.addSecs(-60LL * minutesBefore); };
    // Two pool rows, two sampling rows and one sensor row: two alarms, a failure, a recovery and a
    // switch-on.
    return {
        historyEvent(at(182), Monitor::Pool, EventKind::SwitchOn, {}, {}, {}, QStringLiteral("连结池监测")),
        historyEvent(at(168), Monitor::Pool, EventKind::Alarm, QStringLiteral("215"), QStringLiteral("210"),
              QStringLiteral("jcs.wav"), QStringLiteral("current processes >= limit")),
        historyEvent(at(140), Monitor::Sampling, EventKind::Failure, QStringLiteral("失败"), {}, {},
              QStringLiteral("the pending count could not be read, or the limit is not a number")),
        historyEvent(at(110), Monitor::Sampling, EventKind::Recovery, QStringLiteral("20"), {}, {},
              QStringLiteral("pending checks")),
        historyEvent(at(50), Monitor::Sensors, EventKind::Alarm, QStringLiteral("2"), QStringLiteral("2"),
              QStringLiteral("wsd.wav"), QStringLiteral("a watched sensor has no reading in tolerance")),
    };
}

// Writes the events through a real EventHistory and waits until it is idle, so the file is
// complete before any case reads it; QVERIFY here only ends this helper, so the calling case goes
// on and fails on what it reads.
void writeEvents(const QString &path, const QList<HistoryEvent> &events)
{
    EventHistory history(path, 100000);
    for (const HistoryEvent &e : events)
        history.append(e);
    QVERIFY(history.waitForIdle());
    QVERIFY(!history.hasFailed());
}

} // namespace

// Each private slot is one Qt Test case; the _data slots feed the rows of the case with the same
// name.
class TestHistoryView : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void options_data();
    void options();
    void printed_data();
    void printed();
    void unreadableHistory();
    void windowNewestFirstAndFiltered_data();
    void windowNewestFirstAndFiltered();
    void trayShowsAlarmsUntilTheOperatorLooks();
    void withoutATrayNothingChanges();
    void screenshot();
};

void TestHistoryView::options_data()
{
    QTest::addColumn<QString>("since");
    QTest::addColumn<QString>("monitor");
    // A period is expected as its length in seconds back from morning.
    QTest::addColumn<qint64>("secondsBack"); // -1: no period; -2: refused
    QTest::addColumn<QString>("monitorName");
    QTest::newRow("nothing given") << "" << "" << qint64(-1) << "";
    QTest::newRow("30m") << "30m" << "" << qint64(1800) << "";
    QTest::newRow("24h") << "24h" << "" << qint64(86400) << "";
    QTest::newRow("7d, sensors") << "7d" << "sensors" << qint64(7 * 86400) << "sensors";
    QTest::newRow("2w") << "2w" << "" << qint64(14 * 86400) << "";
    QTest::newRow("pool") << "" << "pool" << qint64(-1) << "pool";
    // Refused: a number without a unit, a zero or negative period, an unknown unit and an unknown
    // monitor name.
    QTest::newRow("no unit") << "24" << "" << qint64(-2) << "";
    QTest::newRow("zero") << "0h" << "" << qint64(-2) << "";
    QTest::newRow("negative") << "-1d" << "" << qint64(-2) << "";
    QTest::newRow("unknown unit") << "3y" << "" << qint64(-2) << "";
    QTest::newRow("unknown monitor") << "" << "pumps" << qint64(-2) << "";
}

void TestHistoryView::options()
{
    QFETCH(QString, since);
    QFETCH(QString, monitor);
    QFETCH(qint64, secondsBack);
    QFETCH(QString, monitorName);
    QString error;
    // morning is passed as "now", so since is morning minus the period; for 7d that is 604800
    // seconds back.
    const auto q = historyQuery(since, monitor, &error, morning);
    QCOMPARE(q.has_value(), secondsBack != -2);
    if (!q) {
        // A refusal names the offending text: the period when one was given, otherwise the
        // monitor.
        QVERIFY(error.contains(since.isEmpty() ? monitor : since));
        return;
    }
    // With no period, since stays invalid and no time filter applies.
    QCOMPARE(q->since.isValid(), secondsBack >= 0);
    if (secondsBack >= 0)
        QCOMPARE(q->since.secsTo(morning), secondsBack);
    QCOMPARE(q->monitor ? hvi::monitorName(*q->monitor) : QString(), monitorName);
    // Unless changed, the query reads the default history database.
    QCOMPARE(q->path, historyDatabasePath());
}

// Each column is as wide as its widest value in the printed rows: with switch-on among them the
// EVENT column is wider than without it, and SOUND shrinks to its heading when no row has a sound.
void TestHistoryView::printed_data()
{
    QTest::addColumn<QString>("since");
    QTest::addColumn<QString>("monitor");
    QTest::addColumn<QString>("expected"); // "<path>" stands for the file
    QTest::newRow("every event")
        << "" << ""
        << "TIME                 MONITOR   EVENT      VALUE  LIMIT  SOUND    DETAIL\n"
           "2024-05-01 02:58:00  pool      switch-on                         连结池监测\n"
           "2024-05-01 03:12:00  pool      alarm      215    210    jcs.wav  current processes >= limit\n"
           "2024-05-01 03:40:00  sampling  failure    失败                   the pending count could not be read, "
           "or the limit is not a number\n"
           "2024-05-01 04:10:00  sampling  recovery   20                     pending checks\n"
           "2024-05-01 05:10:00  sensors   alarm      2      2      wsd.wav  a watched sensor has no reading in "
           "tolerance\n";
    QTest::newRow("--since 2h")
        << "2h" << ""
        << "TIME                 MONITOR   EVENT     VALUE  LIMIT  SOUND    DETAIL\n"
           "2024-05-01 04:10:00  sampling  recovery  20                     pending checks\n"
           "2024-05-01 05:10:00  sensors   alarm     2      2      wsd.wav  a watched sensor has no reading in "
           "tolerance\n";
    QTest::newRow("--monitor sampling")
        << "" << "sampling"
        << "TIME                 MONITOR   EVENT     VALUE  LIMIT  SOUND  DETAIL\n"
           "2024-05-01 03:40:00  sampling  failure   失败                 the pending count could not be read, or "
           "the limit is not a number\n"
           "2024-05-01 04:10:00  sampling  recovery  20                   pending checks\n";
    // With a period of 30 minutes the query starts at 05:30, after the last event at 05:10, so the
    // only line is the empty-result message with the file's path.
    QTest::newRow("--since 30m: none")
        << "30m" << "" << "No events since 2024-05-01 05:30:00 in <path>\n";
    QTest::newRow("--since 24h --monitor pool")
        << "24h" << "pool"
        << "TIME                 MONITOR  EVENT      VALUE  LIMIT  SOUND    DETAIL\n"
           "2024-05-01 02:58:00  pool     switch-on                         连结池监测\n"
           "2024-05-01 03:12:00  pool     alarm      215    210    jcs.wav  current processes >= limit\n";
}

void TestHistoryView::printed()
{
    QFETCH(QString, since);
    QFETCH(QString, monitor);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("events.db"));
    writeEvents(path, night(morning));

    QString error;
    // The query is built with morning as "now" and then pointed at this case's file instead of the
    // default path.
    auto query = historyQuery(since, monitor, &error, morning);
    QVERIFY2(query, qPrintable(error));
    query->path = path;
    QString out;
    QString err;
    QTextStream outStream(&out);
    QTextStream errStream(&err);
    // Printing a readable history returns 0 and writes nothing to the error stream.
    QCOMPARE(printHistory(outStream, errStream, *query), 0);
    QCOMPARE(out, expected.replace(QLatin1String("<path>"), path));
    QVERIFY(err.isEmpty());
}

void TestHistoryView::unreadableHistory()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("events.db"));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // 4096 bytes of 'x' make a file that exists but cannot be read as a history database.
        f.write(QByteArray(4096, 'x'));
    }
    HistoryQuery query;
    query.path = path;
    QString out;
    QString err;
    QTextStream outStream(&out);
    QTextStream errStream(&err);
    // An unreadable file returns 1, prints no table and names the path on the error stream.
    QCOMPARE(printHistory(outStream, errStream, query), 1);
    QVERIFY(out.isEmpty());
    QVERIFY(err.contains(path));
    // A history that does not exist yet is simply empty.
    query.path = dir.filePath(QStringLiteral("none/events.db"));
    QCOMPARE(printHistory(outStream, errStream, query), 0);
    QVERIFY(out.startsWith(QLatin1String("No events in ")));
}

void TestHistoryView::windowNewestFirstAndFiltered_data()
{
    QTest::addColumn<QString>("monitor");
    // A period is given in seconds; rows list the monitor caption and the event caption, newest
    // first.
    QTest::addColumn<qint64>("period");
    QTest::addColumn<QStringList>("rows"); // monitor and event captions, top down
    QTest::newRow("last 24 hours (the default)")
        << "" << qint64(86400)
        << QStringList{"温湿度 报警", "抽检 恢复", "抽检 失败", "连结池 报警", "连结池 开启"};
    // Only the sensor alarm is within the last hour: it is 50 + 5 = 55 minutes old, and the next
    // one, the recovery, is 115 minutes old.
    QTest::newRow("last hour") << "" << qint64(3600) << QStringList{"温湿度 报警"};
    QTest::newRow("pool") << "pool" << qint64(0) << QStringList{"连结池 报警", "连结池 开启"};
    QTest::newRow("sampling, last 7 days") << "sampling" << qint64(7 * 86400)
                                                         << QStringList{"抽检 恢复", "抽检 失败"};
}

void TestHistoryView::windowNewestFirstAndFiltered()
{
    QFETCH(QString, monitor);
    QFETCH(qint64, period);
    QFETCH(QStringList, rows);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("events.db"));
    // The night ended 5 minutes ago.
    writeEvents(path, night(QDateTime::currentDateTime().addSecs(-5 * 60)));

    HistoryWindow window(path);
    // The default row sets no filter and relies on the window's own default of the last 24 hours.
    if (!monitor.isEmpty() || period != 86400)
        window.setFilter(monitor, period);
    HistoryModel *m = window.model();
    QStringList shown;
    for (int r = 0; r < m->rowCount(); ++r)
        shown.append(m->index(r, HistoryModel::MonitorColumn).data().toString() + QLatin1Char(' ')
                     + m->index(r, HistoryModel::Kind).data().toString());
    QCOMPARE(shown, rows);
    // The status label counts the rows that pass the filter.
    QCOMPARE(window.lblHistoryStatus->text(), QStringLiteral("%1 条记录").arg(rows.size()));
    // Alarms and failures are red, the rest in the table's own colour.
    for (int r = 0; r < m->rowCount(); ++r) {
        const EventKind k = m->event(r).kind;
        QCOMPARE(m->index(r, HistoryModel::Value).data(Qt::ForegroundRole).value<QColor>(),
                 k == EventKind::Alarm || k == EventKind::Failure ? QColor(255, 0, 0) : QColor());
    }
}

void TestHistoryView::trayShowsAlarmsUntilTheOperatorLooks()
{
    // A real laboratory at 215 processes, so every pool tick breaches the limit of 210 and sounds.
    LabDatabase lab;
    QVERIFY(lab.ok());
    lab.setProcesses(215);
    RecordingDialogs boxes;
    RecordingSoundPlayer player;
    FakeMixer mixer;
    MonitorWindow app;
    TfrmMain &w = *app.window;
    Tmydm &dm = *app.dm;
    dm.SQLConn->configure(lab.settings());
    QTemporaryDir dir;
    LabDesk::Options options;
    options.historyPath = dir.filePath(QStringLiteral("events.db"));
    // The tray is forced on because the offscreen platform has none; syslog is off.
    options.tray = LabDesk::Tray::Always;
    options.syslog = false;
    LabDesk desk(w, options);
    QSystemTrayIcon *tray = desk.tray();
    QVERIFY(tray);
    QSignalSpy notified(&desk, &LabDesk::notified);
    // The icon before any alarm, kept to check that it changes with an alarm and comes back after
    // a look.
    const QImage quietImage = tray->icon().pixmap(32).toImage();
    QVERIFY(tray->toolTip().contains(QStringLiteral("没有报警")));

    // Each way of looking, after an alarm.
    const QStringList looks{QStringLiteral("menu: show the window"), QStringLiteral("menu: history"),
                            QStringLiteral("icon clicked"), QStringLiteral("window activated")};
    // Four rounds, each with two alarms and one way of looking, so the history ends with 4 × 2 = 8
    // alarm rows.
    for (const QString &look : looks) {
        // The first alarm of a round shows one unseen alarm, one notice, a count in the tooltip
        // and a changed icon.
        w.TimerLJCTimer();
        QCOMPARE(desk.unseenAlarms(), 1);
        QCOMPARE(notified.size(), 1);
        QVERIFY(notified.at(0).at(1).toString().contains(QStringLiteral("当前进程数 215 ≥ 进程报警数 210")));
        QVERIFY(tray->toolTip().contains(QStringLiteral("报警 1 次")));
        QVERIFY(tray->icon().pixmap(32).toImage() != quietImage);
        // A second alarm raises the unseen count to 2 and the tooltip count with it.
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
        // Any of the four looks clears the unseen count, the tooltip count and the alarm icon.
        QVERIFY2(desk.unseenAlarms() == 0, qPrintable(look));
        QVERIFY(tray->toolTip().contains(QStringLiteral("没有报警")));
        QCOMPARE(tray->icon().pixmap(32).toImage(), quietImage);
        // The spy is cleared so that each round's first alarm is again expected to be the only
        // notice.
        notified.clear();
    }
    // The history window opened from the menu lists the alarms, newest first.
    QVERIFY(desk.history()->waitForIdle());
    QVERIFY(desk.historyWindow());
    desk.historyWindow()->refresh();
    // Eight rows, the alarms of the four rounds, with the newest at the top.
    QCOMPARE(desk.historyWindow()->model()->rowCount(), 8);
    QCOMPARE(desk.historyWindow()->model()->event(0).value, QStringLiteral("215"));
    QVERIFY(tray->contextMenu()->findChild<QAction *>(QStringLiteral("actQuit")));
}

void TestHistoryView::withoutATrayNothingChanges()
{
    LabDatabase lab;
    QVERIFY(lab.ok());
    lab.setProcesses(215);
    RecordingDialogs boxes;
    RecordingSoundPlayer player;
    FakeMixer mixer;
    MonitorWindow app;
    TfrmMain &w = *app.window;
    Tmydm &dm = *app.dm;
    dm.SQLConn->configure(lab.settings());
    // As a set: the window's own event handling may reorder its children.
    const auto children = [&w] {
        QList<QObject *> all = w.findChildren<QObject *>();
        std::sort(all.begin(), all.end());
        return all;
    };
    const QList<QObject *> before = children();
    QTemporaryDir dir;
    LabDesk::Options options;
    options.historyPath = dir.filePath(QStringLiteral("events.db"));
    options.tray = LabDesk::Tray::IfAvailable; // the offscreen platform has none
    options.syslog = false;
    LabDesk desk(w, options);
    QSignalSpy notified(&desk, &LabDesk::notified);
    // The check relies on the offscreen platform having no system tray; with IfAvailable the desk
    // then creates no icon.
    QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
    QVERIFY(!desk.tray());
    w.TimerLJCTimer();
    // Without a tray the window still shows the value, the alarm sounds once and no notice is
    // sent.
    QCOMPARE(w.leCurPro->text(), QStringLiteral("215"));
    QCOMPARE(player.played.size(), 1);
    QCOMPARE(notified.size(), 0);
    // The desk adds no child objects to the window and opens no dialog when there is no tray.
    QCOMPARE(children(), before);
    QVERIFY(boxes.errors.isEmpty() && boxes.messages.isEmpty());
}

void TestHistoryView::screenshot()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("events.db"));
    const QDateTime end = QDateTime::currentDateTime().addSecs(-5 * 60);
    QList<HistoryEvent> events = night(end);
    // A pool failure and its recovery are added 2 and 4 minutes after the night's end, which is
    // still before the current time.
    events.append(historyEvent(end.addSecs(120), Monitor::Pool, EventKind::Failure, QStringLiteral("-2"), {}, {},
                        QStringLiteral("-2 in 当前进程数 当前会话数")));
    events.append(historyEvent(end.addSecs(240), Monitor::Pool, EventKind::Recovery, QStringLiteral("198"), {}, {},
                        QStringLiteral("current processes")));
    writeEvents(path, events);
    HistoryWindow window(path);
    // The window is shown at a fixed size, and the grab is checked to have that same size.
    window.resize(960, 260);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QPixmap shot = window.grab();
    QCOMPARE(shot.size(), QSize(960, 260));
    // The picture is saved only when HVI_SCREENSHOT_DIR is set; otherwise the case only checks the
    // size.
    const QString target = qEnvironmentVariable("HVI_SCREENSHOT_DIR");
    if (!target.isEmpty())
        QVERIFY(shot.save(target + QStringLiteral("/history-window.png")));
}

QTEST_MAIN(TestHistoryView)
#include "tst_historyview.moc"
