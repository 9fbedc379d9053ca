#include "sqlobjects.h"

#include "dbworker.h"
#include "errors.h"
#include "logging.h"
#include "quit.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSqlField>

#include <algorithm>
#include <atomic>

namespace hvi {

namespace {
// How long going away waits for the connection's thread to log off: a call
// that hangs has been ended by then where the driver allows, and whatever
// still hangs is left rather than hold up the program's exit.
constexpr int retireWaitMs = 1000;
// Calls of the window's thread under way, by lane; only one at a time on
// a lane.
thread_local int callsUnderWay[2] = {0, 0};

int &underWay(DbLane lane)
{
    return callsUnderWay[lane == DbLane::LongReads ? 1 : 0];
}
} // namespace

TSQLConnection::TSQLConnection(QObject *parent, DbLane lane) : QObject(parent), m_lane(lane) {}

TSQLConnection::~TSQLConnection()
{
    close();
    for (TSQLQuery *q : std::as_const(m_queries))
        q->m_connection = nullptr;
    // A call still under way (the program quit while it hung) is ended
    // first, so that the logon can end now.
    if (m_worker)
        shutDown(retireWaitMs);
}

void TSQLConnection::shutDown(int waitMs)
{
    close();
    if (m_worker) {
        m_worker->endCall();
        std::exchange(m_worker, nullptr)->retire(false, std::max(waitMs, 1));
    }
}

void TSQLConnection::configure(const ConnectionSettings &settings)
{
    close();
    if (m_worker)
        std::exchange(m_worker, nullptr)->retire(false);
    m_settings = settings;
}

static_assert(TSQLConnection::maxAbandonedCalls == DbWorker::maxAbandoned);

int TSQLConnection::abandonedCalls(DbLane lane)
{
    return DbWorker::abandonedCount(lane);
}

int TSQLConnection::databaseThreads(DbLane lane)
{
    return DbWorker::threadCount(lane);
}

void TSQLConnection::run(const std::function<void(DbSession &)> &work)
{
    try {
        runCall(work);
    } catch (const DatabaseError &e) {
        m_lastFailure = e.message();
        throw;
    }
}

void TSQLConnection::runCall(const std::function<void(DbSession &)> &work)
{
    // A monitor's tick may come during a long read's wait (it waits beside
    // them), never the other way round.
    const bool nested = m_lane == DbLane::LongReads
                            ? underWay(DbLane::Monitors) + underWay(DbLane::LongReads) > 0
                            : underWay(DbLane::Monitors) > 0;
    if (nested) {
        // A handler's database work inside another handler's wait would use
        // the connection and its statement objects in the middle of a call.
        qCCritical(lcDatabase, "A database call was made while another one waits; it is refused");
        Q_ASSERT_X(false, "TSQLConnection::run", "database call inside another call's wait");
        throw DatabaseError(QCoreApplication::translate("hvi::Database", "A database call was made while another one waits"));
    }
    if (quitRequested())
        throw QuitRequested();
    if (!m_worker) {
        // A server that hangs would otherwise collect one thread and one
        // logon per call. The hung calls are ended again first: a thread that
        // was busy elsewhere a moment ago may be blocked on its socket now.
        if (DbWorker::atCap(m_lane))
            DbWorker::endAbandonedCalls(m_lane);
        if (DbWorker::atCap(m_lane))
            throw DatabaseError(QCoreApplication::translate("hvi::Database",
                                                            "The database has not answered %1 earlier calls; not "
                                                            "trying again until one of them returns")
                                    .arg(abandonedCalls(m_lane)));
        m_worker = new DbWorker(m_settings, m_lane);
    }
    // How long the call itself took, on its own thread: a call that failed
    // only after its limit had passed did not answer within it, however late
    // a loaded machine let this thread notice (the client library may have
    // given up on its own meanwhile, with a time-out of its own).
    const auto took = std::make_shared<std::atomic<qint64>>(0);
    Completion done = m_worker->post([work, took](DbSession &session) {
        QElapsedTimer clock;
        clock.start();
        const auto measured = qScopeGuard([&] { *took = clock.elapsed(); });
        work(session);
    });
    ++underWay(m_lane);
    const WaitEnd end = done.await(m_settings.queryTimeoutMs(),
                                   m_lane == DbLane::LongReads ? WaitKind::Beside : WaitKind::Holding);
    --underWay(m_lane);
    switch (end) {
    case WaitEnd::Finished:
        break;
    case WaitEnd::Quitting:
        // Not a failure: the logon stays, and the call is ended on the way out.
        throw QuitRequested();
    case WaitEnd::TimedOut:
        abandonWorker();
        throw DatabaseError(QCoreApplication::translate("hvi::Database", "The database did not answer within %1 s")
                                .arg(m_settings.queryTimeout));
    }
    if (const std::exception_ptr error = done.error()) {
        if (m_settings.queryTimeoutMs() > 0 && took->load() > m_settings.queryTimeoutMs())
            throw DatabaseError(QCoreApplication::translate("hvi::Database", "The database did not answer within %1 s")
                                    .arg(m_settings.queryTimeout));
        std::rethrow_exception(error);
    }
}

void TSQLConnection::post(const std::function<void(DbSession &)> &work)
{
    if (m_worker)
        (void)m_worker->post(work);
}

void TSQLConnection::abandonWorker()
{
    // The results and the logon stay with the hung thread, which drops them
    // once its call returns.
    for (TSQLQuery *q : std::as_const(m_queries)) {
        q->m_cursor = 0;
        q->close();
    }
    m_connected = false;
    std::exchange(m_worker, nullptr)->retire(true);
}

void TSQLConnection::open()
{
    if (connected())
        return;
    const bool loggedOn = runInto<bool>([](DbSession &session, bool &made, const std::atomic<bool> &) {
        made = session.logon();
    });
    m_connected = true;
    if (loggedOn)
        ++m_logons;
}

void TSQLConnection::close()
{
    for (TSQLQuery *q : std::as_const(m_queries))
        q->close();
    if (m_connected)
        post([](DbSession &session) { session.logoff(); });
    m_connected = false;
}

void TSQLConnection::attach(TSQLQuery *query)
{
    if (!m_queries.contains(query))
        m_queries.append(query);
}

void TSQLConnection::detach(TSQLQuery *query)
{
    m_queries.removeAll(query);
}

TSQLQuery::TSQLQuery(const QString &name, QObject *parent) : QObject(parent)
{
    setObjectName(name);
}

TSQLQuery::~TSQLQuery()
{
    close();
    if (m_connection)
        m_connection->detach(this);
}

void TSQLQuery::setConnection(TSQLConnection *connection)
{
    if (connection == m_connection)
        return;
    close();
    if (m_connection)
        m_connection->detach(this);
    m_connection = connection;
    if (m_connection)
        m_connection->attach(this);
}

void TSQLQuery::setSql(const QString &sql)
{
    close();
    m_sql = sql;
    m_form = RowForm::Values;
}

void TSQLQuery::open()
{
    if (isOpen())
        return;
    if (!m_connection)
        throw DatabaseError(QStringLiteral("%1: missing SQLConnection").arg(objectName()));
    if (m_sql.trimmed().isEmpty())
        throw DatabaseError(QStringLiteral("%1: no SQL statement").arg(objectName()));
    m_connection->open();
    execute();
}

void TSQLQuery::execute()
{
    const quint64 id = m_connection->newCursorId();
    const bool buffered = m_connection->settings().driver == QLatin1String("QSQLITE");
    struct Result
    {
        DbSession::Batch batch;
        QSqlRecord record;
    };
    const auto result = std::make_shared<Result>();
    m_connection->run([result, id, buffered, form = m_form, sql = m_sql, name = objectName()](DbSession &session) {
        result->batch = session.execute(id, sql, name, buffered, batchRows, &result->record, form);
    });
    m_cursor = result->batch.atEnd ? 0 : id;
    m_rows = std::move(result->batch.rows);
    m_readings = std::move(result->batch.readings);
    m_row = 0;
    m_eof = rowsInHand() == 0;
    m_record = result->record;
    m_open = true;
    m_onFirst = true;
}

void TSQLQuery::fetch()
{
    if (++m_row < rowsInHand())
        return;
    // Released, not only emptied: a batch of the readings can be the whole list.
    m_rows = {};
    m_readings = {};
    m_row = 0;
    if (m_cursor == 0) {
        m_eof = true;
        return;
    }
    const auto batch = std::make_shared<DbSession::Batch>();
    try {
        m_connection->run([batch, id = m_cursor](DbSession &session) { *batch = session.fetch(id, batchRows); });
    } catch (...) {
        // The cursor is gone on the connection's side too.
        m_cursor = 0;
        close();
        throw;
    }
    if (batch->atEnd)
        m_cursor = 0;
    m_rows = std::move(batch->rows);
    m_readings = std::move(batch->readings);
    m_eof = rowsInHand() == 0;
}

void TSQLQuery::dropResult()
{
    if (m_cursor != 0 && m_connection)
        m_connection->post([id = m_cursor](DbSession &session) { session.drop(id); });
    m_cursor = 0;
}

void TSQLQuery::close()
{
    dropResult();
    m_rows = {};
    m_readings = {};
    m_row = 0;
    m_open = false;
    m_record = QSqlRecord();
    m_eof = true;
    m_onFirst = false;
}

void TSQLQuery::refresh()
{
    requireOpen();
    close();
    execute();
}

void TSQLQuery::first()
{
    requireOpen();
    if (m_onFirst)
        return;
    refresh();
}

void TSQLQuery::next()
{
    requireOpen();
    if (m_eof)
        return;
    m_onFirst = false;
    fetch();
}

bool TSQLQuery::eof() const
{
    return !isOpen() || m_eof;
}

int TSQLQuery::fieldCount() const
{
    return isOpen() ? m_record.count() : 0;
}

void TSQLQuery::requireOpen() const
{
    if (!isOpen())
        throw DatabaseError(QStringLiteral("%1: Cannot perform this operation on a closed dataset").arg(objectName()));
}

QVariant TSQLQuery::field(int index) const
{
    requireOpen();
    if (index < 0 || index >= m_record.count())
        throw DatabaseError(QStringLiteral("%1: column %2 does not exist").arg(objectName()).arg(index));
    if (m_eof)
        return QVariant(m_record.field(index).metaType());
    if (m_row >= rowsInHand())
        throw DatabaseError(QStringLiteral("%1: the rows of this batch have been taken").arg(objectName()));
    if (m_form == RowForm::Readings) {
        const auto kept = std::find(readingColumns.cbegin(), readingColumns.cend(), index);
        if (kept == readingColumns.cend())
            throw DatabaseError(QStringLiteral("%1: column %2 is not kept with the readings").arg(objectName()).arg(index));
        const QVariant value = m_readings.at(m_row).value(int(kept - readingColumns.cbegin()));
        // A NULL of the column's type, as the driver gives it.
        return value.isValid() ? value : QVariant(m_record.field(index).metaType());
    }
    return m_rows.at(m_row).at(index);
}

const ReadingRow &TSQLQuery::reading() const
{
    requireOpen();
    if (m_form != RowForm::Readings)
        throw DatabaseError(QStringLiteral("%1: the rows are kept as values").arg(objectName()));
    if (m_eof)
        throw DatabaseError(QStringLiteral("%1: at end of data").arg(objectName()));
    if (m_row >= m_readings.size())
        throw DatabaseError(QStringLiteral("%1: the rows of this batch have been taken").arg(objectName()));
    return m_readings.at(m_row);
}

QList<ReadingRow> TSQLQuery::takeReadings()
{
    (void)reading();
    m_onFirst = false;
    if (m_row == 0)
        return std::exchange(m_readings, {});
    QList<ReadingRow> rows = m_readings.mid(m_row);
    m_readings = {};
    return rows;
}

QVariant TSQLQuery::fieldByName(const QString &name) const
{
    requireOpen();
    const int index = m_record.indexOf(name);
    if (index < 0)
        throw DatabaseError(QStringLiteral("%1: Field '%2' not found").arg(objectName(), name));
    return field(index);
}

QMetaType TSQLQuery::fieldType(int index) const
{
    requireOpen();
    if (index < 0 || index >= m_record.count())
        throw DatabaseError(QStringLiteral("%1: column %2 does not exist").arg(objectName()).arg(index));
    return m_record.field(index).metaType();
}

} // namespace hvi
