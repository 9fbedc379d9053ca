#pragma once
// One row of the sensor reading list, kept as the database gave its values
// and turned into texts only when they are shown. The list can hold a
// hundred thousand rows of which a screenful is seen, so a row is 64 bytes
// of plain values (the sensor, the time, the four numbers, NULL marks), not
// six texts; its texts are exactly those of the strict conversion
// (VarToStrStrict in formats.h), NULL shown as the empty text, made with the
// formats in force when they are asked for.
//
// The red rule lives here, beside the row, so that the window's list and
// everything that reports on it (history, metrics) apply the same rule.

#include <QExplicitlySharedDataPointer>
#include <QSharedData>
#include <QString>
#include <QVariant>

#include <array>

class QDateTime;

namespace hvi {

class ReadingRow
{
public:
    // The list's columns: the caption, then the five sub-items.
    enum Column { Sensor, Time, Temperature, TemperatureDeviation, Moisture, MoistureDeviation };
    static constexpr int columns = 6;

    // How a value is kept. Numbers and date-times are kept as such; a text
    // that reads the same as a kept value (a whole number in plain digits, an
    // ISO date-time) is kept as that value, since it shows the same text.
    // What no kind fits is kept whole and converted when shown.
    enum class Kind : quint8 {
        Null,
        Integer,  // shown as its decimal digits
        Number,   // shown as numberText() writes it
        DateTime, // shown as DateTimeToStr() writes it
        Text,     // shown as it stands
        Other,    // shown as VarToStrStrict() converts it
    };

    ReadingRow() = default;

    // Keeps value, as the database client delivered it, for column.
    void set(int column, const QVariant &value);
    // Keeps a text that is shown as it stands.
    void setText(int column, const QString &text);

    [[nodiscard]] Kind kind(int column) const { return m_kinds[size_t(column)]; }
    [[nodiscard]] bool isNull(int column) const { return kind(column) == Kind::Null; }
    // The text the list shows for column (NULL: the empty text).
    [[nodiscard]] QString text(int column) const;
    // Whether that text is exactly "0", without making it.
    [[nodiscard]] bool isZeroText(int column) const;
    // The value as the database client would deliver it; NULL as an invalid
    // QVariant.
    [[nodiscard]] QVariant value(int column) const;
    // The time of a DateTime value, to the second, as its text shows it;
    // invalid for any other kind.
    [[nodiscard]] QDateTime shownDateTime(int column) const;
    // Orders two values of column as their texts sort, without making the
    // texts where both are kept as numbers or date-times (negative: a before b).
    [[nodiscard]] static int compareShown(const ReadingRow &a, const ReadingRow &b, int column);
    // Whether the two rows show the same text in column, without making the
    // texts where both are kept as integers.
    [[nodiscard]] static bool sameText(const ReadingRow &a, const ReadingRow &b, int column);
    // Whether the two rows hold the same values of the same kinds, and so
    // show the same texts.
    [[nodiscard]] bool sameValues(const ReadingRow &other) const;

private:
    struct Extra : QSharedData
    {
        std::array<QVariant, columns> values;
    };
    void setExtra(int column, Kind kind, const QVariant &value);

    // Integer, Number, or DateTime as the date's Julian day times a day's
    // milliseconds plus the milliseconds since midnight.
    union Payload {
        qint64 integer;
        double number;
    };
    std::array<Payload, columns> m_values{};
    std::array<Kind, columns> m_kinds{};
    // Texts and other values, for the rare rows that hold one.
    QExplicitlySharedDataPointer<Extra> m_extra;
};

// Whether the row is drawn red: its temperature or its humidity deviation
// text is not exactly "0" (so "0.0" and an empty text are red). The whole
// row takes the colour.
[[nodiscard]] bool deviates(const ReadingRow &row);

// How a statement object keeps the rows of its result: as the client's
// values, column by column, or as rows of the reading list (ReadingRow), made
// on the database's thread from the readings statement's columns.
enum class RowForm { Values, Readings };

// The positions in the readings statement's result (ReadingsStatement in
// Un_WSDMonitor.h) of the list's columns, in the list's order. Read by
// position, since looking up six column names per row of a list of a
// hundred thousand would cost more than the rest of the row.
inline constexpr std::array<int, ReadingRow::columns> readingColumns{8, 1, 2, 4, 5, 7};

} // namespace hvi

Q_DECLARE_TYPEINFO(hvi::ReadingRow, Q_RELOCATABLE_TYPE);
