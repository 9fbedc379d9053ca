#pragma once
// The monitor's own record of what happened while nobody watched: alarms,
// the start and the end of each monitor's failures, and the switches. It is
// an SQLite file of its own in the user's state folder, never the
// laboratory's database.
//
// Writing must never stop or slow a monitor, nor the log: append() writes the
// event's line to the log at once, on the caller's thread, and only queues the
// event; a writer thread of the history's own writes each event in its own
// transaction (WAL, synchronous=FULL), so that a crash or a power cut loses at
// most the event being written. A file that cannot be written (read-only
// folder, disk full, another program holding it) is reported once per
// outage, through the log and unavailable(); meanwhile its events wait in
// memory (at most maxHeld, the oldest dropped first, with a count in the
// log) and are written, and available() emitted, once the file can be written
// again. A file deleted or replaced while the monitor runs is noticed within
// a few seconds and a new one started, with a warning. A file that is not a
// history at all (damaged, or a folder in its place) is set aside under a
// name with the time and a new one is started, with one report in the log.
//
// Retention runs in small batches, each a short transaction, with the queued
// events written between them; it keeps the write-ahead log small and never
// trusts a clock that disagrees with the history: a pass is skipped, with a
// warning, while the clock is more than a day earlier than the newest event,
// or later than the newest event of the history at start by more than the
// retention (plus the time the monitor has run since). Going away waits for
// the writer with a limit: a disk that hangs does not hold up the exit.
//
// Each process that writes notes itself in the file, and its last sign of
// life every few seconds. When the file is opened, an episode that a process
// now gone left under way is ended there, at that sign of life
// (abandonedEpisodesClosed()); one of a process that still runs is left.

#include "alarmepisode.h"
#include "countsamples.h"
#include "monitorevent.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace hvi {

// Where the history lives: $XDG_STATE_HOME/hvi-lab-monitor/events.db, or
// ~/.local/state/hvi-lab-monitor/events.db when the variable is unset, empty
// or not an absolute path (as the XDG base directory rules say). Qt 6.4's
// QStandardPaths has no state location, hence this function. On Windows:
// hvi-lab-monitor\events.db in the user's local application data.
[[nodiscard]] QString historyDatabasePath();

// Which events to read.
struct HistoryQuery
{
    QString path = historyDatabasePath();
    std::optional<Monitor> monitor; // every monitor when empty
    QDateTime since;                // every event when invalid
    int limit = 0;                  // the newest `limit` events; 0: all
    // Which rows: the events, or the rows of the alarm episodes
    // (alarmepisode.h), which readEpisodes reads.
    enum class Rows { Events, Episodes };
    Rows rows = Rows::Events;
};

// Where the stored times go backwards: an event stored right after one of
// time `before` bears the earlier time `after` (the desk's clock was set back
// in between).
struct ClockStep
{
    QDateTime before;
    QDateTime after;

    bool operator==(const ClockStep &other) const = default;
};

// Reads the events of query.path through a read-only connection of its own,
// newest first (by the times stored), also from a folder this user cannot
// write to. A file that does not exist yet holds no events. Returns false,
// with a message in plain words in *error, when the file cannot be read.
// backwards (when given): the steps back in time among the events stored
// since the first one read, in the order they were stored.
[[nodiscard]] bool readHistory(const HistoryQuery &query, QList<HistoryEvent> *events, QString *error);
[[nodiscard]] bool readHistory(const HistoryQuery &query, QList<HistoryEvent> *events, QString *error,
                               QList<ClockStep> *backwards);

// Which file a path names now: the device and the file's number on it (on
// Windows the volume and the file index); empty when there is none.
struct FileIdentity
{
    quint64 device = 0;
    quint64 file = 0;

    bool operator==(const FileIdentity &other) const = default;
};
[[nodiscard]] std::optional<FileIdentity> fileIdentity(const QString &path);

// A message for the lab's group chat that had not been delivered when the
// desk closed, kept in the history for the next start: the number of its
// target in the settings, the target's Kind, the body as it was to be sent,
// and when it was made.
struct UnsentMessage
{
    int target = 0;
    QString kind;
    QByteArray body;
    QDateTime queued;

    bool operator==(const UnsentMessage &other) const = default;
};

// Takes the kept messages (EventHistory::keepUnsent) out of the history at
// path, oldest first: they are read and removed in one transaction. A file
// that does not exist, or holds none, gives none. False, with the reason in
// *error, when the file cannot be read or written.
[[nodiscard]] bool takeUnsentMessages(const QString &path, QList<UnsentMessage> *messages, QString *error);

class EventHistory : public QObject
{
    Q_OBJECT
public:
    static constexpr int defaultRetentionDays = 90;
    // Events that wait in memory while the file cannot be written.
    static constexpr int maxHeld = 10000;

    // Starts the writer thread, which creates the file at path (and its
    // folder), then removes the events older than retentionDays, and again
    // once a day. Returns at once: a slow or failing disk does not delay it.
    explicit EventHistory(const QString &path, int retentionDays = defaultRetentionDays,
                          QObject *parent = nullptr);
    // finish(finishMs).
    ~EventHistory() override;
    static constexpr int finishMs = 500;

    // Writes what is still queued, then stops the writer, waiting at most
    // waitMs; a writer that has not stopped by then (a disk that hangs) is
    // left to end by itself (StrayThreads). Events appended afterwards are
    // dropped. True when the writer stopped in time.
    bool finish(int waitMs);

    [[nodiscard]] QString path() const;
    [[nodiscard]] int retentionDays() const;

    // Logs the event's line (category hvi.events) and queues the event for
    // the writer; never waits for the disk.
    void append(const HistoryEvent &event) noexcept;
    // Queues the row of an alarm episode (alarmepisode.h) for the writer,
    // without a line in the log: the log has its events already.
    void appendEpisodeRow(const HistoryEvent &row) noexcept;
    // Queues a count sample (countsamples.h) for the writer; never waits.
    void appendCount(const CountSample &sample) noexcept;
    // Queues messages for the lab's group chat that were not delivered, to
    // be kept until takeUnsentMessages(); those kept more than a day are
    // removed then. Never waits.
    void keepUnsent(const QList<UnsentMessage> &messages) noexcept;
    // Queues a retention pass now (the writer runs one at start and daily).
    void pruneNow() noexcept;
    // Waits until every queued event has been handled (written, or left
    // waiting in memory for a file that cannot be written) and a retention
    // pass under way has ended. For tests and shutdown; false when timeoutMs
    // passed first.
    bool waitForIdle(int timeoutMs = 30000);
    // True while writing fails (since it was reported, until it works again).
    [[nodiscard]] bool hasFailed() const;
    // Events waiting in memory for the file; dropped since the start.
    [[nodiscard]] int heldEvents() const;
    [[nodiscard]] int droppedEvents() const;

Q_SIGNALS:
    // Emitted by the writer thread once the event is committed to the file.
    void eventWritten(qint64 id, const hvi::HistoryEvent &event);
    // Emitted once per outage, when the file cannot be written, in the
    // thread of the history object (through its event loop).
    void unavailable(const QString &reason);
    // Emitted when the file can be written again after unavailable(), once
    // the events that waited are written; in the history object's thread.
    void available();
    // The episodes that processes now gone (killed, crashed, a power cut)
    // left under way, ended when the file was opened (end cause
    // DeskStopped, at the last sign of life of their process); those whose
    // start was told. In the history object's thread.
    void abandonedEpisodesClosed(const QList<hvi::AlarmEpisode> &episodes);

private:
    class Writer;
    QString m_path;
    int m_retentionDays;
    std::unique_ptr<Writer> m_writer;
};

} // namespace hvi
