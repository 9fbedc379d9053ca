#pragma once
// The rows of the sensor reading list (ReadingRow: the values as the database
// gave them, their texts made in data() when a view asks), plus the row's
// check mark, which belongs to the row's position and so is kept apart from
// the rows.
//
// A refresh rewrites the list in place through Rewrite: the list's rows are
// overwritten in order, missing rows appended and surplus rows removed from
// the end, each in one batch, so that a view over a hundred thousand rows does
// no per-row work for the whole list. Only rows whose values changed are
// reported changed, so a refresh that finds what the list already shows
// repaints nothing, and a changed row repaints only itself.

#include "readingrow.h"

#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <array>

class QColor;

namespace hvi {

// The text colour of a row, which ForegroundRole answers each time the row is
// drawn: pure red when the row deviates (deviates() in readingrow.h),
// otherwise invalid, that is, the list's own colour. The whole row takes it.
[[nodiscard]] QColor deviationColour(const ReadingRow &row);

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
    // The text shown in a cell: column 0 is the caption (the sensor), 1 to 5
    // the sub-items.
    [[nodiscard]] QString text(int row, int column) const { return m_rows.at(row).text(column); }
    [[nodiscard]] bool isChecked(int i) const { return m_checked.at(i); }
    // Every row, in the list's order.
    [[nodiscard]] const QList<ReadingRow> &rows() const { return m_rows; }

    // One refresh of the list: the rows given to add() replace the list from
    // its first row on; finish() (or the destructor) publishes them and
    // deletes the rows after the last one added. Only complete rows are ever
    // added, so no row is left half written. The rows are collected apart
    // and the list changes only in finish(): the window repaints while the
    // refresh waits for the next rows from the database, and must show the
    // previous list whole until the new one is.
    class Rewrite
    {
    public:
        explicit Rewrite(ReadingsModel &model);
        ~Rewrite();
        Rewrite(const Rewrite &) = delete;
        Rewrite &operator=(const Rewrite &) = delete;

        void add(const ReadingRow &row);
        void add(QList<ReadingRow> &&rows);
        // A row from texts that are shown as they stand.
        void add(const QString &caption, const std::array<QString, 5> &subItems);
        // Publishes the rows.
        void finish();

    private:
        ReadingsModel &m_model;
        QList<ReadingRow> m_rows;
        bool m_finished = false;
    };

private:
    QList<ReadingRow> m_rows;
    QList<bool> m_checked; // one per row
};

} // namespace hvi
