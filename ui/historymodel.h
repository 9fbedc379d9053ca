#pragma once
// The events of the history window: one row per event, newest first, as
// readHistory gives them. Alarms and failure starts are drawn in red.

#include "monitorevent.h"

#include <QAbstractTableModel>
#include <QList>

namespace hvi {

class HistoryModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { Time, MonitorColumn, Kind, Value, Limit, Sound, Detail, ColumnCount };

    explicit HistoryModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Replaces every row (events newest first).
    void setEvents(QList<HistoryEvent> events);
    [[nodiscard]] const HistoryEvent &event(int row) const { return m_events.at(row); }

private:
    QList<HistoryEvent> m_events;
};

} // namespace hvi
