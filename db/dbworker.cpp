#include "dbworker.h"

#include "errors.h"
#include "hungcall.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <algorithm>
#include <mutex>

namespace hvi {

namespace {
// Every worker's thread: the abandoned ones against their cap.
BoundedCalls &databaseCalls()
{
    // Never destroyed: at exit a thread may still hang in a call.
    static BoundedCalls *calls = new BoundedCalls("database", DbWorker::maxAbandoned);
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

void CallTarget::enter()
{
    const std::lock_guard lock(mutex);
    inCall = true;
}

void CallTarget::leave()
{
    const std::lock_guard lock(mutex);
    inCall = false;
}

bool CallTarget::endCall()
{
    const std::lock_guard lock(mutex);
    if (!inCall)
        return false;
    if (pgconn && shutdownPostgresSocket(pgconn))
        return true;
    return interruptBlockedSockets(threadOsId) > 0;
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
    if (!db.open())
        throw DatabaseError(
            errorText(db.lastError(), QCoreApplication::translate("hvi::Database", "Cannot connect to the database")));
    // libpq's connection, whose socket can be shut down to end a call that
    // hangs on it.
    if (m_target && m_settings.driver == QLatin1String("QPSQL") && db.driver()) {
        const QVariant handle = db.driver()->handle();
        if (handle.isValid() && qstrcmp(handle.typeName(), "PGconn*") == 0) {
            const std::lock_guard lock(m_target->mutex);
            m_target->pgconn = *static_cast<void *const *>(handle.constData());
        }
    }
    return true;
}

void DbSession::logoff()
{
    m_cursors.clear();
    if (m_target) {
        const std::lock_guard lock(m_target->mutex);
        m_target->pgconn = nullptr;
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
    if (!query->exec(sql))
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
    if (cursor.query)
        return read(*cursor.query, batchRows, cursor.form);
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

DbWorker::DbWorker(const ConnectionSettings &settings)
    : m_target(std::make_shared<CallTarget>()),
      m_thread(databaseCalls(), [target = m_target] { target->endCall(); })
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

int DbWorker::abandonedCount()
{
    return databaseCalls().givenUp();
}

bool DbWorker::atCap()
{
    return databaseCalls().atCap();
}

int DbWorker::threadCount()
{
    return databaseCalls().threads();
}

int DbWorker::threadObjectCount()
{
    return databaseCalls().threadStates();
}

void DbWorker::endAbandonedCalls()
{
    databaseCalls().endGivenUp();
}

bool DbWorker::endAll(int waitMs)
{
    return databaseCalls().endAll(waitMs);
}

} // namespace hvi
