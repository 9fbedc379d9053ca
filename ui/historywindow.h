#pragma once
// The history window: the alarm episodes of the history file, newest first,
// and on demand (its "every event" box) the events themselves, with a choice
// of monitor and period. It reads the file through a read-only
// connection of its own and shows a failure to read in its status line,
// never in a box.

#include "alarmepisode.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTableView;

namespace hvi {

class EpisodeModel;
class HistoryModel;

class HistoryWindow : public QWidget
{
    Q_OBJECT
public:
    explicit HistoryWindow(QString historyPath, QWidget *parent = nullptr);

    QComboBox *cbHistoryMonitor;
    QComboBox *cbHistoryPeriod;
    QCheckBox *chkHistoryDetail;
    QPushButton *btnHistoryRefresh;
    QPushButton *btnHistoryTrends;
    // Acknowledges the chosen episode, while it is under way.
    QPushButton *btnHistoryAcknowledge;
    QLabel *lblHistoryStatus;
    QTableView *tvHistory;
    QTableView *tvEpisodes;

    // The events (shown with chkHistoryDetail ticked) and the episodes (shown
    // otherwise).
    [[nodiscard]] HistoryModel *model() const { return m_model; }
    [[nodiscard]] EpisodeModel *episodeModel() const { return m_episodes; }
    // True while the events are shown rather than the episodes.
    [[nodiscard]] bool showsDetail() const;
    // Chooses the filter: monitor "" (all), "pool", "sampling" or "sensors";
    // period in seconds, 0 for every event kept.
    void setFilter(const QString &monitor, qint64 periodSeconds);

public Q_SLOTS:
    // Reads the episodes, or the events, again with the chosen filter.
    void refresh();
    // Shows every event of an episode's monitor (the row of tvEpisodes),
    // the nearest one to its start chosen.
    void showEpisodeDetail(int row);
    // The acknowledge button: asks to acknowledge the chosen episode.
    void acknowledgeChosen();

Q_SIGNALS:
    // The trends button: whoever made the window opens the trend window.
    void trendsRequested();
    // The operator acknowledges an episode under way: whoever made the
    // window records it (the alarm's sound is not affected).
    void acknowledgeRequested(hvi::Monitor monitor, hvi::EpisodeKind kind);

private:
    void updateAcknowledge();

    QString m_path;
    HistoryModel *m_model;
    EpisodeModel *m_episodes;
    QStackedWidget *m_tables;
};

} // namespace hvi
