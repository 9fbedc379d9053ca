// The history window: its model newest first, its filters, red alarms and
// failures.
//
// With HVI_SCREENSHOT_DIR set, the history window is saved there as
// history-window.png (the README's picture).

#include "eventhistory.h"
#include "historymodel.h"
#include "historywindow.h"
#include "historynight.h"

#include <QComboBox>
#include <QLabel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

using namespace hvi;
using namespace hvi::test;

class TestHistoryWindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void windowNewestFirstAndFiltered_data();
    void windowNewestFirstAndFiltered();
    void screenshot();
};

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

void TestHistoryWindow::screenshot()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("events.db"));
    const QDateTime end = QDateTime::currentDateTime().addSecs(-5 * 60);
    QList<HistoryEvent> events = night(end);
    events.append(historyEvent(end.addSecs(120), Monitor::Pool, EventKind::Failure, QStringLiteral("-2"), {}, {},
                        QStringLiteral("-2 in 当前进程数 当前会话数")));
    events.append(historyEvent(end.addSecs(240), Monitor::Pool, EventKind::Recovery, QStringLiteral("198"), {}, {},
                        QStringLiteral("current processes")));
    writeEvents(path, events);
    HistoryWindow window(path);
    window.resize(960, 260);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QPixmap shot = window.grab();
    QCOMPARE(shot.size(), QSize(960, 260));
    const QString target = qEnvironmentVariable("HVI_SCREENSHOT_DIR");
    if (!target.isEmpty())
        QVERIFY(shot.save(target + QStringLiteral("/history-window.png")));
}

QTEST_MAIN(TestHistoryWindow)
#include "tst_historywindow.moc"
