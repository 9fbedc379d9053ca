#pragma once
// One row of the sensor reading list as the window shows it: the sensor as
// the caption and the texts of five columns of the readings statement
// (ReadingsStatement in Un_WSDMonitor.h), each converted as the list writes
// it. The red rule lives here, beside the row, so that the window's list and
// everything that reports on it (history, metrics) apply the same rule.

#include <QString>

#include <array>

namespace hvi {

struct ReadingRow
{
    QString caption;
    // Time, temperature, temperature deviation, humidity, humidity deviation.
    std::array<QString, 5> subItems;
};

// Whether the row is drawn red: its temperature or its humidity deviation
// text is not exactly "0" (so "0.0" and an empty text are red). The whole
// row takes the colour.
[[nodiscard]] bool deviates(const ReadingRow &row);

} // namespace hvi
