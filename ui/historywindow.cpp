/*
 * Builds the history window's toolbar and two stacked tables, and reloads one of them whenever a
 * filter changes. refresh does the work: it shows the episode table or the event table as the
 * detail box says, turns the monitor and period choices into a HistoryQuery capped at maxRows, and
 * fills the matching model from readEpisodes or readHistory, putting any read error in the status
 * label. setFilter and showEpisodeDetail set the filter widgets under signal blockers, so each
 * ends in one refresh. The acknowledge button is enabled only for an ongoing, unacknowledged
 * episode chosen in the episode table, and it only emits a request.
 */
#include "historywindow.h"

#include "alarmepisode.h"
#include "episodemodel.h"
#include "eventhistory.h"
#include "historymodel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <optional>

namespace hvi {

namespace {

// More rows than an operator reads; keeps a refresh quick over a long history.
constexpr int maxRows = 10000;

} // namespace

// Both models take the window as parent, so they are freed with it; Qt::Window makes the window
// top-level despite having a parent.
HistoryWindow::HistoryWindow(QString historyPath, QWidget *parent)
    : QWidget(parent, Qt::Window), m_path(std::move(historyPath)), m_model(new HistoryModel(this)),
      m_episodes(new EpisodeModel(this))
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
    // The first entry carries an empty string as its data, each monitor entry its monitorName;
    // refresh hands the chosen data to monitorFromName.
    cbHistoryMonitor->addItem(tr("All monitors"), QString());
    for (Monitor m : allMonitors)
        cbHistoryMonitor->addItem(monitorCaption(m), monitorName(m));

    cbHistoryPeriod = new QComboBox(this);
    cbHistoryPeriod->setObjectName(QStringLiteral("cbHistoryPeriod"));
    // Each item's data is the period in seconds, e.g. 604800 for seven days; 0 gives no lower time
    // bound, since refresh sets query.since only for a positive period.
    cbHistoryPeriod->addItem(tr("Last hour"), qint64(3600));
    cbHistoryPeriod->addItem(tr("Last 24 hours"), qint64(86400));
    cbHistoryPeriod->addItem(tr("Last 7 days"), qint64(7 * 86400));
    cbHistoryPeriod->addItem(tr("Last 30 days"), qint64(30 * 86400));
    cbHistoryPeriod->addItem(tr("Everything kept"), qint64(0));
    // Set before the signals are connected, so choosing the default does not refresh by itself.
    cbHistoryPeriod->setCurrentIndex(1);

    chkHistoryDetail = new QCheckBox(tr("Every event"), this);
    chkHistoryDetail->setObjectName(QStringLiteral("chkHistoryDetail"));
    chkHistoryDetail->setToolTip(tr("Every alarm, failure and switch instead of the alarm episodes"));

    btnHistoryRefresh = new QPushButton(tr("Refresh"), this);
    btnHistoryRefresh->setObjectName(QStringLiteral("btnHistoryRefresh"));
    btnHistoryTrends = new QPushButton(tr("Trends…"), this);
    btnHistoryTrends->setObjectName(QStringLiteral("btnHistoryTrends"));
    btnHistoryAcknowledge = new QPushButton(tr("Acknowledge"), this);
    btnHistoryAcknowledge->setObjectName(QStringLiteral("btnHistoryAcknowledge"));
    btnHistoryAcknowledge->setToolTip(tr("Acknowledge the chosen alarm episode under way: it is no longer sent to "
                                         "the group chat again. The alarm still sounds."));
    // Starts off; updateAcknowledge enables it once an episode qualifies.
    btnHistoryAcknowledge->setEnabled(false);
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
    // The widest text plus 16 pixels of padding, never less than least: texts of 40 and 90 pixels
    // with least 60 give 106.
    const auto widthOf = [&metrics](const QStringList &texts, int least) {
        int width = least;
        for (const QString &text : texts)
            width = std::max(width, metrics.horizontalAdvance(text) + 16);
        return width;
    };
    const QStringList heads = historyColumnCaptions();
    // The header caption is measured alongside every cell text the column can hold, so neither is
    // cut.
    QStringList monitors{heads.at(HistoryModel::MonitorColumn)};
    for (Monitor m : allMonitors)
        monitors.append(monitorCaption(m));
    QStringList kinds{heads.at(HistoryModel::Kind)};
    for (EventKind k : allEventKinds)
        kinds.append(eventKindCaption(k));
    // Measured with a sample in the same pattern as the time text of HistoryModel::data.
    tvHistory->setColumnWidth(HistoryModel::Time, widthOf({heads.at(HistoryModel::Time),
                                                           QStringLiteral("0000-00-00 00:00:00")}, 160));
    tvHistory->setColumnWidth(HistoryModel::MonitorColumn, widthOf(monitors, 60));
    tvHistory->setColumnWidth(HistoryModel::Kind, widthOf(kinds, 50));
    tvHistory->setColumnWidth(HistoryModel::Value, widthOf({heads.at(HistoryModel::Value)}, 60));
    tvHistory->setColumnWidth(HistoryModel::Limit, widthOf({heads.at(HistoryModel::Limit)}, 60));
    tvHistory->setColumnWidth(HistoryModel::Sound, widthOf({heads.at(HistoryModel::Sound)}, 70));

    tvEpisodes = new QTableView(this);
    tvEpisodes->setObjectName(QStringLiteral("tvEpisodes"));
    tvEpisodes->setModel(m_episodes);
    tvEpisodes->setSelectionBehavior(QAbstractItemView::SelectRows);
    tvEpisodes->setWordWrap(false);
    tvEpisodes->verticalHeader()->hide();
    tvEpisodes->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    tvEpisodes->verticalHeader()->setDefaultSectionSize(18);
    tvEpisodes->horizontalHeader()->setStretchLastSection(true);
    const QStringList episodeHeads = episodeColumnCaptions();
    const QString time = QStringLiteral("0000-00-00 00:00:00");
    QStringList kindsOfEpisode{episodeHeads.at(EpisodeModel::Kind)};
    for (EpisodeKind k : {EpisodeKind::Breach, EpisodeKind::Blind})
        kindsOfEpisode.append(episodeKindCaption(k));
    // Reuses the monitor captions, swapping only the first entry for the episode table's header.
    monitors[0] = episodeHeads.at(EpisodeModel::MonitorColumn);
    tvEpisodes->setColumnWidth(EpisodeModel::Start, widthOf({episodeHeads.at(EpisodeModel::Start), time}, 140));
    tvEpisodes->setColumnWidth(EpisodeModel::End, widthOf({episodeHeads.at(EpisodeModel::End), time,
                                                           EpisodeModel::notEndedText()}, 140));
    tvEpisodes->setColumnWidth(EpisodeModel::Lasted, widthOf({episodeHeads.at(EpisodeModel::Lasted),
                                                              durationText(59 * 60 + 59)}, 70));
    tvEpisodes->setColumnWidth(EpisodeModel::MonitorColumn, widthOf(monitors, 60));
    tvEpisodes->setColumnWidth(EpisodeModel::Kind, widthOf(kindsOfEpisode, 50));
    tvEpisodes->setColumnWidth(EpisodeModel::Last, widthOf({episodeHeads.at(EpisodeModel::Last)}, 60));
    tvEpisodes->setColumnWidth(EpisodeModel::Limit, widthOf({episodeHeads.at(EpisodeModel::Limit)}, 60));

    m_tables = new QStackedWidget(this);
    // The episode table is added first, so it is the page shown until refresh chooses one.
    m_tables->addWidget(tvEpisodes);
    m_tables->addWidget(tvHistory);

    auto *bar = new QHBoxLayout;
    bar->addWidget(cbHistoryMonitor);
    bar->addWidget(cbHistoryPeriod);
    bar->addWidget(chkHistoryDetail);
    bar->addWidget(btnHistoryRefresh);
    bar->addWidget(btnHistoryTrends);
    bar->addWidget(btnHistoryAcknowledge);
    bar->addWidget(lblHistoryStatus, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(m_tables);

    // Each filter change reloads at once, without a Refresh click.
    connect(cbHistoryMonitor, &QComboBox::currentIndexChanged, this, &HistoryWindow::refresh);
    connect(cbHistoryPeriod, &QComboBox::currentIndexChanged, this, &HistoryWindow::refresh);
    connect(chkHistoryDetail, &QCheckBox::toggled, this, &HistoryWindow::refresh);
    connect(btnHistoryRefresh, &QPushButton::clicked, this, &HistoryWindow::refresh);
    connect(tvEpisodes, &QTableView::doubleClicked, this,
            [this](const QModelIndex &index) { showEpisodeDetail(index.row()); });
    connect(btnHistoryTrends, &QPushButton::clicked, this, &HistoryWindow::trendsRequested);
    connect(btnHistoryAcknowledge, &QPushButton::clicked, this, &HistoryWindow::acknowledgeChosen);
    // The selection model exists only once setModel has run, which is why this follows it.
    connect(tvEpisodes->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &HistoryWindow::updateAcknowledge);
    // The first reading, after every connection is made.
    refresh();
}

void HistoryWindow::setFilter(const QString &monitor, qint64 periodSeconds)
{
    // The blockers keep both setCurrentIndex calls from each firing refresh; one explicit refresh
    // follows. A value findData does not find (-1) falls back to index 0: all monitors, or the
    // last hour.
    const QSignalBlocker a(cbHistoryMonitor);
    const QSignalBlocker b(cbHistoryPeriod);
    cbHistoryMonitor->setCurrentIndex(std::max(0, cbHistoryMonitor->findData(monitor.isEmpty() ? QString() : monitor)));
    cbHistoryPeriod->setCurrentIndex(std::max(0, cbHistoryPeriod->findData(periodSeconds)));
    refresh();
}

bool HistoryWindow::showsDetail() const
{
    return chkHistoryDetail->isChecked();
}

void HistoryWindow::showEpisodeDetail(int row)
{
    // Rows outside the episode list are ignored.
    if (row < 0 || row >= m_episodes->rowCount())
        return;
    const AlarmEpisode episode = m_episodes->episode(row);
    {
        // Scoped so the blockers end before the single refresh below; the period choice is left as
        // it is.
        const QSignalBlocker a(cbHistoryMonitor);
        const QSignalBlocker b(chkHistoryDetail);
        cbHistoryMonitor->setCurrentIndex(std::max(0, cbHistoryMonitor->findData(monitorName(episode.monitor))));
        chkHistoryDetail->setChecked(true);
    }
    refresh();
    // Newest first: the last event at or before the episode's start (the
    // tick that began it), else the oldest one shown.
    int chosen = m_model->rowCount() - 1;
    for (int r = 0; r < m_model->rowCount(); ++r) {
        if (m_model->event(r).time <= episode.start) {
            chosen = r;
            break;
        }
    }
    if (chosen >= 0) {
        tvHistory->selectRow(chosen);
        tvHistory->scrollTo(m_model->index(chosen, 0), QAbstractItemView::PositionAtCenter);
    }
}

void HistoryWindow::updateAcknowledge()
{
    const int row = tvEpisodes->currentIndex().row();
    bool open = false;
    // Disabled while events are shown, though tvEpisodes keeps its current index while hidden.
    if (!showsDetail() && row >= 0 && row < m_episodes->rowCount()) {
        const AlarmEpisode &episode = m_episodes->episode(row);
        open = episode.ongoing() && !episode.acknowledged.isValid();
    }
    btnHistoryAcknowledge->setEnabled(open);
}

void HistoryWindow::acknowledgeChosen()
{
    const int row = tvEpisodes->currentIndex().row();
    // The same checks as updateAcknowledge, as the public slot can be invoked without the button.
    if (showsDetail() || row < 0 || row >= m_episodes->rowCount())
        return;
    const AlarmEpisode episode = m_episodes->episode(row);
    if (episode.ongoing() && !episode.acknowledged.isValid())
        Q_EMIT acknowledgeRequested(episode.monitor, episode.kind);
}

void HistoryWindow::refresh()
{
    // The page is switched before reading, so the view matches the box even when the read fails.
    m_tables->setCurrentWidget(showsDetail() ? tvHistory : tvEpisodes);
    HistoryQuery query;
    query.path = m_path;
    query.monitor = monitorFromName(cbHistoryMonitor->currentData().toString());
    const qint64 period = cbHistoryPeriod->currentData().toLongLong();
    // With period 0 query.since stays unset.
    if (period > 0)
        query.since = QDateTime::currentDateTime().addSecs(-period);
    query.limit = maxRows;
    QString error;
    if (!showsDetail()) {
        QList<AlarmEpisode> episodes;
        // On failure the list is emptied instead of left showing stale rows.
        if (!readEpisodes(query, &episodes, &error)) {
            m_episodes->setEpisodes({});
            lblHistoryStatus->setText(error);
            return;
        }
        lblHistoryStatus->setText(tr("Alarm episodes shown: %1").arg(episodes.size()));
        // The same episode stays chosen across a new reading.
        const int row = tvEpisodes->currentIndex().row();
        std::optional<AlarmEpisode> chosen;
        if (row >= 0 && row < m_episodes->rowCount())
            chosen = m_episodes->episode(row);
        m_episodes->setEpisodes(std::move(episodes));
        for (int r = 0; chosen && r < m_episodes->rowCount(); ++r) {
            const AlarmEpisode &e = m_episodes->episode(r);
            // Matched by monitor, kind and start rather than by row, since newer episodes at the
            // top shift the rows.
            if (e.monitor == chosen->monitor && e.kind == chosen->kind && e.start == chosen->start) {
                tvEpisodes->selectRow(r);
                break;
            }
        }
        // Re-evaluated against the new data, where the chosen episode may have ended or been
        // acknowledged.
        updateAcknowledge();
        return;
    }
    btnHistoryAcknowledge->setEnabled(false);
    QList<HistoryEvent> events;
    if (!readHistory(query, &events, &error)) {
        m_model->setEvents({});
        lblHistoryStatus->setText(error);
        return;
    }
    lblHistoryStatus->setText(tr("Events shown: %1").arg(events.size()));
    m_model->setEvents(std::move(events));
}

} // namespace hvi
