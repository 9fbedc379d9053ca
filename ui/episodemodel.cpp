/*
 * Presents a list of alarm episodes as a flat table with one row each, replaced as a whole by
 * setEpisodes. Column texts and header captions come from the alarm-episode helpers.
 */
#include "episodemodel.h"

#include <QColor>

namespace hvi {

namespace {

const QString timeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

} // namespace

EpisodeModel::EpisodeModel(QObject *parent) : QAbstractTableModel(parent) {}

int EpisodeModel::rowCount(const QModelIndex &parent) const
{
    // A flat table: a valid parent has no children.
    return parent.isValid() ? 0 : int(m_episodes.size());
}

int EpisodeModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString EpisodeModel::notEndedText()
{
    return tr("(not ended)");
}

QVariant EpisodeModel::data(const QModelIndex &index, int role) const
{
    // A row past the list gives an empty value.
    if (!index.isValid() || index.row() >= m_episodes.size())
        return {};
    const AlarmEpisode &a = m_episodes.at(index.row());
    // Red while it lasts: what needs someone now stands out from what is over.
    if (role == Qt::ForegroundRole)
        return a.ongoing() ? QVariant(QColor(255, 0, 0)) : QVariant();
    // The summary column repeats its text as its tooltip.
    if (role == Qt::ToolTipRole && index.column() == Summary)
        return episodeSummary(a);
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case Start:
        return a.start.toString(timeFormat);
    case End:
        return a.ongoing() ? notEndedText() : a.end.toString(timeFormat);
    case Lasted:
        return durationText(a.seconds());
    case MonitorColumn:
        return monitorCaption(a.monitor);
    case Kind:
        return episodeKindCaption(a.kind);
    case Last:
        return a.last;
    case Limit:
        return a.limit;
    case Summary:
        return episodeSummary(a);
    default:
        return {};
    }
}

QVariant EpisodeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    const QStringList captions = episodeColumnCaptions();
    // Sections past the captions give nothing.
    if (section < 0 || section >= captions.size())
        return {};
    return captions.at(section);
}

void EpisodeModel::setEpisodes(QList<AlarmEpisode> episodes)
{
    // The whole list is replaced, so views must drop every index through a full reset.
    beginResetModel();
    m_episodes = std::move(episodes);
    endResetModel();
}

} // namespace hvi
