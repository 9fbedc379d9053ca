#include "readingsmodel.h"

#include <QColor>

namespace hvi {

namespace {
constexpr int columns = 6;
}

QColor deviationColour(const ReadingRow &row)
{
    return deviates(row) ? QColor(255, 0, 0) : QColor();
}

ReadingsModel::ReadingsModel(QObject *parent) : QAbstractTableModel(parent) {}

int ReadingsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int ReadingsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : columns;
}

QVariant ReadingsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const ReadingRow &r = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return index.column() == 0 ? r.caption : r.subItems.at(index.column() - 1);
    case Qt::CheckStateRole:
        if (index.column() == 0)
            return m_checked.at(index.row()) ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::ForegroundRole:
        if (const QColor c = deviationColour(r); c.isValid())
            return c;
        return {};
    default:
        return {};
    }
}

bool ReadingsModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || index.column() != 0 || role != Qt::CheckStateRole)
        return false;
    m_checked[index.row()] = value.toInt() == Qt::Checked;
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
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columns)
        return {};
    return QString::fromUtf16(captions[section]);
}

ReadingsModel::Rewrite::Rewrite(ReadingsModel &model) : m_model(model) {}

ReadingsModel::Rewrite::~Rewrite()
{
    finish();
}

void ReadingsModel::Rewrite::add(QString caption, std::array<QString, 5> subItems)
{
    m_rows.append(ReadingRow{std::move(caption), std::move(subItems)});
}

void ReadingsModel::Rewrite::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    QList<ReadingRow> &rows = m_model.m_rows;
    const int oldCount = int(rows.size());
    const int newCount = int(m_rows.size());
    const int kept = std::min(oldCount, newCount);
    // A row's check mark belongs to its position, so it stays.
    for (int i = 0; i < kept; ++i)
        rows[i] = std::move(m_rows[i]);
    if (kept > 0)
        emit m_model.dataChanged(m_model.index(0, 0), m_model.index(kept - 1, columns - 1),
                                 {Qt::DisplayRole, Qt::ForegroundRole});
    if (newCount > oldCount) {
        m_model.beginInsertRows({}, oldCount, newCount - 1);
        rows.append(m_rows.mid(oldCount));
        m_model.m_checked.resize(newCount, false);
        m_model.endInsertRows();
    } else if (newCount < oldCount) {
        m_model.beginRemoveRows({}, newCount, oldCount - 1);
        rows.remove(newCount, oldCount - newCount);
        m_model.m_checked.resize(newCount);
        m_model.endRemoveRows();
    }
    m_rows.clear();
}

} // namespace hvi
