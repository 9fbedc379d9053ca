// The history window: its alarm episodes by default, its events on demand,
// each newest first, its filters, red alarms and failures; at a Chinese desk,
// as at the laboratory.
//
// With HVI_SCREENSHOT_DIR set, the history window is saved there as
// history-window.png, and at an English desk as history-window-en.png (the
// README's pictures).

#include "alarmepisode.h"
#include "episodemodel.h"
#include "eventhistory.h"
#include "historymodel.h"
#include "historywindow.h"
#include "historynight.h"
#include "scopedstate.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QStackedWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace hvi;
using namespace hvi::test;

namespace {

// The alarm episodes of night(end), as the desk stores them beside its events.
QList<AlarmEpisode> nightEpisodes(const QDateTime &end)
{
    // Counts back from end: at(168) is 168 minutes before it, so pool lasts 8 minutes (168 to 160)
    // and sampling 30 (140 to 110).
    const auto at = [&](int minutesBefore) { return end.addSecs(-60LL * minutesBefore); };
    // Monitor and kind stay at their defaults here; episodesByDefault expects this episode under
    // Monitor::Pool.
    AlarmEpisode pool;
    pool.start = at(168);
    pool.end = at(160);
    pool.endCause = EpisodeEnd::Cleared;
    pool.peak = QStringLiteral("230");
    pool.last = QStringLiteral("212");
    pool.limit = QStringLiteral("210");
    pool.sound = QStringLiteral("jcs.wav");
    pool.alarms = 8;
    AlarmEpisode sampling;
    sampling.monitor = Monitor::Sampling;
    sampling.kind = EpisodeKind::Blind;
    sampling.start = at(140);
    sampling.end = at(110);
    sampling.endCause = EpisodeEnd::Cleared;
    sampling.last = QStringLiteral("失败");
    sampling.reason = EventDetail::PendingUnreadable;
    // No end is set, and episodesByDefault checks that this episode is ongoing.
    AlarmEpisode sensors;
    sensors.monitor = Monitor::Sensors;
    sensors.start = at(50);
    sensors.last = QStringLiteral("2");
    sensors.sound = QStringLiteral("wsd.wav");
    sensors.alarms = 3;
    sensors.sensors = QStringList{QStringLiteral("65910101"), QStringLiteral("65910103")};
    // Started 173, 145 and 55 minutes before now (end is 5 minutes ago), which decides every
    // period filter below.
    return {pool, sampling, sensors};
}

// Stores the events and, for each episode, its start row and (once over) its end row.
void writeNight(const QString &path, const QList<HistoryEvent> &events, const QList<AlarmEpisode> &episodes)
{
    // The events go in first, then the episode rows. waitForIdle must pass before the file is
    // handed to a window.
    EventHistory history(path, 100000);
    for (const HistoryEvent &e : events)
        history.append(e);
    for (const AlarmEpisode &a : episodes) {
        history.appendEpisodeRow(episodeEvent(a, false));
        // An ongoing episode gets only its start row, so sensors adds one row and the other two
        // add two each.
        if (!a.ongoing())
            history.appendEpisodeRow(episodeEvent(a, true));
    }
    QVERIFY(history.waitForIdle());
    QVERIFY(!history.hasFailed());
}

// Builds the same "monitor kind" captions as the data rows, read from the two columns of each row,
// top down.
QStringList shownEpisodes(const EpisodeModel *m)
{
    QStringList shown;
    for (int r = 0; r < m->rowCount(); ++r)
        shown.append(m->index(r, EpisodeModel::MonitorColumn).data().toString() + QLatin1Char(' ')
                     + m->index(r, EpisodeModel::Kind).data().toString());
    return shown;
}

} // namespace

// Each private slot is one test; a slot ending in _data gives rows to the slot of the same name,
// which QFETCHes them.
class TestHistoryWindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void windowNewestFirstAndFiltered_data();
    void windowNewestFirstAndFiltered();
    void screenshot_data();
    void screenshot();
    void levelRestoredIsListed();
    void episodesByDefault_data();
    void episodesByDefault();
    void episodeDetailOnDemand();

private:
    // Held by pointer so the language can be set in initTestCase and ended in cleanupTestCase
    // rather than at construction.
    std::unique_ptr<ScopedLanguage> m_chinese;
};

void TestHistoryWindow::initTestCase()
{
    m_chinese = std::make_unique<ScopedLanguage>(QLocale(QLocale::Chinese, QLocale::China));
    // Fails early if no Chinese translation was installed, instead of at each caption compared
    // later.
    QVERIFY(m_chinese->translated);
}

void TestHistoryWindow::cleanupTestCase()
{
    m_chinese.reset();
}

void TestHistoryWindow::windowNewestFirstAndFiltered_data()
{
    QTest::addColumn<QString>("monitor");
    QTest::addColumn<qint64>("period");
    QTest::addColumn<QStringList>("rows"); // monitor and event captions, top down
    // The default row sets no filter, so it checks the window's own initial state.
    QTest::newRow("last 24 hours (the default)")
        << "" << qint64(86400)
        << QStringList{"温湿度 报警", "抽检 恢复", "抽检 失败", "连结池 报警", "连结池 开启"};
    // Only the newest event remains within 3600 s.
    QTest::newRow("last hour") << "" << qint64(3600) << QStringList{"温湿度 报警"};
    QTest::newRow("pool") << "pool" << qint64(0) << QStringList{"连结池 报警", "连结池 开启"};
    QTest::newRow("sampling, last 7 days") << "sampling" << qint64(7 * 86400)
                                                         << QStringList{"抽检 恢复", "抽检 失败"};
}

// Runs once per data row, each with its own temporary events file.
void TestHistoryWindow::windowNewestFirstAndFiltered()
{
    QFETCH(QString, monitor);
    QFETCH(qint64, period);
    QFETCH(QStringList, rows);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("events.db"));
    // The night ended 5 minutes ago.
    writeEvents(path, night(QDateTime::currentDateTime().addSecs(-5 * 60)));

    HistoryWindow window(path);
    // The window shows episodes until this box is ticked; ticking it switches to the event table
    // this test reads.
    window.chkHistoryDetail->setChecked(true);
    // A filter is set only when a row differs from the window's default of all monitors over 86400
    // s.
    if (!monitor.isEmpty() || period != 86400)
        window.setFilter(monitor, period);
    HistoryModel *m = window.model();
    QStringList shown;
    for (int r = 0; r < m->rowCount(); ++r)
        shown.append(m->index(r, HistoryModel::MonitorColumn).data().toString() + QLatin1Char(' ')
                     + m->index(r, HistoryModel::Kind).data().toString());
    QCOMPARE(shown, rows);
    // The status label counts the shown rows, e.g. 5 rows give "5 条记录".
    QCOMPARE(window.lblHistoryStatus->text(), QStringLiteral("%1 条记录").arg(rows.size()));
    // Alarms and failures are red, the rest in the table's own colour.
    for (int r = 0; r < m->rowCount(); ++r) {
        // Rows other than alarms and failures must carry no foreground; an empty role reads back
        // as the invalid QColor(), which is what they are compared with.
        const EventKind k = m->event(r).kind;
        QCOMPARE(m->index(r, HistoryModel::Value).data(Qt::ForegroundRole).value<QColor>(),
                 k == EventKind::Alarm || k == EventKind::Failure ? QColor(255, 0, 0) : QColor());
    }
}

void TestHistoryWindow::levelRestoredIsListed()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("events.db"));
    // One minute ago, so the default 24-hour window keeps it.
    HistoryEvent restored = historyEvent(QDateTime::currentDateTime().addSecs(-60), Monitor::Pool,
                                         EventKind::LevelRestored, QStringLiteral("30 %"), {},
                                         QStringLiteral("jcs.wav"));
    // The detail code picks the Detail text compared below.
    restored.detailCode = EventDetail::LevelPutBack;
    writeEvents(path, {restored});
    HistoryWindow window(path);
    window.chkHistoryDetail->setChecked(true);
    HistoryModel *m = window.model();
    QCOMPARE(m->rowCount(), 1);
    QCOMPARE(m->index(0, HistoryModel::Kind).data().toString(), QStringLiteral("音量恢复"));
    QCOMPARE(m->index(0, HistoryModel::Value).data().toString(), QStringLiteral("30 %"));
    QCOMPARE(m->index(0, HistoryModel::Detail).data().toString(),
             QStringLiteral("一个在此报警中途结束的监测程序把扬声器留在了最大音量；其原音量已恢复"));
    // LevelRestored is neither an alarm nor a failure, so it is not red.
    QCOMPARE(m->index(0, HistoryModel::Value).data(Qt::ForegroundRole).value<QColor>(), QColor());
}

void TestHistoryWindow::episodesByDefault_data()
{
    QTest::addColumn<QString>("monitor");
    QTest::addColumn<qint64>("period");
    QTest::addColumn<QStringList>("rows"); // monitor and episode captions, top down
    QTest::newRow("last 24 hours (the default)")
        << "" << qint64(86400) << QStringList{"温湿度 越限", "抽检 无法监测", "连结池 越限"};
    // Of the three starts (55, 145 and 173 minutes ago) only sensors' falls within the hour.
    QTest::newRow("last hour") << "" << qint64(3600) << QStringList{"温湿度 越限"};
    QTest::newRow("pool") << "pool" << qint64(0) << QStringList{"连结池 越限"};
    // Sampling started 145 minutes ago, well inside 7 days; pool's episode is filtered out by
    // monitor.
    QTest::newRow("sampling, last 7 days") << "sampling" << qint64(7 * 86400) << QStringList{"抽检 无法监测"};
}

void TestHistoryWindow::episodesByDefault()
{
    QFETCH(QString, monitor);
    QFETCH(qint64, period);
    QFETCH(QStringList, rows);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("events.db"));
    const QDateTime end = QDateTime::currentDateTime().addSecs(-5 * 60);
    writeNight(path, night(end), nightEpisodes(end));

    HistoryWindow window(path);
    // With no tick the window starts on the episode table.
    QVERIFY(!window.chkHistoryDetail->isChecked());
    QVERIFY(!window.showsDetail());
    if (!monitor.isEmpty() || period != 86400)
        window.setFilter(monitor, period);
    // Takes the first QStackedWidget under the window, which the test expects to hold both tables.
    const auto *tables = window.findChild<QStackedWidget *>();
    QVERIFY(tables);
    QCOMPARE(tables->currentWidget(), window.tvEpisodes);
    const EpisodeModel *m = window.episodeModel();
    QCOMPARE(shownEpisodes(m), rows);
    QCOMPARE(window.lblHistoryStatus->text(), QStringLiteral("%1 个报警段").arg(rows.size()));
    for (int r = 0; r < m->rowCount(); ++r) {
        const AlarmEpisode &a = m->episode(r);
        // Each as a whole: from its start to its end (or still under way, in red).
        QCOMPARE(m->index(r, EpisodeModel::Start).data().toString(),
                 a.start.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        // Sensors is the one episode with no end, so its End shows the not-ended text and its Last
        // is red.
        if (a.monitor == Monitor::Sensors) {
            QVERIFY(a.ongoing());
            QCOMPARE(m->index(r, EpisodeModel::End).data().toString(), QStringLiteral("（未结束）"));
            QCOMPARE(m->index(r, EpisodeModel::Summary).data().toString(),
                     QStringLiteral("探头 65910101, 65910103 超差，报警 3 次"));
            QCOMPARE(m->index(r, EpisodeModel::Last).data(Qt::ForegroundRole).value<QColor>(), QColor(255, 0, 0));
        } else {
            QCOMPARE(m->index(r, EpisodeModel::End).data().toString(),
                     a.end.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
            QCOMPARE(m->index(r, EpisodeModel::Last).data(Qt::ForegroundRole).value<QColor>(), QColor());
        }
        if (a.monitor == Monitor::Pool) {
            // 8 minutes from the episode's start at 168 minutes to its end at 160.
            QCOMPARE(m->index(r, EpisodeModel::Lasted).data().toString(), QStringLiteral("8 分 0 秒"));
            QCOMPARE(m->index(r, EpisodeModel::Last).data().toString(), QStringLiteral("212"));
            QCOMPARE(m->index(r, EpisodeModel::Limit).data().toString(), QStringLiteral("210"));
            QCOMPARE(m->index(r, EpisodeModel::Summary).data().toString(), QStringLiteral("峰值 230，报警 8 次"));
        }
        if (a.monitor == Monitor::Sampling) {
            // 30 minutes, from 140 to 110.
            QCOMPARE(m->index(r, EpisodeModel::Lasted).data().toString(), QStringLiteral("30 分 0 秒"));
            // A blind episode's summary must equal the detail text the event table gives a
            // sampling failure with the same reason, so the two views agree.
            QCOMPARE(m->index(r, EpisodeModel::Summary).data().toString(),
                     eventDetailText(HistoryEvent{{}, Monitor::Sampling, EventKind::Failure, {}, {}, {}, {},
                                                  EventDetail::PendingUnreadable}));
        }
    }
}

void TestHistoryWindow::episodeDetailOnDemand()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("events.db"));
    const QDateTime end = QDateTime::currentDateTime().addSecs(-5 * 60);
    writeNight(path, night(end), nightEpisodes(end));
    HistoryWindow window(path);
    // Shown and exposed, since the clicks below need real geometry.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const auto *tables = window.findChild<QStackedWidget *>();
    QVERIFY(tables);

    // The box shows every event, and unticked the episodes again.
    QTest::mouseClick(window.chkHistoryDetail, Qt::LeftButton);
    QVERIFY(window.showsDetail());
    QCOMPARE(tables->currentWidget(), window.tvHistory);
    // Five events, as in the 24-hour row of the first test: the episode rows writeNight also
    // stored are not listed among the events.
    QCOMPARE(window.model()->rowCount(), 5);
    QCOMPARE(window.lblHistoryStatus->text(), QStringLiteral("5 条记录"));
    QTest::mouseClick(window.chkHistoryDetail, Qt::LeftButton);
    QCOMPARE(tables->currentWidget(), window.tvEpisodes);
    QCOMPARE(window.episodeModel()->rowCount(), 3);

    // A double click on an episode shows its monitor's events, the one that began it chosen.
    const int samplingRow = int(shownEpisodes(window.episodeModel()).indexOf(QStringLiteral("抽检 无法监测")));
    QVERIFY(samplingRow >= 0);
    const QModelIndex cell = window.episodeModel()->index(samplingRow, EpisodeModel::MonitorColumn);
    // As a mouse does it: a click, then the second press that makes it double.
    const QPoint centre = window.tvEpisodes->visualRect(cell).center();
    QTest::mouseClick(window.tvEpisodes->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(window.tvEpisodes->viewport(), Qt::LeftButton, {}, centre);
    // The double click ticks the box itself and filters to the episode's monitor.
    QVERIFY(window.chkHistoryDetail->isChecked());
    QCOMPARE(tables->currentWidget(), window.tvHistory);
    QCOMPARE(window.cbHistoryMonitor->currentData().toString(), QStringLiteral("sampling"));
    // Sampling's two events, its failure and its recovery, as in the 7-day sampling row of the
    // first test.
    QCOMPARE(window.model()->rowCount(), 2);
    const QModelIndexList selected = window.tvHistory->selectionModel()->selectedRows();
    QCOMPARE(selected.size(), 1);
    // The selected event is the failure, the one at the episode's start.
    QCOMPARE(window.model()->event(selected.first().row()).kind, EventKind::Failure);
}

void TestHistoryWindow::screenshot_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("file");
    QTest::newRow("Chinese") << QLocale(QLocale::Chinese, QLocale::China) << "报警历史" << "history-window.png";
    // QLocale::c() gives the untranslated English captions.
    QTest::newRow("English") << QLocale::c() << "Alarm history" << "history-window-en.png";
}

void TestHistoryWindow::screenshot()
{
    QFETCH(QLocale, locale);
    QFETCH(QString, title);
    QFETCH(QString, file);
    // Switches the application's language to the row's locale for this run.
    installTranslations(locale);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("events.db"));
    // A night as the monitor records it.
    const QDateTime end = QDateTime::currentDateTime().addSecs(-5 * 60);
    // Unlike nightEpisodes, this counts forward from end: at(2) is 3 minutes ago, at(-182) just
    // over three hours ago.
    const auto at = [&](int minutes) { return end.addSecs(60LL * minutes); };
    // Builds a HistoryEvent in field order, the seventh field left empty and the arguments empty
    // unless given.
    const auto event = [](const QDateTime &time, Monitor m, EventKind k, const QString &value, const QString &limit,
                          const QString &sound, EventDetail detail, const QStringList &args = {}) {
        return HistoryEvent{time, m, k, value, limit, sound, {}, detail, args};
    };
    writeEvents(path, {
        event(at(-182), Monitor::Pool, EventKind::SwitchOn, {}, {}, {}, EventDetail::Switch),
        event(at(-181), Monitor::Sensors, EventKind::SwitchOn, {}, {}, {}, EventDetail::Switch),
        event(at(-168), Monitor::Pool, EventKind::Alarm, QStringLiteral("215"), QStringLiteral("210"),
              QStringLiteral("jcs.wav"), EventDetail::PoolAlarm),
        event(at(-140), Monitor::Sampling, EventKind::Failure, QStringLiteral("失败"), {}, {},
              EventDetail::PendingUnreadable),
        event(at(-110), Monitor::Sampling, EventKind::Recovery, QStringLiteral("20"), {}, {},
              EventDetail::PendingChecks),
        event(at(-50), Monitor::Sensors, EventKind::Alarm, QStringLiteral("3"), QStringLiteral("2"),
              QStringLiteral("wsd.wav"), EventDetail::SensorAlarm, {QStringLiteral("2")}),
        event(at(2), Monitor::Pool, EventKind::Failure, QStringLiteral("-2"), {}, {}, EventDetail::PoolFieldsFailed,
              {QStringLiteral("当前进程数"), QStringLiteral("当前会话数")}),
        event(at(4), Monitor::Pool, EventKind::Recovery, QStringLiteral("198"), {}, {},
              EventDetail::CurrentProcesses),
    });
    // And its alarm episodes, which the window shows.
    {
        // Adds a blind episode from at(2) to at(4), matching the pool failure and recovery stored
        // at those times; its monitor stays at the default, as pool's does.
        QList<AlarmEpisode> episodes = nightEpisodes(end);
        AlarmEpisode blind;
        blind.start = at(2);
        blind.end = at(4);
        blind.endCause = EpisodeEnd::Cleared;
        blind.kind = EpisodeKind::Blind;
        blind.last = QStringLiteral("-2");
        blind.reason = EventDetail::PoolFieldsFailed;
        blind.reasonArgs = QStringList{QStringLiteral("当前进程数"), QStringLiteral("当前会话数")};
        episodes.append(blind);
        // The block ends this EventHistory before the window opens the same file.
        EventHistory history(path, 100000);
        for (const AlarmEpisode &a : std::as_const(episodes)) {
            history.appendEpisodeRow(episodeEvent(a, false));
            if (!a.ongoing())
                history.appendEpisodeRow(episodeEvent(a, true));
        }
        QVERIFY(history.waitForIdle());
    }
    HistoryWindow window(path);
    // A fixed size, so both pictures come out at 960 by 260, as checked after the grab.
    window.resize(960, 260);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.windowTitle(), title);
    const QPixmap shot = window.grab();
    QCOMPARE(shot.size(), QSize(960, 260));
    // Without the variable the picture is only taken and checked, not saved.
    const QString target = qEnvironmentVariable("HVI_SCREENSHOT_DIR");
    if (!target.isEmpty())
        QVERIFY(shot.save(target + QLatin1Char('/') + file));
    // Puts Chinese back, since the tests after this one compare Chinese captions.
    installTranslations(QLocale(QLocale::Chinese, QLocale::China));
}

// Makes the program's main, which creates the application object and runs every private slot in
// turn.
QTEST_MAIN(TestHistoryWindow)
#include "tst_historywindow.moc"
