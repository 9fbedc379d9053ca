#pragma once
// The monitor's own record of what happened while nobody watched: alarms,
// the start and the end of each monitor's failures, and the switches. It is
// an SQLite file of its own in the user's state folder, never the
// laboratory's database.
//
// Writing must never stop or slow a monitor, so append() only queues the
// event; a writer thread of the history's own writes each event in its own
// transaction (WAL, synchronous=FULL), so that a crash or a power cut loses at
// most the event being written. A file that cannot be written (read-only
// folder, disk full) is reported once, through the log and unavailable(),
// and the events still reach the log. A file that is not a history at all
// (damaged, or a folder in its place) is set aside under a name with the time
// and a new one is started, with one report in the log. Going away waits for
// the writer with a limit: a disk that hangs does not hold up the exit.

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
};

// Reads the events of query.path through a read-only connection of its own,
// newest first, also from a folder this user cannot write to. A file that
// does not exist yet holds no events. Returns false, with a message in plain
// words in *error, when the file cannot be read.
[[nodiscard]] bool readHistory(const HistoryQuery &query, QList<HistoryEvent> *events, QString *error);

class EventHistory : public QObject
{
    Q_OBJECT
public:
    static constexpr int defaultRetentionDays = 90;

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

    // Queues the event for the writer; never waits for the disk.
    void append(const HistoryEvent &event) noexcept;
    // Queues a retention pass now (the writer runs one at start and daily).
    void pruneNow() noexcept;
    // Waits until every queued event has been handled, written or not. For
    // tests and shutdown; false when timeoutMs passed first.
    bool waitForIdle(int timeoutMs = 30000);
    // True once writing has failed (it was then reported).
    [[nodiscard]] bool hasFailed() const;

Q_SIGNALS:
    // Emitted by the writer thread once the event is committed to the file.
    void eventWritten(qint64 id, const hvi::HistoryEvent &event);
    // Emitted once, the first time the file cannot be written, in the thread
    // of the history object (through its event loop).
    void unavailable(const QString &reason);

private:
    class Writer;
    QString m_path;
    int m_retentionDays;
    std::unique_ptr<Writer> m_writer;
};

} // namespace hvi
