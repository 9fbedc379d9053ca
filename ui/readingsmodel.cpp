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
        // Made now, for the cells a view shows, not for every row at each refresh.
        return r.text(index.column());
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

void ReadingsModel::Rewrite::add(const ReadingRow &row)
{
    m_rows.append(row);
}

void ReadingsModel::Rewrite::add(QList<ReadingRow> &&rows)
{
    if (m_rows.isEmpty())
        m_rows = std::move(rows);
    else
        m_rows.append(std::move(rows));
}

void ReadingsModel::Rewrite::add(const QString &caption, const std::array<QString, 5> &subItems)
{
    ReadingRow row;
    row.setText(0, caption);
    for (int c = 1; c < ReadingRow::columns; ++c)
        row.setText(c, subItems[size_t(c - 1)]);
    m_rows.append(std::move(row));
}

void ReadingsModel::Rewrite::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    QList<ReadingRow> &rows = m_model.m_rows;
    QList<bool> &checked = m_model.m_checked;
    const int oldCount = int(rows.size());
    const int newCount = int(m_rows.size());
    const int kept = std::min(oldCount, newCount);

    // The kept rows whose values change, as ranges of neighbouring rows.
    QList<std::pair<int, int>> changed;
    for (int i = 0; i < kept; ++i) {
        if (rows.at(i).sameValues(m_rows.at(i)))
            continue;
        if (!changed.isEmpty() && changed.last().second == i - 1)
            changed.last().second = i;
        else
            changed.append({i, i});
    }

    // The new rows take the old ones' place whole; a row's check mark
    // belongs to its position, so it stays. The list's memory follows its
    // size: the rows were collected without knowing their number. (Trimmed
    // into a block of its own, which, freed at the next refresh, serves the
    // one after: measured cheaper than letting each refresh's array go.)
    const auto adopt = [this, &rows] {
        rows = std::move(m_rows);
        if (rows.capacity() > rows.size() + rows.size() / 8 + 16)
            rows.squeeze();
    };
    if (newCount > oldCount) {
        m_model.beginInsertRows({}, oldCount, newCount - 1);
        adopt();
        checked.resize(newCount, false);
        m_model.endInsertRows();
    } else if (newCount < oldCount) {
        m_model.beginRemoveRows({}, newCount, oldCount - 1);
        adopt();
        checked.resize(newCount);
        checked.squeeze();
        m_model.endRemoveRows();
    } else {
        adopt();
    }
    m_rows = {};

    // Only what changed is repainted. Many scattered changes are reported as
    // one range, which a view repaints in one go.
    constexpr qsizetype maxRanges = 64;
    if (changed.size() > maxRanges)
        changed = {{changed.first().first, changed.last().second}};
    for (const auto &[first, last] : std::as_const(changed))
        emit m_model.dataChanged(m_model.index(first, 0), m_model.index(last, columns - 1),
                                 {Qt::DisplayRole, Qt::ForegroundRole});
}

} // namespace hvi
