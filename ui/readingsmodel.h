#pragma once
// The rows of the sensor reading list: one caption and five sub-item texts
// each (ReadingRow), plus the row's check mark, which belongs to the row's
// position and so is kept apart from the rows.
//
// A refresh rewrites the list in place through Rewrite: kept rows change
// their texts (one dataChanged for all of them), missing rows are appended
// and surplus rows removed from the end, each in one batch, so that a view
// over a hundred thousand rows does not do per-row work for the whole list.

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

        void add(QString caption, std::array<QString, 5> subItems);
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
