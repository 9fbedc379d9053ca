// The history window: its model newest first, its filters, red alarms and
// failures; at a Chinese desk, as at the laboratory.
//
// With HVI_SCREENSHOT_DIR set, the history window is saved there as
// history-window.png, and at an English desk as history-window-en.png (the
// README's pictures).

#include "eventhistory.h"
#include "historymodel.h"
#include "historywindow.h"
#include "historynight.h"
#include "scopedstate.h"

#include <QComboBox>
#include <QLabel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace hvi;
using namespace hvi::test;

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

private:
    std::unique_ptr<ScopedLanguage> m_chinese;
};

void TestHistoryWindow::initTestCase()
{
    m_chinese = std::make_unique<ScopedLanguage>(QLocale(QLocale::Chinese, QLocale::China));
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
    QTest::newRow("last 24 hours (the default)")
        << "" << qint64(86400)
        << QStringList{"温湿度 报警", "抽检 恢复", "抽检 失败", "连结池 报警", "连结池 开启"};
    QTest::newRow("last hour") << "" << qint64(3600) << QStringList{"温湿度 报警"};
    QTest::newRow("pool") << "pool" << qint64(0) << QStringList{"连结池 报警", "连结池 开启"};
    QTest::newRow("sampling, last 7 days") << "sampling" << qint64(7 * 86400)
                                                         << QStringList{"抽检 恢复", "抽检 失败"};
}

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
    if (!monitor.isEmpty() || period != 86400)
        window.setFilter(monitor, period);
    HistoryModel *m = window.model();
    QStringList shown;
    for (int r = 0; r < m->rowCount(); ++r)
        shown.append(m->index(r, HistoryModel::MonitorColumn).data().toString() + QLatin1Char(' ')
                     + m->index(r, HistoryModel::Kind).data().toString());
    QCOMPARE(shown, rows);
    QCOMPARE(window.lblHistoryStatus->text(), QStringLiteral("%1 条记录").arg(rows.size()));
    // Alarms and failures are red, the rest in the table's own colour.
    for (int r = 0; r < m->rowCount(); ++r) {
        const EventKind k = m->event(r).kind;
        QCOMPARE(m->index(r, HistoryModel::Value).data(Qt::ForegroundRole).value<QColor>(),
                 k == EventKind::Alarm || k == EventKind::Failure ? QColor(255, 0, 0) : QColor());
    }
}

void TestHistoryWindow::levelRestoredIsListed()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("events.db"));
    HistoryEvent restored = historyEvent(QDateTime::currentDateTime().addSecs(-60), Monitor::Pool,
                                         EventKind::LevelRestored, QStringLiteral("30 %"), {},
                                         QStringLiteral("jcs.wav"));
    restored.detailCode = EventDetail::LevelPutBack;
    writeEvents(path, {restored});
    HistoryWindow window(path);
    HistoryModel *m = window.model();
    QCOMPARE(m->rowCount(), 1);
    QCOMPARE(m->index(0, HistoryModel::Kind).data().toString(), QStringLiteral("音量恢复"));
    QCOMPARE(m->index(0, HistoryModel::Value).data().toString(), QStringLiteral("30 %"));
    QCOMPARE(m->index(0, HistoryModel::Detail).data().toString(),
             QStringLiteral("一个在此报警中途结束的监测程序把扬声器留在了最大音量；其原音量已恢复"));
    QCOMPARE(m->index(0, HistoryModel::Value).data(Qt::ForegroundRole).value<QColor>(), QColor());
}

void TestHistoryWindow::screenshot_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("file");
    QTest::newRow("Chinese") << QLocale(QLocale::Chinese, QLocale::China) << "报警历史" << "history-window.png";
    QTest::newRow("English") << QLocale::c() << "Alarm history" << "history-window-en.png";
}

void TestHistoryWindow::screenshot()
{
    QFETCH(QLocale, locale);
    QFETCH(QString, title);
    QFETCH(QString, file);
    installTranslations(locale);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("events.db"));
    // A night as the monitor records it.
    const QDateTime end = QDateTime::currentDateTime().addSecs(-5 * 60);
    const auto at = [&](int minutes) { return end.addSecs(60LL * minutes); };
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
    HistoryWindow window(path);
    window.resize(960, 260);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.windowTitle(), title);
    const QPixmap shot = window.grab();
    QCOMPARE(shot.size(), QSize(960, 260));
    const QString target = qEnvironmentVariable("HVI_SCREENSHOT_DIR");
    if (!target.isEmpty())
        QVERIFY(shot.save(target + QLatin1Char('/') + file));
    installTranslations(QLocale(QLocale::Chinese, QLocale::China));
}

QTEST_MAIN(TestHistoryWindow)
#include "tst_historywindow.moc"
