#pragma once
// The alarm episodes of the history window: one row per episode, newest start
// first, as readEpisodes gives them. An episode still under way is drawn in
// red and says so in its end column.

#include "alarmepisode.h"

#include <QAbstractTableModel>
#include <QList>

namespace hvi {

class EpisodeModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { Start, End, Lasted, MonitorColumn, Kind, Last, Limit, Summary, ColumnCount };

    explicit EpisodeModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Replaces every row (episodes newest first).
    void setEpisodes(QList<AlarmEpisode> episodes);
    [[nodiscard]] const AlarmEpisode &episode(int row) const { return m_episodes.at(row); }

    // The end column of an episode still under way, in the language in force.
    [[nodiscard]] static QString notEndedText();

private:
    QList<AlarmEpisode> m_episodes;
};

} // namespace hvi
