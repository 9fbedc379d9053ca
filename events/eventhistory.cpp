#include "eventhistory.h"

#include "logging.h"
#include "quit.h"

#include <QAtomicInteger>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QQueue>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUrl>
#include <QWaitCondition>

#include <chrono>
#include <limits>
#include <variant>

namespace hvi {

namespace {

constexpr qint64 msPerDay = 24LL * 60 * 60 * 1000;
// Beyond this many unwritten events the writer is stuck; later ones are
// dropped rather than let the queue grow without bound.
constexpr int maxQueued = 10000;

const char *const schema[] = {
    "CREATE TABLE IF NOT EXISTS events ("
    " id INTEGER PRIMARY KEY,"
    " time_ms INTEGER NOT NULL," // milliseconds since the epoch, UTC
    " monitor TEXT NOT NULL,"
    " kind TEXT NOT NULL,"
    " value TEXT NOT NULL DEFAULT '',"
    " limit_value TEXT NOT NULL DEFAULT '',"
    " sound TEXT NOT NULL DEFAULT '',"
    " detail TEXT NOT NULL DEFAULT ''," // words, as versions before detail_code wrote them
    " detail_code TEXT NOT NULL DEFAULT ''," // eventDetailName()
    " detail_args TEXT NOT NULL DEFAULT '')", // a JSON array of texts
    "CREATE INDEX IF NOT EXISTS events_by_time ON events (time_ms)",
};

// Columns added since the first version; a file it wrote gets them on open.
const char *const addedColumns[] = {"detail_code", "detail_args"};

struct PruneRequest
{
};
using WriterJob = std::variant<HistoryEvent, PruneRequest>;

// Qt SQL binds a null text as NULL; the columns hold empty texts instead.
QString text(const QString &value)
{
    return value.isNull() ? QStringLiteral("") : value;
}

QString argsText(const QStringList &args)
{
    if (args.isEmpty())
        return QStringLiteral("");
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(args)).toJson(QJsonDocument::Compact));
}

QStringList argsFromText(const QString &text)
{
    QStringList args;
    for (const QJsonValue &v : QJsonDocument::fromJson(text.toUtf8()).array())
        args.append(v.toString());
    return args;
}

bool hasColumn(const QSqlDatabase &db, const char *column)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA table_info(events)")))
        return false;
    while (q.next()) {
        if (q.value(1).toString() == QLatin1String(column))
            return true;
    }
    return false;
}

// The error of a history file in plain words.
QString readError(const QString &path, const QSqlError &error)
{
    const QString native = error.nativeErrorCode();
    const QString text = error.text();
    if (native == QLatin1String("26") || text.contains(QLatin1String("not a database")))
        return QCoreApplication::translate("hvi::EventHistory",
                                           "The event history '%1' is not a database (it is damaged, or another "
                                           "file took its place); the monitor sets it aside and starts a new one "
                                           "when it next starts")
            .arg(path);
    if (text.contains(QLatin1String("no such table")))
        return QCoreApplication::translate("hvi::EventHistory",
                                           "The event history '%1' is a database, but it holds no event history")
            .arg(path);
    return QCoreApplication::translate("hvi::EventHistory", "The event history '%1' cannot be read: %2")
        .arg(path, text);
}

} // namespace

bool readHistory(const HistoryQuery &query, QList<HistoryEvent> *events, QString *error)
{
    events->clear();
    const QFileInfo info(query.path);
    if (!info.exists())
        return true;
    if (info.isDir()) {
        *error = QCoreApplication::translate("hvi::EventHistory", "The event history '%1' is a folder, not a history file").arg(query.path);
        return false;
    }
    if (!info.isReadable()) {
        *error = QCoreApplication::translate("hvi::EventHistory", "The event history '%1' cannot be read: permission denied").arg(query.path);
        return false;
    }

    static QAtomicInteger<int> readers;
    const QString name = QStringLiteral("hvi-history-reader-%1").arg(readers.fetchAndAddRelaxed(1));
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        // Reading a WAL file needs its shared-memory file beside it, which a
        // reader cannot create in a folder it may not write to. Nothing can be
        // writing there then (no writer could create its log either), so the
        // file is read as it stands.
        const QString folder = info.absolutePath();
        const bool asItStands = !QFileInfo(folder).isWritable() && !QFileInfo::exists(query.path + QStringLiteral("-wal"));
        if (asItStands) {
            QUrl uri = QUrl::fromLocalFile(info.absoluteFilePath());
            uri.setQuery(QStringLiteral("mode=ro&immutable=1"));
            db.setDatabaseName(uri.toString(QUrl::FullyEncoded));
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI"));
        } else {
            db.setDatabaseName(query.path);
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        }
        if (!db.open()) {
            *error = QCoreApplication::translate("hvi::EventHistory",
                                                 "The event history '%1' cannot be opened: %2")
                         .arg(query.path, db.lastError().text());
        } else {
            // A file of the first version, never opened by a later one, has
            // no detail codes.
            const bool codes = hasColumn(db, "detail_code");
            QString sql = QStringLiteral("SELECT time_ms, monitor, kind, value, limit_value, sound, detail, %1 "
                                         "FROM events WHERE time_ms >= ?")
                              .arg(codes ? QStringLiteral("detail_code, detail_args") : QStringLiteral("'', ''"));
            if (query.monitor)
                sql += QStringLiteral(" AND monitor = ?");
            sql += QStringLiteral(" ORDER BY time_ms DESC, id DESC");
            if (query.limit > 0)
                sql += QStringLiteral(" LIMIT %1").arg(query.limit);
            QSqlQuery q(db);
            q.setForwardOnly(true);
            // A statement that cannot be prepared says why here; executing it
            // anyway would only say that its values do not fit.
            if (!q.prepare(sql)) {
                *error = readError(query.path, q.lastError());
            } else {
                q.addBindValue(query.since.isValid() ? query.since.toMSecsSinceEpoch()
                                                     : std::numeric_limits<qint64>::min());
                if (query.monitor)
                    q.addBindValue(monitorName(*query.monitor));
                if (!q.exec()) {
                    *error = readError(query.path, q.lastError());
                } else {
                    ok = true;
                    while (q.next()) {
                        const auto monitor = monitorFromName(q.value(1).toString());
                        const auto kind = eventKindFromName(q.value(2).toString());
                        const auto detail = eventDetailFromName(q.value(7).toString());
                        if (!monitor || !kind || !detail)
                            continue; // written by a later version of the program
                        HistoryEvent e;
                        e.time = QDateTime::fromMSecsSinceEpoch(q.value(0).toLongLong());
                        e.monitor = *monitor;
                        e.kind = *kind;
                        e.value = q.value(3).toString();
                        e.limit = q.value(4).toString();
                        e.sound = q.value(5).toString();
                        e.detail = q.value(6).toString();
                        e.detailCode = *detail;
                        e.detailArgs = argsFromText(q.value(8).toString());
                        events->append(e);
                    }
                }
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

// The writer thread. Everything it shares with callers is behind m_mutex,
// which is never held while the disk is touched.
class EventHistory::Writer : public QThread
{
public:
    Writer(EventHistory *owner, QString path, int retentionDays)
        : m_path(std::move(path)), m_retentionDays(retentionDays), m_owner(owner)
    {
        setObjectName(QStringLiteral("hvi-history-writer"));
        // The first job opens the file and applies the retention.
        m_queue.enqueue(PruneRequest{});
        m_pending = 1;
    }

    // Only once the thread has ended (stop() returned true).
    ~Writer() override = default;

    // Asks the thread to write what is queued and end; true when it ended
    // within waitMs. One that did not is left running: it no longer speaks
    // to its owner, and counts as a stray until it ends.
    bool stop(int waitMs)
    {
        {
            QMutexLocker lock(&m_mutex);
            m_stop = true;
            m_wake.wakeAll();
        }
        if (wait(QDeadlineTimer(waitMs)))
            return true;
        {
            QMutexLocker lock(&m_ownerMutex);
            m_owner = nullptr;
        }
        // Nobody holds it any more: it goes once its thread has ended.
        connect(this, &QThread::finished, this, &QObject::deleteLater);
        if (isFinished())
            deleteLater();
        QMutexLocker lock(&m_mutex);
        if (!m_ended) {
            m_stray = true;
            StrayThreads::add();
        }
        return false;
    }

    void push(WriterJob job) noexcept
    {
        QMutexLocker lock(&m_mutex);
        if (m_stop)
            return;
        if (m_queue.size() >= maxQueued) {
            lock.unlock();
            report(QCoreApplication::translate("hvi::EventHistory",
                                               "the writer is stuck; events are being dropped"));
            return;
        }
        m_queue.enqueue(std::move(job));
        ++m_pending;
        m_wake.wakeOne();
    }

    bool waitForIdle(int timeoutMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        QMutexLocker lock(&m_mutex);
        while (m_pending > 0) {
            if (!m_idle.wait(&m_mutex, deadline))
                return m_pending == 0;
        }
        return true;
    }

    bool failed() const { return m_reported.loadRelaxed() != 0; }

    const QString m_path;
    const int m_retentionDays;

protected:
    void run() override
    {
        const QString name = QStringLiteral("hvi-history-writer-%1").arg(quintptr(this), 0, 16);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(m_path);
            QDeadlineTimer nextPrune{std::chrono::milliseconds(msPerDay)};
            for (;;) {
                WriterJob job;
                {
                    QMutexLocker lock(&m_mutex);
                    while (m_queue.isEmpty() && !m_stop) {
                        if (!m_wake.wait(&m_mutex, nextPrune)) {
                            m_queue.enqueue(PruneRequest{});
                            ++m_pending;
                        }
                    }
                    if (m_queue.isEmpty())
                        break; // stopping, and everything is written
                    job = m_queue.dequeue();
                }
                if (auto *event = std::get_if<HistoryEvent>(&job)) {
                    qCInfo(lcEvents).noquote() << eventLogLine(*event);
                    write(db, *event);
                } else {
                    prune(db);
                    nextPrune.setRemainingTime(std::chrono::milliseconds(msPerDay));
                }
                QMutexLocker lock(&m_mutex);
                if (--m_pending == 0)
                    m_idle.wakeAll();
            }
            db.close();
        }
        // A writer left running at the end of the program finds Qt SQL's
        // registry gone with the application.
        if (QCoreApplication::instance())
            QSqlDatabase::removeDatabase(name);
        QMutexLocker lock(&m_mutex);
        m_ended = true;
        if (m_stray)
            StrayThreads::remove();
    }

private:
    bool openFile(QSqlDatabase &db)
    {
        if (db.isOpen())
            return true;
        const QString folder = QFileInfo(m_path).absolutePath();
        if (!QDir().mkpath(folder)) {
            report(QCoreApplication::translate("hvi::EventHistory", "its folder '%1' cannot be created")
                       .arg(folder));
            return false;
        }
        QString error;
        if (prepareFile(db, &error))
            return true;
        // Something that is no history stands in its place: it is kept, under
        // another name, and a new history is started.
        if (!m_setAside && (QFileInfo(m_path).isDir() || notADatabase(error)) && setAside(error)
            && prepareFile(db, &error))
            return true;
        report(error);
        return false;
    }

    // Opens the file and makes it a history (WAL, the table); false with
    // the database's message in *error.
    static bool prepareFile(QSqlDatabase &db, QString *error)
    {
        if (!db.open()) {
            *error = db.lastError().text();
            return false;
        }
        QSqlQuery q(db);
        // WAL with a full sync at every commit: a committed event survives a
        // power cut, and readers (the history window, --history) never wait.
        bool ok = q.exec(QStringLiteral("PRAGMA journal_mode=WAL")) && q.exec(QStringLiteral("PRAGMA synchronous=FULL"));
        for (const char *statement : schema) {
            if (ok)
                ok = q.exec(QLatin1String(statement));
        }
        // Files of the version before detail codes get their columns.
        for (const char *column : addedColumns) {
            if (ok && !hasColumn(db, column))
                ok = q.exec(QStringLiteral("ALTER TABLE events ADD COLUMN %1 TEXT NOT NULL DEFAULT ''")
                                .arg(QLatin1String(column)));
        }
        if (!ok) {
            *error = q.lastError().nativeErrorCode() == QLatin1String("26") ? QStringLiteral("file is not a database")
                                                                             : q.lastError().text();
            db.close();
        }
        return ok;
    }

    static bool notADatabase(const QString &error)
    {
        return error.contains(QLatin1String("not a database"));
    }

    // Renames the file (and its log files) to "<name>.damaged-<time>".
    bool setAside(const QString &why)
    {
        m_setAside = true;
        const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        QString aside = m_path + QStringLiteral(".damaged-") + stamp;
        for (int i = 2; QFileInfo::exists(aside); ++i)
            aside = m_path + QStringLiteral(".damaged-%1-%2").arg(stamp).arg(i);
        if (!QFile::rename(m_path, aside) && !QDir().rename(m_path, aside))
            return false;
        // A log left beside the old file must not be applied to the new one.
        for (const char *suffix : {"-wal", "-shm", "-journal"}) {
            const QString log = m_path + QLatin1String(suffix);
            if (QFileInfo::exists(log))
                QFile::rename(log, aside + QLatin1String(suffix));
        }
        qCWarning(lcEvents).noquote()
            << QCoreApplication::translate("hvi::EventHistory",
                                           "The event history '%1' was not a history (%2); it was set aside as "
                                           "'%3' and a new one was started")
                   .arg(m_path,
                        QFileInfo(aside).isDir() ? QCoreApplication::translate("hvi::EventHistory", "a folder") : why,
                        aside);
        return true;
    }

    void write(QSqlDatabase &db, const HistoryEvent &event)
    {
        // A folder that was read-only may have been mended: try again.
        if (!openFile(db))
            return;
        QSqlQuery q(db);
        q.prepare(QStringLiteral("INSERT INTO events (time_ms, monitor, kind, value, limit_value, sound, detail, "
                                 "detail_code, detail_args) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        q.addBindValue(event.time.toMSecsSinceEpoch());
        q.addBindValue(monitorName(event.monitor));
        q.addBindValue(eventKindName(event.kind));
        q.addBindValue(text(event.value));
        q.addBindValue(text(event.limit));
        q.addBindValue(text(event.sound));
        q.addBindValue(text(event.detail));
        q.addBindValue(text(eventDetailName(event.detailCode)));
        q.addBindValue(argsText(event.detailArgs));
        // Autocommit: the insert is its own transaction.
        if (!q.exec()) {
            report(q.lastError().text());
            return;
        }
        QMutexLocker lock(&m_ownerMutex);
        if (m_owner)
            Q_EMIT m_owner->eventWritten(q.lastInsertId().toLongLong(), event);
    }

    void prune(QSqlDatabase &db)
    {
        if (!openFile(db))
            return;
        QSqlQuery q(db);
        q.prepare(QStringLiteral("DELETE FROM events WHERE time_ms < ?"));
        q.addBindValue(QDateTime::currentMSecsSinceEpoch() - qint64(m_retentionDays) * msPerDay);
        if (!q.exec())
            report(q.lastError().text());
    }

    void report(const QString &reason)
    {
        if (!m_reported.testAndSetRelaxed(0, 1))
            return;
        qCWarning(lcEvents).noquote() << QCoreApplication::translate("hvi::EventHistory",
                                                                     "The event history '%1' cannot be written "
                                                                     "(%2); the monitors go on, and events are "
                                                                     "only logged")
                                             .arg(m_path, reason);
        // Emitted in the owner's thread, so that whoever connects right after
        // the construction hears it too.
        QMutexLocker lock(&m_ownerMutex);
        if (EventHistory *owner = m_owner)
            QMetaObject::invokeMethod(
                owner, [owner, reason] { Q_EMIT owner->unavailable(reason); }, Qt::QueuedConnection);
    }

    QMutex m_mutex;
    QWaitCondition m_wake;
    QWaitCondition m_idle;
    QQueue<WriterJob> m_queue;
    int m_pending = 0;
    bool m_stop = false;
    bool m_ended = false;
    bool m_stray = false;
    bool m_setAside = false; // once per run
    QAtomicInteger<int> m_reported = 0;
    QMutex m_ownerMutex;
    EventHistory *m_owner;
};

EventHistory::EventHistory(const QString &path, int retentionDays, QObject *parent)
    : QObject(parent),
      m_path(path),
      m_retentionDays(retentionDays),
      m_writer(std::make_unique<Writer>(this, path, retentionDays))
{
    qRegisterMetaType<hvi::HistoryEvent>();
    m_writer->start();
}

EventHistory::~EventHistory()
{
    finish(finishMs);
}

bool EventHistory::finish(int waitMs)
{
    if (!m_writer)
        return true;
    if (m_writer->stop(waitMs)) {
        m_writer.reset();
        return true;
    }
    // Left to end by itself; it no longer refers to this object.
    (void)m_writer.release();
    return false;
}

QString EventHistory::path() const
{
    return m_path;
}

int EventHistory::retentionDays() const
{
    return m_retentionDays;
}

void EventHistory::append(const HistoryEvent &event) noexcept
{
    if (m_writer)
        m_writer->push(event);
}

void EventHistory::pruneNow() noexcept
{
    if (m_writer)
        m_writer->push(PruneRequest{});
}

bool EventHistory::waitForIdle(int timeoutMs)
{
    return !m_writer || m_writer->waitForIdle(timeoutMs);
}

bool EventHistory::hasFailed() const
{
    return m_writer && m_writer->failed();
}

} // namespace hvi
