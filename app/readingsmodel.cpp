#include "readingsmodel.h"

#include <QColor>

namespace hvi {

ReadingsModel::ReadingsModel(QObject *parent) : QAbstractTableModel(parent) {}

int ReadingsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int ReadingsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 6;
}

QVariant ReadingsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const ReadingRow &r = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        if (index.column() == 0)
            return r.caption;
        return index.column() - 1 < r.subItems.size() ? r.subItems.at(index.column() - 1) : QString();
    case Qt::CheckStateRole:
        if (index.column() == 0)
            return r.checked ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::ForegroundRole:
        if (rowColour) {
            const QColor c = rowColour(index.row());
            if (c.isValid())
                return c;
        }
        return {};
    default:
        return {};
    }
}

bool ReadingsModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || index.column() != 0 || role != Qt::CheckStateRole)
        return false;
    m_rows[index.row()].checked = value.toInt() == Qt::Checked;
    emit dataChanged(index, index, {Qt::CheckStateRole});
    return true;
}

Qt::ItemFlags ReadingsModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.isValid() && index.column() == 0)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant ReadingsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    static const char16_t *const captions[] = {u"探头编号", u"时间", u"温度", u"温度超差", u"湿度", u"湿度超差"};
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= 6)
        return {};
    return QString::fromUtf16(captions[section]);
}

} // namespace hvi
