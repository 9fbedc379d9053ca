#pragma once
// The thread that owns one logon and does its blocking work (see sqlobjects.h).

#include "boundedcall.h"
#include "connectionsettings.h"
#include "dblane.h"
#include "readingrow.h"

#include <QSqlRecord>
#include <QVariant>

#include <atomic>
#include <functional>
#include <map>
#include <memory>

class QSqlQuery;

namespace hvi {

// What another thread needs to end a call that hangs on a worker's thread
// (hungcall.h).
struct CallTarget;

// What a call sees on the connection's thread: the logon and the results still
// open on the server. Used only on that thread.
class DbSession
{
public:
    explicit DbSession(ConnectionSettings settings, std::shared_ptr<CallTarget> target = {});
    ~DbSession();

    // Logs on unless logged on; true when this call made the logon. Raises
    // DatabaseError.
    bool logon();
    // Drops every result, then logs off.
    void logoff();

    struct Batch
    {
        QList<QList<QVariant>> rows; // RowForm::Values
        QList<ReadingRow> readings;  // RowForm::Readings
        bool atEnd = true;
    };
    // Executes sql and hands over its first batch; the rest stays under id.
    // buffered: the whole result is read at once and the statement finished
    // (SQLite). Values are still handed over batch by batch; readings, which
    // the window's thread only copies, all at once.
    // objectName names the statement object in a failure.
    Batch execute(quint64 id, const QString &sql, const QString &objectName, bool buffered, int batchRows,
                  QSqlRecord *record, RowForm form = RowForm::Values);
    // The next rows of cursor id. Raises DatabaseError; the cursor is then gone.
    Batch fetch(quint64 id, int batchRows);
    void drop(quint64 id);

    // The read-only statements of the additions (trendqueries.h): prepares
    // sql, binds values to its placeholders in order, executes it and hands
    // every row to onRow here, on the connection's thread, so that a long
    // result is reduced as it is read and never crosses whole. Logs on
    // first. Raises DatabaseError.
    // stop: once it turns true (the caller has given up on the call), the
    // rows left are not read and DatabaseError is raised.
    void select(const QString &sql, const QVariantList &values, const std::function<void(const QSqlQuery &)> &onRow,
                const std::atomic<bool> *stop = nullptr);
    [[nodiscard]] const QString &driver() const { return m_settings.driver; }

private:
    // A result still to be handed over: open on the server, or read whole.
    struct Cursor
    {
        std::unique_ptr<QSqlQuery> query;
        RowForm form = RowForm::Values;
        QList<QList<QVariant>> rows;
        QList<ReadingRow> readings;
        qsizetype next = 0;
    };
    static Batch read(QSqlQuery &query, int batchRows, RowForm form);
    Batch take(Cursor &cursor, int batchRows);

    ConnectionSettings m_settings;
    QString m_name;
    std::map<quint64, Cursor> m_cursors;
    std::shared_ptr<CallTarget> m_target;
};

// A thread with its DbSession (boundedcall.h). Work posted to it runs in
// order.
class DbWorker
{
public:
    // How many abandoned workers (whose hung call has not returned yet) each
    // lane may have before its database calls fail at once.
    static constexpr int maxAbandoned = 3;

    explicit DbWorker(const ConnectionSettings &settings, DbLane lane = DbLane::Monitors);
    // Call retire() instead.
    ~DbWorker();
    DbWorker(const DbWorker &) = delete;
    DbWorker &operator=(const DbWorker &) = delete;

    // Runs work on the thread after everything posted before it.
    Completion post(std::function<void(DbSession &)> work);

    // Logs off after the work already posted and ends the thread, and
    // deletes this object. abandoned: a call of it hangs, which is ended
    // where the driver allows (hungcall.h); the worker counts as abandoned
    // until that call has returned. waitMs (not abandoned): how long to wait
    // here for the thread to end; a thread still running then is left to end
    // by itself (StrayThreads).
    void retire(bool abandoned, int waitMs = 0);

    // Ends the call under way on this worker's thread, if it hangs.
    void endCall();

    // Of one lane.
    [[nodiscard]] static int abandonedCount(DbLane lane = DbLane::Monitors);
    // abandonedCount() has reached maxAbandoned.
    [[nodiscard]] static bool atCap(DbLane lane = DbLane::Monitors);
    // Database threads alive in the program (every lane): in use, retiring
    // or abandoned.
    [[nodiscard]] static int threadCount();
    // Those of one lane.
    [[nodiscard]] static int threadCount(DbLane lane);
    // Their states not yet freed (each goes once its thread has ended).
    [[nodiscard]] static int threadObjectCount();
    // Ends the calls of the lane's abandoned workers that still hang (a
    // thread busy elsewhere a moment ago may be blocked on its socket now).
    static void endAbandonedCalls(DbLane lane = DbLane::Monitors);
    // For the end of the program: ends every call under way on every lane
    // and waits (at most waitMs, blocking) until every database thread has
    // ended. True when none is left.
    static bool endAll(int waitMs);

private:
    std::shared_ptr<DbSession> m_session;
    std::shared_ptr<CallTarget> m_target;
    CallThread m_thread;
};

} // namespace hvi
