#pragma once
// The connection and statement objects of the data module, over Qt SQL.
//
// They keep the semantics the monitors are written against: a statement
// object opens its connection on demand, replacing its text always closes it,
// rows are read forward only, and closing the connection first closes every
// statement object that is open on it.
//
// The client library blocks for as long as the server takes, so the logon,
// every execution and every fetch run on a thread of the connection's own (a
// QSqlDatabase may only be used by the thread that opened it), one call after
// the other in the order the monitors make them; the window's thread waits
// for each call without freezing (waiting.h). Rows come over in batches and
// the object walks the batch it holds. A call that has not answered within the
// connection's time-out fails like any database failure; the hung call is
// ended where the driver allows (hungcall.h), and its thread and logon are
// left to end by themselves: the next call starts a fresh one. So at most
// maxAbandonedCalls threads hang on a dead server besides the one in use;
// while that many still hang, new calls fail at once rather than pile up
// threads and logons. A wait that ends because the program quits raises
// QuitRequested: nothing is given up, the call is ended at the exit.
//
// A call's results are written, on the connection's thread, only into
// storage the call owns (runInto): a call given up on goes on, if at all,
// without touching its caller's objects, and its storage goes with whichever
// side lets go of it last.
//
// The monitors use the data module's connection (DbLane::Monitors). Reads
// that may take a minute (the trend plots, the conditioning record) use one
// on a lane of their own (DbLane::LongReads): their own thread and logon,
// the same time-out and ending of hung calls, their own cap on the threads
// given up on; the window's thread waits for them beside the monitors
// (WaitKind::Beside), whose ticks and calls go on meanwhile.
//
// SQLite keeps a connection on one read snapshot for as long as any of its
// statements is unfinished, and the monitors leave their queries open between
// ticks. So that every open sees the data as it is now (as each Oracle
// statement does), an SQLite result is read whole at the open and the
// statement finished at once.

#include "connectionsettings.h"
#include "dblane.h"
#include "readingrow.h"

#include <QList>
#include <QObject>
#include <QSqlRecord>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>

namespace hvi {

class TSQLQuery;
class DbSession;
class DbWorker;

class TSQLConnection : public QObject
{
    Q_OBJECT
public:
    explicit TSQLConnection(QObject *parent = nullptr, DbLane lane = DbLane::Monitors);
    ~TSQLConnection() override;

    [[nodiscard]] DbLane lane() const { return m_lane; }

    // Sets driver, database, user and password for the next logon; closes
    // the connection first.
    void configure(const ConnectionSettings &settings);
    [[nodiscard]] const ConnectionSettings &settings() const { return m_settings; }

    [[nodiscard]] bool connected() const { return m_connected; }
    // Logs on; raises DatabaseError on failure.
    void open();
    // Closes every statement object open on the connection, then logs off.
    void close();
    // For the end of the program: closes the connection, ends a call that
    // still hangs (the program quit during it) and waits at most waitMs for
    // the connection's thread to log off and end.
    void shutDown(int waitMs);

    // Successful logons since creation (for tests and the benchmark).
    [[nodiscard]] int logonCount() const { return m_logons; }
    // The message of the latest database call that failed (empty while none
    // has), for telling the operator why the monitors show -2 and "失败".
    [[nodiscard]] QString lastFailure() const { return m_lastFailure; }

    // Runs work on the connection's thread and waits for it, at most the
    // time-out; raises what work raised, DatabaseError when the time-out
    // passed or too many earlier calls still hang, QuitRequested when the
    // program quits meanwhile. Never while another call of the lane waits on
    // the window's thread: database work of one handler does not run inside
    // another's. A long read, never while any call waits: the handler that
    // waits would be held up for as long as the read takes.
    // work runs on after a time-out: it must own what it uses (runInto).
    void run(const std::function<void(DbSession &)> &work);

    // run() for work that produces a T: work(session, result, givenUp) fills
    // result, a T the call owns, and the caller receives it by move once the
    // call has finished. A call given up on (time-out, quit) goes on with its
    // own result, which then goes with it; givenUp turns true there so that
    // a long row loop can stop (DbSession::select). work is copied to the
    // connection's thread: it captures by value only.
    template <typename T, typename Work>
    [[nodiscard]] T runInto(Work work);

    // Database threads of a lane given up on whose call has not returned
    // yet, and how many of them may exist before its calls fail at once.
    [[nodiscard]] static int abandonedCalls(DbLane lane = DbLane::Monitors);
    static constexpr int maxAbandonedCalls = 3;
    // Database threads of a lane (each with at most one logon) alive in the
    // program, and their bound: the one in use and the abandoned ones.
    [[nodiscard]] static int databaseThreads(DbLane lane = DbLane::Monitors);
    static constexpr int maxDatabaseThreads = maxAbandonedCalls + 1;

    // Names kept from the original configuration; nothing looks them up.
    QString connectionName;
    QString driverName;
    QString getDriverFunc;
    QString libraryName;
    QString vendorLib;
    bool loginPrompt = false;

private:
    friend class TSQLQuery;
    void attach(TSQLQuery *query);
    void detach(TSQLQuery *query);
    // Runs work without waiting for it (clean-up that must keep its place in
    // the order of calls).
    void post(const std::function<void(DbSession &)> &work);
    void abandonWorker();
    [[nodiscard]] quint64 newCursorId() { return ++m_cursorIds; }

    DbLane m_lane;
    ConnectionSettings m_settings;
    DbWorker *m_worker = nullptr;
    QList<TSQLQuery *> m_queries;
    int m_logons = 0;
    QString m_lastFailure;
    // run() without noting the failure.
    void runCall(const std::function<void(DbSession &)> &work);
    bool m_connected = false;
    quint64 m_cursorIds = 0;
};

template <typename T, typename Work>
T TSQLConnection::runInto(Work work)
{
    struct Owned
    {
        T value{};
        std::atomic<bool> givenUp{false};
    };
    const auto owned = std::make_shared<Owned>();
    try {
        run([owned, work](DbSession &session) { work(session, owned->value, owned->givenUp); });
    } catch (...) {
        owned->givenUp.store(true);
        throw;
    }
    return std::move(owned->value);
}

class TSQLQuery : public QObject
{
    Q_OBJECT
public:
    explicit TSQLQuery(const QString &name, QObject *parent = nullptr);
    ~TSQLQuery() override;

    void setConnection(TSQLConnection *connection);
    [[nodiscard]] TSQLConnection *connection() const { return m_connection; }

    [[nodiscard]] const QString &sql() const { return m_sql; }
    // Replaces the statement; closes the object even when the text is unchanged.
    // The new statement's rows are kept as values (RowForm::Values).
    void setSql(const QString &sql);

    // How the rows of the next execution of the statement are kept. In
    // RowForm::Readings (the readings statement) reading() answers each row
    // and field() the list's six columns only.
    void setRowForm(RowForm form) { m_form = form; }
    [[nodiscard]] RowForm rowForm() const { return m_form; }

    [[nodiscard]] bool isOpen() const { return m_open; }
    // Connects first when the connection is down, executes the statement and
    // stands on the first row (or at end-of-data). Raises DatabaseError.
    void open();
    void close();
    // Executes the statement again and stands on its first row.
    void refresh();

    // Back to the first row; re-executes unless already there.
    void first();
    void next();
    [[nodiscard]] bool eof() const;

    [[nodiscard]] int fieldCount() const;
    // The value of a column of the current row; NULL at end-of-data. Raises
    // DatabaseError when the object is closed or the column does not exist.
    [[nodiscard]] QVariant field(int index) const;
    [[nodiscard]] QVariant fieldByName(const QString &name) const;
    // The column's type as the driver declares it (also without rows).
    [[nodiscard]] QMetaType fieldType(int index) const;
    // The current row in RowForm::Readings. Raises DatabaseError when the
    // object is closed, at end-of-data or holds values.
    [[nodiscard]] const ReadingRow &reading() const;
    // The rows of the batch in hand from the current one on, handed over
    // without a copy (RowForm::Readings); next() then goes on with the next
    // batch, or to end-of-data. Raises as reading() does.
    [[nodiscard]] QList<ReadingRow> takeReadings();

    // Rows fetched from the server per call while walking a streamed result.
    static constexpr int batchRows = 512;

private:
    friend class TSQLConnection;
    void execute();
    void fetch();
    void requireOpen() const;
    // Forgets the result here and lets the connection's thread drop its cursor.
    void dropResult();

    [[nodiscard]] qsizetype rowsInHand() const
    {
        return m_form == RowForm::Readings ? m_readings.size() : m_rows.size();
    }

    TSQLConnection *m_connection = nullptr;
    QString m_sql;
    RowForm m_form = RowForm::Values;
    QList<QList<QVariant>> m_rows; // the batch in hand
    QList<ReadingRow> m_readings;  // the batch in hand, RowForm::Readings
    qsizetype m_row = 0;
    quint64 m_cursor = 0;          // the result still open on the server, or 0
    bool m_open = false;
    QSqlRecord m_record;
    bool m_eof = true;
    bool m_onFirst = false;
};

} // namespace hvi
