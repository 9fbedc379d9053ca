#pragma once
// The counts over time: the pool's processes and sessions and the pending
// checks, kept in the history file (its own table, under the same retention)
// at each successful tick, compactly: a sample when the value changed, else
// at most one a minute, so that a plot shows a flat stretch as flat and a
// gap where the monitor did not run or its ticks failed.

#include <QList>
#include <QString>

#include <optional>

namespace hvi {

enum class CountQuantity { Processes, Sessions, PendingChecks };

// The name stored in the history: "processes", "sessions", "pending".
[[nodiscard]] QString countQuantityName(CountQuantity quantity);

struct CountSample
{
    qint64 timeMs = 0; // since the epoch, UTC
    CountQuantity quantity = CountQuantity::Processes;
    qint64 value = 0;
    bool operator==(const CountSample &other) const = default;
};

// Decides which ticks' values are kept.
class CountSampler
{
public:
    // At most this long between two samples of an unchanged value.
    static constexpr qint64 unchangedMs = 60 * 1000;

    // The sample to keep for a successful tick's value at nowMs, if any: the
    // first one, a changed value, or the same value a minute after the last
    // one kept. A clock set back starts afresh.
    [[nodiscard]] std::optional<CountSample> offer(CountQuantity quantity, qint64 value, qint64 nowMs);

private:
    std::optional<CountSample> m_last[3];
};

// The samples of quantity in [fromMs, toMs) from the history at path,
// oldest first, through a read-only connection of its own; also the last
// one before fromMs (the value then in force), when there is one. False
// with *error when the file cannot be read; a file without samples (or
// without the table yet) holds none.
[[nodiscard]] bool readCountSamples(const QString &path, CountQuantity quantity, qint64 fromMs, qint64 toMs,
                                    QList<CountSample> *samples, QString *error);

} // namespace hvi
