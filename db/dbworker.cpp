#include "dbworker.h"

#include "errors.h"
#include "hungcall.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlResult>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

namespace hvi {

namespace {
// Every worker's thread of a lane: the abandoned ones against their cap.
BoundedCalls &databaseCalls(DbLane lane = DbLane::Monitors)
{
    // Never destroyed: at exit a thread may still hang in a call.
    static BoundedCalls *monitors = new BoundedCalls("database", DbWorker::maxAbandoned);
    static BoundedCalls *longReads = new BoundedCalls("database read", DbWorker::maxAbandoned);
    return lane == DbLane::LongReads ? *longReads : *monitors;
}

constexpr DbLane lanes[] = {DbLane::Monitors, DbLane::LongReads};

// The threads that cancel a hung ODBC statement: a driver may hang in the
// cancel as well.
BoundedCalls &cancelCalls()
{
    static BoundedCalls *calls = new BoundedCalls("odbc cancel", DbWorker::maxAbandoned);
    return *calls;
}

// Loads the driver's plug-in on this thread, the window's, unless loaded
// before. Qt loads a plug-in on the thread that first asks for its driver and
// keeps it for good; a database thread is not one of Qt's own (boundedcall.h),
// and under MinGW such a thread that had loaded the plug-in crashed as it
// ended.
void loadDriverHere(const QString &driver)
{
    static std::mutex mutex;
    static QSet<QString> loaded;
    const std::lock_guard lock(mutex);
    // An unknown driver is reported by the logon, as before.
    if (loaded.contains(driver) || !QSqlDatabase::isDriverAvailable(driver))
        return;
    loaded.insert(driver);
    const QString name = QStringLiteral("hvi-load-") + driver;
    (void)QSqlDatabase::addDatabase(driver, name);
    QSqlDatabase::removeDatabase(name);
}

// The client layer's text, never the connection's options or password.
QString errorText(const QSqlError &error, const QString &what)
{
    QString text = error.text().trimmed();
    if (text.isEmpty())
        text = what;
    return text;
}
} // namespace

namespace {
// How long the ending of a call waits for it to return after SQLCancel
// before the sockets are shut down too; and how long a statement's thread
// waits for a SQLCancel under way before it lets go of the statement.
constexpr auto afterCancel = std::chrono::milliseconds(250);
constexpr auto cancelReturn = std::chrono::milliseconds(1000);

// QODBC's statement handle (SQLHSTMT) of a prepared query, else nullptr.
void *odbcStatementOf(const QSqlQuery &query)
{
    // Qt's QODBC driver hands it over as an SQLHANDLE, which is a void*.
    const QVariant handle = query.result() ? query.result()->handle() : QVariant();
    if (!handle.isValid()
        || (qstrcmp(handle.typeName(), "SQLHANDLE") != 0 && qstrcmp(handle.typeName(), "void*") != 0))
        return nullptr;
    return *static_cast<void *const *>(handle.constData());
}

// Publishes a QODBC statement to the call's target for as long as it lives.
class StatementWatch
{
public:
    StatementWatch(CallTarget *target, const QSqlQuery &query) : m_target(target)
    {
        m_target->publishStatement(odbcStatementOf(query));
    }
    ~StatementWatch()
    {
        if (!m_withdrawn)
            (void)m_target->withdrawStatement();
    }
    StatementWatch(const StatementWatch &) = delete;
    StatementWatch &operator=(const StatementWatch &) = delete;
    // Withdraws it; false while a SQLCancel on it still runs.
    [[nodiscard]] bool released() const
    {
        m_withdrawn = true;
        return m_target->withdrawStatement();
    }

private:
    CallTarget *m_target;
    mutable bool m_withdrawn = false;
};
} // namespace

void CallTarget::enter()
{
    const std::lock_guard lock(mutex);
    inCall = true;
    ++callNumber;
}

void CallTarget::leave()
{
    const std::lock_guard lock(mutex);
    inCall = false;
    changed.notify_all();
}

bool CallTarget::endCall()
{
    const std::lock_guard lock(mutex);
    if (!inCall)
        return false;
    if (odbcStatement && !cancelTried) {
        cancelTried = true;
        ++cancelling;
        // On a thread of its own: the driver may wait for a server that does
        // not answer, and the caller (the window's thread) must not; nor
        // wait to see whether the call returns.
        CallThread thread(cancelCalls());
        (void)thread.post([self = shared_from_this(), statement = odbcStatement, call = callNumber] {
            (void)cancelOdbcStatement(statement);
            std::unique_lock lock(self->mutex);
            --self->cancelling;
            self->changed.notify_all();
            const auto returned = [&self, call] { return !self->inCall || self->callNumber != call; };
            if (!self->changed.wait_for(lock, afterCancel, returned))
                (void)self->shutSockets();
        });
        return true;
    }
    return shutSockets();
}

bool CallTarget::shutSockets()
{
    if (abandonOnly)
        return false;
    if (pgconn)
        return own.size() == 1 && shutdownPostgresSocket(pgconn, *own.begin());
    if (inLogon) {
        return interruptBlockedSockets(threadOsId,
                                       [this](const SocketId &id) { return !beforeLogon.contains(id); })
               > 0;
    }
    return interruptBlockedSockets(threadOsId, [this](const SocketId &id) { return own.contains(id); }) > 0;
}

void CallTarget::publishStatement(void *statement)
{
    const std::lock_guard lock(mutex);
    odbcStatement = statement;
    cancelTried = false;
}

bool CallTarget::withdrawStatement()
{
    std::unique_lock lock(mutex);
    odbcStatement = nullptr;
    return changed.wait_for(lock, cancelReturn, [this] { return cancelling == 0; });
}

DbSession::DbSession(ConnectionSettings settings, std::shared_ptr<CallTarget> target)
    : m_settings(std::move(settings)),
      m_name(QStringLiteral("hvi-%1").arg(QUuid::createUuid().toString(QUuid::Id128))),
      m_target(std::move(target))
{
}

DbSession::~DbSession()
{
    logoff();
    // A thread whose hung call returned while the program ends finds Qt SQL's
    // registry of connections gone with the application; the logon is over
    // and the process about to end, so nothing is left to remove.
    if (QCoreApplication::instance() && QSqlDatabase::contains(m_name))
        QSqlDatabase::removeDatabase(m_name);
}

bool DbSession::logon()
{
    if (!QSqlDatabase::contains(m_name)) {
        const ConnectionSettings &s = m_settings;
        QSqlDatabase db = QSqlDatabase::addDatabase(s.driver, m_name);
        db.setDatabaseName(s.database);
        db.setUserName(s.user);
        db.setPassword(s.password);
        if (!s.host.isEmpty())
            db.setHostName(s.host);
        if (s.port > 0)
            db.setPort(s.port);
        db.setConnectOptions(driverConnectOptions(s));
        // Oracle NUMBER columns then arrive as numbers rather than texts.
        db.setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
    }
    QSqlDatabase db = QSqlDatabase::database(m_name, false);
    if (db.isOpen())
        return false;
    if (!db.isValid())
        throw DatabaseError(QCoreApplication::translate("hvi::Database", "The database driver %1 is not available")
                                .arg(m_settings.driver));
    // The sockets there are before the logon are not the connection's.
    const bool oci = m_settings.driver == QLatin1String("QOCI");
    if (m_target) {
        const SocketIds before = oci ? SocketIds() : openSockets();
        const std::lock_guard lock(m_target->mutex);
        m_target->abandonOnly = oci;
        m_target->beforeLogon = before;
        m_target->own.clear();
        m_target->inLogon = true;
    }
    const bool opened = db.open();
    if (m_target) {
        SocketIds own;
        void *pgconn = nullptr;
        // libpq's connection, whose socket can be shut down to end a call
        // that hangs on it.
        if (opened && m_settings.driver == QLatin1String("QPSQL") && db.driver()) {
            const QVariant handle = db.driver()->handle();
            if (handle.isValid() && qstrcmp(handle.typeName(), "PGconn*") == 0) {
                pgconn = *static_cast<void *const *>(handle.constData());
                if (const SocketId id = postgresSocketId(pgconn); id.valid())
                    own.insert(id);
            }
        } else if (opened && !oci) {
            for (const SocketId &id : openSockets()) {
                if (!m_target->beforeLogon.contains(id))
                    own.insert(id);
            }
        }
        const std::lock_guard lock(m_target->mutex);
        m_target->inLogon = false;
        m_target->beforeLogon.clear();
        m_target->own = std::move(own);
        m_target->pgconn = pgconn;
    }
    if (!opened)
        throw DatabaseError(
            errorText(db.lastError(), QCoreApplication::translate("hvi::Database", "Cannot connect to the database")));
    return true;
}

void DbSession::logoff()
{
    m_cursors.clear();
    if (m_target) {
        const std::lock_guard lock(m_target->mutex);
        m_target->pgconn = nullptr;
        m_target->own.clear();
    }
    if (QSqlDatabase::contains(m_name)) {
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        if (db.isOpen())
            db.close();
    }
}

DbSession::Batch DbSession::read(QSqlQuery &query, int batchRows, RowForm form)
{
    Batch batch;
    const int columns = query.record().count();
    const bool readings = form == RowForm::Readings;
    if (readings && columns <= *std::max_element(readingColumns.cbegin(), readingColumns.cend()))
        throw DatabaseError(QStringLiteral("The result has %1 columns, fewer than the readings have").arg(columns));
    if (readings && batchRows > 0)
        batch.readings.reserve(batchRows);
    batch.atEnd = false;
    qsizetype count = 0;
    while (batchRows < 0 || count < batchRows) {
        if (!query.next()) {
            batch.atEnd = true;
            if (query.lastError().isValid())
                throw DatabaseError(errorText(query.lastError(),
                                              QCoreApplication::translate("hvi::Database", "Fetching a row failed")));
            break;
        }
        ++count;
        if (readings) {
            // The list's form of the row is made here, off the window's thread.
            ReadingRow &row = batch.readings.emplace_back();
            for (int c = 0; c < ReadingRow::columns; ++c)
                row.set(c, query.value(readingColumns[size_t(c)]));
            continue;
        }
        QList<QVariant> values;
        values.reserve(columns);
        for (int c = 0; c < columns; ++c)
            values.append(query.value(c));
        batch.rows.append(std::move(values));
    }
    return batch;
}

DbSession::Batch DbSession::execute(quint64 id, const QString &sql, const QString &objectName, bool buffered,
                                    int batchRows, QSqlRecord *record, RowForm form)
{
    drop(id);
    auto query = std::make_unique<QSqlQuery>(QSqlDatabase::database(m_name, false));
    query->setForwardOnly(true);
    bool executed = false;
    if (m_target && m_settings.driver == QLatin1String("QODBC")) {
        // Prepared first, so that the statement's handle exists before the
        // call that may hang, for SQLCancel to reach it.
        if (query->prepare(sql)) {
            const StatementWatch watch(m_target.get(), *query);
            executed = query->exec();
            if (!watch.released()) {
                // A SQLCancel on it still runs in the driver: the statement
                // is left alone for good.
                (void)query.release();
                throw DatabaseError(QCoreApplication::translate("hvi::Database", "The statement was cancelled"));
            }
        }
    } else {
        executed = query->exec(sql);
    }
    if (!executed)
        throw DatabaseError(
            errorText(query->lastError(), QCoreApplication::translate("hvi::Database", "The statement failed")));
    if (!query->isSelect())
        throw DatabaseError(
            QCoreApplication::translate("hvi::Database", "%1: the statement returns no result").arg(objectName));
    *record = query->record();
    Cursor cursor;
    cursor.form = form;
    if (buffered) {
        Batch all = read(*query, -1, form);
        cursor.rows = std::move(all.rows);
        cursor.readings = std::move(all.readings);
        query->finish();
    } else {
        cursor.query = std::move(query);
    }
    Batch batch = take(cursor, batchRows);
    if (!batch.atEnd)
        m_cursors[id] = std::move(cursor);
    return batch;
}

DbSession::Batch DbSession::take(Cursor &cursor, int batchRows)
{
    if (cursor.query) {
        if (!m_target || m_settings.driver != QLatin1String("QODBC"))
            return read(*cursor.query, batchRows, cursor.form);
        std::optional<Batch> batch;
        {
            const StatementWatch watch(m_target.get(), *cursor.query);
            batch = read(*cursor.query, batchRows, cursor.form);
            if (watch.released())
                return std::move(*batch);
        }
        // A SQLCancel on it still runs in the driver: the statement is left
        // alone for good.
        (void)cursor.query.release();
        throw DatabaseError(QCoreApplication::translate("hvi::Database", "The statement was cancelled"));
    }
    Batch batch;
    if (cursor.form == RowForm::Readings) {
        batch.readings = std::move(cursor.readings);
        return batch;
    }
    const qsizetype count = std::min<qsizetype>(batchRows, cursor.rows.size() - cursor.next);
    batch.rows.reserve(count);
    for (qsizetype i = 0; i < count; ++i)
        batch.rows.append(std::move(cursor.rows[cursor.next + i]));
    cursor.next += count;
    // Known here without another call: nothing more to read.
    batch.atEnd = cursor.next >= cursor.rows.size();
    return batch;
}

DbSession::Batch DbSession::fetch(quint64 id, int batchRows)
{
    const auto it = m_cursors.find(id);
    if (it == m_cursors.end())
        return {};
    try {
        Batch batch = take(it->second, batchRows);
        if (batch.atEnd)
            m_cursors.erase(it);
        return batch;
    } catch (...) {
        m_cursors.erase(it);
        throw;
    }
}

void DbSession::drop(quint64 id)
{
    m_cursors.erase(id);
}

void DbSession::select(const QString &sql, const QVariantList &values,
                       const std::function<void(const QSqlQuery &)> &onRow, const std::atomic<bool> *stop)
{
    (void)logon();
    auto query = std::make_unique<QSqlQuery>(QSqlDatabase::database(m_name, false));
    query->setForwardOnly(true);
    if (!query->prepare(sql))
        throw DatabaseError(
            errorText(query->lastError(), QCoreApplication::translate("hvi::Database", "The statement failed")));
    for (const QVariant &value : values)
        query->addBindValue(value);
    const auto readAll = [&query, &onRow, stop] {
        if (!query->exec())
            throw DatabaseError(
                errorText(query->lastError(), QCoreApplication::translate("hvi::Database", "The statement failed")));
        while (query->next()) {
            if (stop && stop->load(std::memory_order_relaxed))
                throw DatabaseError(QCoreApplication::translate("hvi::Database", "The read was given up on"));
            onRow(*query);
        }
        if (query->lastError().isValid())
            throw DatabaseError(
                errorText(query->lastError(), QCoreApplication::translate("hvi::Database", "Fetching a row failed")));
        query->finish();
    };
    if (!m_target || m_settings.driver != QLatin1String("QODBC")) {
        readAll();
        return;
    }
    // As in execute(): the statement's handle is published for SQLCancel
    // while the call may hang.
    const StatementWatch watch(m_target.get(), *query);
    try {
        readAll();
    } catch (...) {
        if (!watch.released())
            (void)query.release(); // a SQLCancel still runs on it: left alone for good
        throw;
    }
    if (!watch.released()) {
        (void)query.release();
        throw DatabaseError(QCoreApplication::translate("hvi::Database", "The statement was cancelled"));
    }
}

DbWorker::DbWorker(const ConnectionSettings &settings, DbLane lane)
    : m_target(std::make_shared<CallTarget>()),
      m_thread(databaseCalls(lane), [target = m_target] { target->endCall(); })
{
    loadDriverHere(settings.driver);
    m_session = std::make_shared<DbSession>(settings, m_target);
    (void)m_thread.post([target = m_target] {
        const std::lock_guard lock(target->mutex);
        target->threadOsId = currentThreadOsId();
    });
}

DbWorker::~DbWorker() = default;

Completion DbWorker::post(std::function<void(DbSession &)> work)
{
    return m_thread.post([session = m_session, target = m_target, work = std::move(work)] {
        target->enter();
        // Before the caller hears of it: a call that has returned is never
        // ended from outside.
        const auto left = qScopeGuard([&target] { target->leave(); });
        work(*session);
    });
}

void DbWorker::endCall()
{
    m_thread.endCall();
}

void DbWorker::retire(bool isAbandoned, int waitMs)
{
    // The session, and with it the logon, ends on its own thread, after the
    // calls already queued (the hung one among them) have returned.
    (void)m_thread.post([session = std::move(m_session)]() mutable { session.reset(); });
    if (isAbandoned) {
        m_thread.giveUp();
        (void)m_thread.retire();
    } else {
        (void)m_thread.retire(waitMs);
    }
    delete this;
}

int DbWorker::abandonedCount(DbLane lane)
{
    return databaseCalls(lane).givenUp();
}

bool DbWorker::atCap(DbLane lane)
{
    return databaseCalls(lane).atCap();
}

int DbWorker::threadCount()
{
    int count = 0;
    for (const DbLane lane : lanes)
        count += databaseCalls(lane).threads();
    return count;
}

int DbWorker::threadCount(DbLane lane)
{
    return databaseCalls(lane).threads();
}

int DbWorker::threadObjectCount()
{
    int count = 0;
    for (const DbLane lane : lanes)
        count += databaseCalls(lane).threadStates();
    return count;
}

void DbWorker::endAbandonedCalls(DbLane lane)
{
    databaseCalls(lane).endGivenUp();
}

bool DbWorker::endAll(int waitMs)
{
    // Every lane's calls are ended on each pass (a thread may reach its
    // socket only now); the wait is shared.
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        bool none = true;
        for (const DbLane lane : lanes)
            none = databaseCalls(lane).endAll(0) && none;
        if (none)
            return true;
        if (clock.elapsed() >= waitMs)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace hvi
