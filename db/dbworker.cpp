#include "dbworker.h"

#include "errors.h"
#include "hungcall.h"
#include "quit.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUuid>

#include <algorithm>
#include <atomic>

namespace hvi {

namespace {
QAtomicInt abandoned;
std::atomic<int> threads{0};
std::atomic<int> threadObjects{0};

// Every worker's call target, for ending calls of workers given up on and
// at the end of the program.
std::mutex registryMutex;
struct Registered
{
    std::weak_ptr<CallTarget> target;
    bool abandoned = false;
};
QList<Registered> &registry()
{
    static QList<Registered> targets;
    return targets;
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

// Whether the thread has ended, and whether it was left running (a stray).
struct DbWorker::Life
{
    std::mutex mutex;
    bool ended = false;
    bool stray = false;

    // Counts the thread as a stray unless it has ended.
    void leave()
    {
        const std::lock_guard lock(mutex);
        if (!ended && !stray) {
            stray = true;
            StrayThreads::add();
        }
    }
    void end()
    {
        const std::lock_guard lock(mutex);
        ended = true;
        if (stray)
            StrayThreads::remove();
    }
};

DbWorker::DbWorker(const ConnectionSettings &settings)
    : m_thread(new QThread),
      m_context(new QObject),
      m_target(std::make_shared<CallTarget>()),
      m_life(std::make_shared<Life>())
{
    m_session = std::make_shared<DbSession>(settings, m_target);
    m_thread->setObjectName(QStringLiteral("database"));
    m_context->moveToThread(m_thread);
    ++threads;
    ++threadObjects;
    QObject::connect(m_thread, &QObject::destroyed, [] { --threadObjects; });
    // Connected before the thread starts, so that its end is never missed.
    QObject::connect(m_thread, &QThread::finished, m_thread, [life = m_life] {
        --threads;
        life->end();
    }, Qt::DirectConnection);
    QObject::connect(m_thread, &QThread::finished, m_thread, &QObject::deleteLater);
    {
        const std::lock_guard lock(registryMutex);
        registry().removeIf([](const Registered &r) { return r.target.expired(); });
        registry().append(Registered{m_target, false});
    }
    m_thread->start();
    QMetaObject::invokeMethod(
        m_context,
        [target = m_target] {
            const std::lock_guard lock(target->mutex);
            target->threadOsId = currentThreadOsId();
        },
        Qt::QueuedConnection);
}

DbWorker::~DbWorker() = default;

Completion DbWorker::post(std::function<void(DbSession &)> work)
{
    Completion done;
    QMetaObject::invokeMethod(
        m_context,
        [session = m_session, target = m_target, work = std::move(work), done]() mutable {
            {
                const std::lock_guard lock(target->mutex);
                target->inCall = true;
            }
            std::exception_ptr error;
            try {
                work(*session);
            } catch (...) {
                error = std::current_exception();
            }
            // Before the caller hears of it: a call that has returned is
            // never ended from outside.
            {
                const std::lock_guard lock(target->mutex);
                target->inCall = false;
            }
            done.finish(error);
        },
        Qt::QueuedConnection);
    return done;
}

bool DbWorker::endCall()
{
    return m_target->endCall();
}

void DbWorker::retire(bool isAbandoned, int waitMs)
{
    QThread *thread = m_thread;
    QObject *context = m_context;
    if (isAbandoned) {
        abandoned.ref();
        m_life->leave();
        const std::lock_guard lock(registryMutex);
        for (Registered &r : registry()) {
            if (r.target.lock() == m_target)
                r.abandoned = true;
        }
    }
    // The session, and with it the logon, ends on its own thread, after the
    // calls already queued (the hung one among them) have returned.
    QMetaObject::invokeMethod(
        context,
        [session = std::move(m_session), thread, context, isAbandoned]() mutable {
            session.reset();
            context->deleteLater();
            if (isAbandoned)
                abandoned.deref();
            thread->quit();
        },
        Qt::QueuedConnection);
    if (isAbandoned)
        m_target->endCall();
    else if (waitMs > 0 && !thread->wait(waitMs))
        m_life->leave();
    delete this;
}

int DbWorker::abandonedCount()
{
    return abandoned.loadRelaxed();
}

int DbWorker::threadCount()
{
    return threads.load();
}

int DbWorker::threadObjectCount()
{
    return threadObjects.load();
}

void DbWorker::endAbandonedCalls()
{
    QList<std::shared_ptr<CallTarget>> targets;
    {
        const std::lock_guard lock(registryMutex);
        for (const Registered &r : std::as_const(registry())) {
            if (r.abandoned) {
                if (std::shared_ptr<CallTarget> t = r.target.lock())
                    targets.append(std::move(t));
            }
        }
    }
    for (const std::shared_ptr<CallTarget> &t : std::as_const(targets))
        t->endCall();
}

bool DbWorker::endAll(int waitMs)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        QList<std::shared_ptr<CallTarget>> targets;
        {
            const std::lock_guard lock(registryMutex);
            for (const Registered &r : std::as_const(registry())) {
                if (std::shared_ptr<CallTarget> t = r.target.lock())
                    targets.append(std::move(t));
            }
        }
        // Again on every pass: a thread may reach its socket only now.
        for (const std::shared_ptr<CallTarget> &t : std::as_const(targets))
            t->endCall();
        if (threads.load() == 0)
            return true;
        if (clock.elapsed() >= waitMs)
            return false;
        QThread::msleep(10);
    }
}

} // namespace hvi
