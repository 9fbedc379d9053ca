/*
 * A table model over ReadingRow rows: column 0 shows the caption with a check box, columns 1 to 5
 * show the sub-items, and a row whose deviation texts are not "0" is drawn red. Rewrite refills
 * the list in place: add() overwrites rows by position and collects the extra ones, and finish(),
 * run by the destructor if not called before, emits one dataChanged for the overwritten rows, then
 * inserts the extra rows or removes the leftover ones.
 */
#include "readingsmodel.h"

#include <QColor>

namespace hvi {

namespace {
constexpr int columns = 6;
}

QColor deviationColour(const ReadingRow &row)
{
    const QLatin1String zero("0");
    // Sub-items 2 and 4 show in columns 3 and 5; any text other than "0" in either, an empty one
    // included, makes the row red.
    if (row.subItems[2] != zero || row.subItems[4] != zero)
        return QColor(255, 0, 0);
    // An invalid colour: data() gives no foreground and the view keeps its own.
    return {};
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
        // Column c after the first shows sub-item c - 1, so column 3 shows subItems[2].
        return index.column() == 0 ? r.caption : r.subItems.at(index.column() - 1);
    case Qt::CheckStateRole:
        if (index.column() == 0)
            return r.checked ? Qt::Checked : Qt::Unchecked;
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
    // Any value other than Qt::Checked clears the mark.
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
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columns)
        return {};
    return QString::fromUtf16(captions[section]);
}

ReadingsModel::Rewrite::Rewrite(ReadingsModel &model) : m_model(model), m_oldCount(model.count()) {}

ReadingsModel::Rewrite::~Rewrite()
{
    finish();
}

void ReadingsModel::Rewrite::add(QString caption, std::array<QString, 5> subItems)
{
    if (m_added < m_oldCount) {
        // The row's check mark stays: it belongs to the position.
        ReadingRow &r = m_model.m_rows[m_added];
        r.caption = std::move(caption);
        r.subItems = std::move(subItems);
    } else {
        m_appended.append(ReadingRow{std::move(caption), std::move(subItems), false});
    }
    ++m_added;
}

void ReadingsModel::Rewrite::finish()
{
    // An explicit finish() followed by the destructor signals only once.
    if (m_finished)
        return;
    m_finished = true;
    // Example: 5 old rows and 3 added: rows 0 to 2 change and rows 3 and 4 are removed; 3 old and
    // 5 added: rows 0 to 2 change and 2 rows are inserted at 3.
    const int kept = std::min(m_added, m_oldCount);
    if (kept > 0)
        emit m_model.dataChanged(m_model.index(0, 0), m_model.index(kept - 1, columns - 1),
                                 {Qt::DisplayRole, Qt::ForegroundRole});
    if (!m_appended.isEmpty()) {
        // The views must be told before the rows change; the insert covers m_oldCount to
        // m_oldCount + appended - 1.
        m_model.beginInsertRows({}, m_oldCount, m_oldCount + int(m_appended.size()) - 1);
        m_model.m_rows.append(std::move(m_appended));
        m_appended.clear();
        m_model.endInsertRows();
    } else if (m_added < m_oldCount) {
        m_model.beginRemoveRows({}, m_added, m_oldCount - 1);
        m_model.m_rows.remove(m_added, m_oldCount - m_added);
        m_model.endRemoveRows();
    }
}

} // namespace hvi
