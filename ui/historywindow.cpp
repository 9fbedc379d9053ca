#include "historywindow.h"

#include "eventhistory.h"
#include "historymodel.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace hvi {

namespace {

// More rows than an operator reads; keeps a refresh quick over a long history.
constexpr int maxRows = 10000;

} // namespace

HistoryWindow::HistoryWindow(QString historyPath, QWidget *parent)
    : QWidget(parent, Qt::Window), m_path(std::move(historyPath)), m_model(new HistoryModel(this))
{
    setObjectName(QStringLiteral("frmHistory"));
    setWindowTitle(tr("Alarm history"));
    // Closing the main window still ends the program while this one is open.
    setAttribute(Qt::WA_QuitOnClose, false);
    QFont f(QStringLiteral("宋体"));
    f.setPixelSize(13);
    setFont(f);
    resize(860, 420);

    cbHistoryMonitor = new QComboBox(this);
    cbHistoryMonitor->setObjectName(QStringLiteral("cbHistoryMonitor"));
    cbHistoryMonitor->addItem(tr("All monitors"), QString());
    for (Monitor m : allMonitors)
        cbHistoryMonitor->addItem(monitorCaption(m), monitorName(m));

    cbHistoryPeriod = new QComboBox(this);
    cbHistoryPeriod->setObjectName(QStringLiteral("cbHistoryPeriod"));
    cbHistoryPeriod->addItem(tr("Last hour"), qint64(3600));
    cbHistoryPeriod->addItem(tr("Last 24 hours"), qint64(86400));
    cbHistoryPeriod->addItem(tr("Last 7 days"), qint64(7 * 86400));
    cbHistoryPeriod->addItem(tr("Last 30 days"), qint64(30 * 86400));
    cbHistoryPeriod->addItem(tr("Everything kept"), qint64(0));
    cbHistoryPeriod->setCurrentIndex(1);

    btnHistoryRefresh = new QPushButton(tr("Refresh"), this);
    btnHistoryRefresh->setObjectName(QStringLiteral("btnHistoryRefresh"));
    btnHistoryTrends = new QPushButton(tr("Trends…"), this);
    btnHistoryTrends->setObjectName(QStringLiteral("btnHistoryTrends"));
    lblHistoryStatus = new QLabel(this);
    lblHistoryStatus->setObjectName(QStringLiteral("lblHistoryStatus"));

    tvHistory = new QTableView(this);
    tvHistory->setObjectName(QStringLiteral("tvHistory"));
    tvHistory->setModel(m_model);
    tvHistory->setSelectionBehavior(QAbstractItemView::SelectRows);
    tvHistory->setWordWrap(false);
    tvHistory->verticalHeader()->hide();
    tvHistory->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    tvHistory->verticalHeader()->setDefaultSectionSize(18);
    tvHistory->horizontalHeader()->setStretchLastSection(true);
    // Each column as wide as its longest word in the desk's language.
    const QFontMetrics metrics(tvHistory->font());
    const auto widthOf = [&metrics](const QStringList &texts, int least) {
        int width = least;
        for (const QString &text : texts)
            width = std::max(width, metrics.horizontalAdvance(text) + 16);
        return width;
    };
    const QStringList heads = historyColumnCaptions();
    QStringList monitors{heads.at(HistoryModel::MonitorColumn)};
    for (Monitor m : allMonitors)
        monitors.append(monitorCaption(m));
    QStringList kinds{heads.at(HistoryModel::Kind)};
    for (EventKind k : allEventKinds)
        kinds.append(eventKindCaption(k));
    tvHistory->setColumnWidth(HistoryModel::Time, widthOf({heads.at(HistoryModel::Time),
                                                           QStringLiteral("0000-00-00 00:00:00")}, 160));
    tvHistory->setColumnWidth(HistoryModel::MonitorColumn, widthOf(monitors, 60));
    tvHistory->setColumnWidth(HistoryModel::Kind, widthOf(kinds, 50));
    tvHistory->setColumnWidth(HistoryModel::Value, widthOf({heads.at(HistoryModel::Value)}, 60));
    tvHistory->setColumnWidth(HistoryModel::Limit, widthOf({heads.at(HistoryModel::Limit)}, 60));
    tvHistory->setColumnWidth(HistoryModel::Sound, widthOf({heads.at(HistoryModel::Sound)}, 70));

    auto *bar = new QHBoxLayout;
    bar->addWidget(cbHistoryMonitor);
    bar->addWidget(cbHistoryPeriod);
    bar->addWidget(btnHistoryRefresh);
    bar->addWidget(btnHistoryTrends);
    bar->addWidget(lblHistoryStatus, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(tvHistory);

    connect(cbHistoryMonitor, &QComboBox::currentIndexChanged, this, &HistoryWindow::refresh);
    connect(cbHistoryPeriod, &QComboBox::currentIndexChanged, this, &HistoryWindow::refresh);
    connect(btnHistoryRefresh, &QPushButton::clicked, this, &HistoryWindow::refresh);
    connect(btnHistoryTrends, &QPushButton::clicked, this, &HistoryWindow::trendsRequested);
    refresh();
}

void HistoryWindow::setFilter(const QString &monitor, qint64 periodSeconds)
{
    const QSignalBlocker a(cbHistoryMonitor);
    const QSignalBlocker b(cbHistoryPeriod);
    cbHistoryMonitor->setCurrentIndex(std::max(0, cbHistoryMonitor->findData(monitor.isEmpty() ? QString() : monitor)));
    cbHistoryPeriod->setCurrentIndex(std::max(0, cbHistoryPeriod->findData(periodSeconds)));
    refresh();
}

void HistoryWindow::refresh()
{
    HistoryQuery query;
    query.path = m_path;
    query.monitor = monitorFromName(cbHistoryMonitor->currentData().toString());
    const qint64 period = cbHistoryPeriod->currentData().toLongLong();
    if (period > 0)
        query.since = QDateTime::currentDateTime().addSecs(-period);
    query.limit = maxRows;
    QList<HistoryEvent> events;
    QString error;
    if (!readHistory(query, &events, &error)) {
        m_model->setEvents({});
        lblHistoryStatus->setText(error);
        return;
    }
    lblHistoryStatus->setText(tr("Events shown: %1").arg(events.size()));
    m_model->setEvents(std::move(events));
}

} // namespace hvi
