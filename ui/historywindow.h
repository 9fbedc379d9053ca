#pragma once
// The history window: the events of the history file, newest first, with a
// choice of monitor and period. It reads the file through a read-only
// connection of its own and shows a failure to read in its status line,
// never in a box.

#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;
class QTableView;

namespace hvi {

class HistoryModel;

class HistoryWindow : public QWidget
{
    Q_OBJECT
public:
    explicit HistoryWindow(QString historyPath, QWidget *parent = nullptr);

    QComboBox *cbHistoryMonitor;
    QComboBox *cbHistoryPeriod;
    QPushButton *btnHistoryRefresh;
    QPushButton *btnHistoryTrends;
    QLabel *lblHistoryStatus;
    QTableView *tvHistory;

    [[nodiscard]] HistoryModel *model() const { return m_model; }
    // Chooses the filter: monitor "" (all), "pool", "sampling" or "sensors";
    // period in seconds, 0 for every event kept.
    void setFilter(const QString &monitor, qint64 periodSeconds);

public Q_SLOTS:
    // Reads the events again with the chosen filter.
    void refresh();

Q_SIGNALS:
    // The trends button: whoever made the window opens the trend window.
    void trendsRequested();

private:
    QString m_path;
    HistoryModel *m_model;
};

} // namespace hvi
