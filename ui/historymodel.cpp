/*
 * Serves a flat list of history events to a table view: setEvents swaps the whole list inside a
 * model reset, and data turns each event into one text per column, red for alarm and failure rows.
 */
#include "historymodel.h"

#include <QColor>

namespace hvi {

HistoryModel::HistoryModel(QObject *parent) : QAbstractTableModel(parent) {}

int HistoryModel::rowCount(const QModelIndex &parent) const
{
    // Only the invisible root has rows; a valid parent would be a cell asking for children, which
    // a flat table has none of.
    return parent.isValid() ? 0 : int(m_events.size());
}

int HistoryModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant HistoryModel::data(const QModelIndex &index, int role) const
{
    // Guards against an index a view kept from before the last reset.
    if (!index.isValid() || index.row() >= m_events.size())
        return {};
    const HistoryEvent &e = m_events.at(index.row());
    if (role == Qt::ForegroundRole) {
        // Answered for every column, so the whole row turns red; other kinds return empty and keep
        // the view's own colour.
        if (e.kind == EventKind::Alarm || e.kind == EventKind::Failure)
            return QColor(255, 0, 0);
        return {};
    }
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case Time:
        return e.time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    case MonitorColumn:
        return monitorCaption(e.monitor);
    case Kind:
        return eventKindCaption(e.kind);
    case Value:
        return e.value;
    case Limit:
        return e.limit;
    case Sound:
        return e.sound;
    case Detail:
        return eventDetailText(e);
    default:
        return {};
    }
}

QVariant HistoryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    const QStringList captions = historyColumnCaptions();
    // A section past the captions yields empty instead of an out-of-range read.
    if (section < 0 || section >= captions.size())
        return {};
    return captions.at(section);
}

void HistoryModel::setEvents(QList<HistoryEvent> events)
{
    // The reset brackets the move, so attached views drop their cached rows and selection before
    // the list changes.
    beginResetModel();
    m_events = std::move(events);
    endResetModel();
}

} // namespace hvi
