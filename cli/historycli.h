#pragma once
// `hvi-lab-monitor --history [--since 24h|7d|30m] [--monitor pool|sampling|sensors] [--detail]`:
// the alarm episodes, or with --detail every event, as a table in the terminal. No display is needed; the
// history file is opened read-only, so it runs beside a running monitor.

#include "eventhistory.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <optional>

class QTextStream;

namespace hvi {

// A period such as "30m", "24h" or "7d" (also "45s", "2w"): a whole
// positive number and one unit letter. Empty for anything else.
[[nodiscard]] std::optional<std::chrono::seconds> parsePeriod(const QString &text);

// The query of --history from the texts of --since and --monitor, each empty
// when the option is not given (then: every event kept, every monitor).
// Empty, with the reason in *error, for a text that is not valid. A period
// of more than ten years starts ten years back, and *note (when given) says
// so; otherwise it is left empty.
[[nodiscard]] std::optional<HistoryQuery> historyQuery(const QString &since, const QString &monitor,
                                                       QString *error,
                                                       const QDateTime &now = QDateTime::currentDateTime(),
                                                       QString *note = nullptr);

// Prints the events of query as a table, oldest first, so that the newest
// is nearest the prompt. Returns the exit code: 0, or 1 when the history
// cannot be read (the reason goes to err).
int printHistory(QTextStream &out, QTextStream &err, const HistoryQuery &query);
// The same, with errors to the standard error stream.
int printHistory(QTextStream &out, const HistoryQuery &query);

// Prints the alarm episodes of query as a table, oldest first: when each
// started and ended, how long it lasted, and what it was (query.limit counts
// episodes). Exit codes as printHistory.
int printEpisodes(QTextStream &out, QTextStream &err, const HistoryQuery &query);

} // namespace hvi
