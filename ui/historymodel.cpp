#include "historymodel.h"

#include <QColor>

namespace hvi {

QString monitorCaption(Monitor monitor)
{
    switch (monitor) {
    case Monitor::Pool:
        return QStringLiteral("连结池");
    case Monitor::Sampling:
        return QStringLiteral("抽检");
    case Monitor::Sensors:
        return QStringLiteral("温湿度");
    }
    return {};
}

QString eventKindCaption(EventKind kind)
{
    switch (kind) {
    case EventKind::Alarm:
        return QStringLiteral("报警");
    case EventKind::Failure:
        return QStringLiteral("失败");
    case EventKind::Recovery:
        return QStringLiteral("恢复");
    case EventKind::SwitchOn:
        return QStringLiteral("开启");
    case EventKind::SwitchOff:
        return QStringLiteral("关闭");
    }
    return {};
}

HistoryModel::HistoryModel(QObject *parent) : QAbstractTableModel(parent) {}

int HistoryModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_events.size());
}

int HistoryModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant HistoryModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_events.size())
        return {};
    const HistoryEvent &e = m_events.at(index.row());
    if (role == Qt::ForegroundRole) {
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
        return e.detail;
    default:
        return {};
    }
}

QVariant HistoryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const char *const captions[] = {"时间", "监测", "事件", "值", "报警值", "声音", "说明"};
    if (section < 0 || section >= ColumnCount)
        return {};
    return QString::fromUtf8(captions[section]);
}

void HistoryModel::setEvents(QList<HistoryEvent> events)
{
    beginResetModel();
    m_events = std::move(events);
    endResetModel();
}

} // namespace hvi
