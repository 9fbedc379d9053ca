#include "dbworker.h"

#include "errors.h"

#include <QAtomicInt>
#include <QObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUuid>

#include <algorithm>

namespace hvi {

namespace {
QAtomicInt abandoned;

// The client layer's text, never the connection's options or password.
QString errorText(const QSqlError &error, const QString &what)
{
    QString text = error.text().trimmed();
    if (text.isEmpty())
        text = what;
    return text;
}
} // namespace

DbSession::DbSession(ConnectionSettings settings)
    : m_settings(std::move(settings)), m_name(QStringLiteral("hvi-%1").arg(QUuid::createUuid().toString(QUuid::Id128)))
{
}

DbSession::~DbSession()
{
    logoff();
    if (QSqlDatabase::contains(m_name))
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
        QString options = s.connectOptions;
        // The monitor only reads; an SQLite file is never created or written.
        if (s.driver == QLatin1String("QSQLITE") && !options.contains(QLatin1String("QSQLITE_OPEN_READONLY")))
            options = options.isEmpty() ? QStringLiteral("QSQLITE_OPEN_READONLY")
                                        : options + QStringLiteral(";QSQLITE_OPEN_READONLY");
        db.setConnectOptions(options);
        // Oracle NUMBER columns then arrive as numbers rather than texts.
        db.setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
    }
    QSqlDatabase db = QSqlDatabase::database(m_name, false);
    if (db.isOpen())
        return false;
    if (!db.isValid())
        throw DatabaseError(QStringLiteral("The database driver %1 is not available").arg(m_settings.driver));
    if (!db.open())
        throw DatabaseError(errorText(db.lastError(), QStringLiteral("Cannot connect to the database")));
    return true;
}

void DbSession::logoff()
{
    m_cursors.clear();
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
                throw DatabaseError(errorText(query.lastError(), QStringLiteral("Fetching a row failed")));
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
        throw DatabaseError(errorText(query->lastError(), QStringLiteral("The statement failed")));
    if (!query->isSelect())
        throw DatabaseError(QStringLiteral("%1: the statement returns no result").arg(objectName));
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
    : m_thread(new QThread), m_context(new QObject), m_session(std::make_shared<DbSession>(settings))
{
    m_thread->setObjectName(QStringLiteral("database"));
    m_context->moveToThread(m_thread);
    m_thread->start();
}

DbWorker::~DbWorker() = default;

Completion DbWorker::post(std::function<void(DbSession &)> work)
{
    Completion done;
    QMetaObject::invokeMethod(
        m_context,
        [session = m_session, work = std::move(work), done]() mutable {
            try {
                work(*session);
                done.finish();
            } catch (...) {
                done.finish(std::current_exception());
            }
        },
        Qt::QueuedConnection);
    return done;
}

void DbWorker::retire(bool isAbandoned, int waitMs)
{
    if (isAbandoned)
        abandoned.ref();
    QThread *thread = m_thread;
    QObject *context = m_context;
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
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    if (!isAbandoned && waitMs > 0)
        thread->wait(waitMs);
    delete this;
}

int DbWorker::abandonedCount()
{
    return abandoned.loadRelaxed();
}

} // namespace hvi
