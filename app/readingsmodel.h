#pragma once
// The rows of the sensor reading list: one caption and five sub-item texts
// each, plus the row's check mark, which belongs to the row's position.

#include <QAbstractTableModel>
#include <QStringList>
#include <functional>

namespace hvi {

struct ReadingRow
{
    QString caption;
    QStringList subItems;
    bool checked = false;
};

class ReadingsModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit ReadingsModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    [[nodiscard]] int count() const { return int(m_rows.size()); }
    [[nodiscard]] const ReadingRow &row(int i) const { return m_rows.at(i); }

    // Asked for the text colour of a row each time it is drawn; an invalid
    // colour keeps the list's own.
    std::function<QColor(int row)> rowColour;

private:
    QList<ReadingRow> m_rows;
};

} // namespace hvi
