#pragma once
// An alarm episode: a breach that lasts over several ticks, or a monitor that
// cannot see (its database unreadable, its limit or N not a number), told as
// one thing with a start and an end instead of one row per tick.
//
// The history stores an episode as two rows beside the per-tick events: one
// when it starts, one when it ends, each carrying everything known by then
// (the end row alone is a whole episode, so an episode that started before
// the period read is still shown whole). The per-tick rows stay as detail.

#include "monitorevent.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace hvi {

struct HistoryQuery;

enum class EpisodeKind { Breach, Blind };

// Why an episode ended: its first tick that no longer breached (or that saw
// again), its switch turned off, or the monitor closed while it lasted (how
// it went on after that nobody saw). DeskStopped: the monitor's process
// ended without closing it (killed, crashed, a power cut); the next start
// closes it at the last sign of life the history holds of that process.
enum class EpisodeEnd { None, Cleared, SwitchedOff, DeskClosed, DeskStopped };

struct AlarmEpisode
{
    Monitor monitor = Monitor::Pool;
    EpisodeKind kind = EpisodeKind::Breach;
    QDateTime start;
    QDateTime end; // invalid while it lasts
    EpisodeEnd endCause = EpisodeEnd::None;
    QString peak;  // breach: the highest value shown
    QString last;  // the last value shown
    QString limit; // the limit it was compared with
    QString sound;
    int alarms = 0;      // alarms sounded during it
    QStringList sensors; // sensors: the watched sensors out of tolerance
    // Blind: what could not be seen (the failure's detail).
    EventDetail reason = EventDetail::None;
    QStringList reasonArgs;
    // When an operator acknowledged it at the desk, and who; invalid: not
    // acknowledged. The alarm's sound is not affected.
    QDateTime acknowledged;
    QString acknowledgedBy;
    // How long it lasted, measured on the monotonic clock (deskclock.h):
    // the wall clock's stamps above may be set back or forward in between.
    // Under way, at the desk that runs it: how long so far. -1: not known
    // (a row of an earlier version, or an episode of another process under
    // way): the stamps tell it.
    qint64 lengthMs = -1;

    [[nodiscard]] bool ongoing() const { return !end.isValid(); }
    // lengthMs in whole seconds, or from the stamps when it is not known.
    [[nodiscard]] qint64 seconds() const;
    bool operator==(const AlarmEpisode &other) const = default;
};

// The history row of an episode's start (atEnd false) or of its end.
[[nodiscard]] HistoryEvent episodeEvent(const AlarmEpisode &episode, bool atEnd);
// The history row of an episode under way that has just been acknowledged:
// a start row again, at the time of the acknowledgement, that carries it
// (rows are only ever added; the newest row of an episode tells the most).
[[nodiscard]] HistoryEvent acknowledgementEvent(const AlarmEpisode &episode);
// What a start row carries for the next start of the desk, should this
// process end without ending the episode: the monotonic clock at the
// episode's start (deskclock.h), whether the start was told (a blind
// monitor is told after a few ticks), and which process of the history
// wrote the row (the history notes it).
struct StartRowMarks
{
    std::optional<qint64> monotonicMs;
    bool told = false;
    std::optional<qint64> writer;
};
void markStartRow(HistoryEvent *row, qint64 startMonotonicMs, bool told);
void markRowWriter(HistoryEvent *row, qint64 writer);
[[nodiscard]] StartRowMarks startRowMarks(const HistoryEvent &row);
// The name of the desk's user (the login name), for an acknowledgement.
[[nodiscard]] QString deskUserName();
// The episode a row of the history tells of; empty for other rows.
[[nodiscard]] std::optional<AlarmEpisode> episodeOf(const HistoryEvent &event);
// The episodes the rows tell of (rows newest first, as readHistory gives
// them), newest start first: an end row is the whole episode; a start row
// without its end is an episode still under way (or cut short by the desk's
// end).
[[nodiscard]] QList<AlarmEpisode> episodesOf(const QList<HistoryEvent> &events);
// Reads the history (as readHistory) and returns its episodes; query.limit
// counts episodes here.
[[nodiscard]] bool readEpisodes(const HistoryQuery &query, QList<AlarmEpisode> *episodes, QString *error);

// "breach", "blind".
[[nodiscard]] QString episodeKindName(EpisodeKind kind);
// The desk's word for the kind (越限, 失明...), in the language in force.
[[nodiscard]] QString episodeKindCaption(EpisodeKind kind);
// The episode in words, e.g. "peak 215, 10 alarms" or "sensors 65910101,
// 65910103 out of tolerance, 3 alarms" or "-2 in 当前进程数"; translated or
// in the program's own words.
[[nodiscard]] QString episodeSummary(const AlarmEpisode &episode, bool translated = true);
// The heads of an episode table: start, end, duration, monitor, episode,
// last value, limit, summary; in the language in force.
[[nodiscard]] QStringList episodeColumnCaptions();
// "12 min 5 s", in the language in force.
[[nodiscard]] QString durationText(qint64 seconds);

} // namespace hvi

Q_DECLARE_METATYPE(hvi::AlarmEpisode)
