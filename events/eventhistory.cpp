#include "eventhistory.h"

#include "alarmepisode.h"
#include "deskclock.h"
#include "logging.h"
#include "processmark.h"
#include "quit.h"

#include <QAtomicInteger>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QQueue>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSet>
#include <QSqlQuery>
#include <QThread>
#include <QUrl>
#include <QWaitCondition>

#include <algorithm>
#include <chrono>
#include <limits>
#include <variant>

namespace hvi {

namespace {

constexpr qint64 msPerDay = 24LL * 60 * 60 * 1000;
// Beyond this many unwritten events the writer is stuck; later ones are
// dropped rather than let the queue grow without bound.
constexpr int maxQueued = 10000;
// Events written in one transaction at most: the window's reader of the
// file never waits long for the writer's lock.
constexpr qsizetype maxBatch = 500;
// A file that cannot be written is tried again this often.
constexpr int retryMs = 1000;
// How often the file is looked at, so that one deleted or replaced while the
// monitor runs is noticed even when no event comes.
constexpr int identityCheckMs = 2000;
// A batch of a retention pass takes about this long; the queued events are
// written between batches.
constexpr qint64 pruneBatchMs = 50;
// The write-ahead log is cut back to this size whenever it is emptied.
constexpr qint64 walLimitBytes = 16LL * 1024 * 1024;
// How often a writer notes in the file that its process still runs: the
// last sign of life of a process that ends without a word.
constexpr int heartbeatMs = 10000;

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
    // The counts over time (countsamples.h), under the same retention; a
    // file of an earlier version gets the table on open.
    "CREATE TABLE IF NOT EXISTS counts ("
    " id INTEGER PRIMARY KEY,"
    " time_ms INTEGER NOT NULL," // milliseconds since the epoch, UTC
    " quantity TEXT NOT NULL,"   // countQuantityName()
    " value INTEGER NOT NULL)",
    "CREATE INDEX IF NOT EXISTS counts_by_quantity_time ON counts (quantity, time_ms)",
    // The processes that write the history (processmark.h), each with its
    // last sign of life on both clocks; a row goes once its process has gone
    // and what it left open is closed.
    "CREATE TABLE IF NOT EXISTS writers ("
    " id INTEGER PRIMARY KEY,"
    " pid INTEGER NOT NULL,"
    " host TEXT NOT NULL DEFAULT '',"
    " boot TEXT NOT NULL DEFAULT '',"
    " started TEXT NOT NULL DEFAULT '',"
    " seen_ms INTEGER NOT NULL,"      // the wall clock, milliseconds since the epoch
    " seen_mono_ms INTEGER NOT NULL," // the monotonic clock (deskclock.h)
    " seen_id INTEGER NOT NULL DEFAULT 0," // the newest event then: those after it came later
    " first_id INTEGER NOT NULL DEFAULT 0)", // the newest event when it began: its rows come after
    // Messages for the group chat not delivered when the desk closed, until
    // the next start takes them.
    "CREATE TABLE IF NOT EXISTS unsent_messages ("
    " id INTEGER PRIMARY KEY,"
    " queued_ms INTEGER NOT NULL," // milliseconds since the epoch, UTC
    " target INTEGER NOT NULL,"    // the target's number in the settings
    " kind TEXT NOT NULL,"
    " body BLOB NOT NULL)",
};

// Columns added since the first version; a file it wrote gets them on open.
const char *const addedColumns[] = {"detail_code", "detail_args"};

struct PruneRequest
{
};
using WriterJob = std::variant<HistoryEvent, PruneRequest, CountSample, QList<UnsentMessage>>;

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

// The steps back in time among the events stored from firstId on, in the
// order they were stored; a few at most. A second or less is a clock's
// ordinary correction.
QList<ClockStep> clockSteps(const QSqlDatabase &db, qint64 firstId)
{
    constexpr qint64 toleranceMs = 1000;
    constexpr int maxSteps = 20;
    QList<ClockStep> steps;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(QStringLiteral("SELECT time_ms FROM events WHERE id >= ? ORDER BY id")))
        return steps;
    q.addBindValue(firstId);
    if (!q.exec())
        return steps;
    std::optional<qint64> previous;
    while (q.next() && steps.size() < maxSteps) {
        const qint64 time = q.value(0).toLongLong();
        if (previous && time < *previous - toleranceMs)
            steps.append({QDateTime::fromMSecsSinceEpoch(*previous), QDateTime::fromMSecsSinceEpoch(time)});
        previous = time;
    }
    return steps;
}

} // namespace

bool readHistory(const HistoryQuery &query, QList<HistoryEvent> *events, QString *error)
{
    return readHistory(query, events, error, nullptr);
}

bool readHistory(const HistoryQuery &query, QList<HistoryEvent> *events, QString *error, QList<ClockStep> *backwards)
{
    events->clear();
    if (backwards)
        backwards->clear();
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
            QString sql = QStringLiteral("SELECT time_ms, monitor, kind, value, limit_value, sound, detail, %1, id "
                                         "FROM events WHERE time_ms >= ?")
                              .arg(codes ? QStringLiteral("detail_code, detail_args") : QStringLiteral("'', ''"));
            if (query.monitor)
                sql += QStringLiteral(" AND monitor = ?");
            // The episodes' rows sum up the events; each is read on its own.
            sql += QStringLiteral(" AND kind %1 IN ('%2', '%3')")
                       .arg(query.rows == HistoryQuery::Rows::Episodes ? QString() : QStringLiteral("NOT"),
                            eventKindName(EventKind::EpisodeStart), eventKindName(EventKind::EpisodeEnd));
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
                    qint64 firstId = -1;
                    while (q.next()) {
                        const qint64 id = q.value(9).toLongLong();
                        firstId = firstId < 0 ? id : std::min(firstId, id);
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
                    if (backwards && firstId >= 0)
                        *backwards = clockSteps(db, firstId);
                }
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

bool takeUnsentMessages(const QString &path, QList<UnsentMessage> *messages, QString *error)
{
    messages->clear();
    const QFileInfo info(path);
    if (!info.exists())
        return true;
    static QAtomicInteger<int> takers;
    const QString name = QStringLiteral("hvi-history-unsent-%1").arg(takers.fetchAndAddRelaxed(1));
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        // A start does not wait long for a file another program holds.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=500"));
        QSqlQuery q(db);
        if (!db.open()) {
            *error = db.lastError().text();
        } else if (!q.exec(QStringLiteral(
                       "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'unsent_messages'"))
                   || !q.next()) {
            *error = readError(path, q.lastError());
        } else if (q.value(0).toInt() == 0) {
            ok = true; // a history of a version that kept none
        } else if (!db.transaction()) {
            *error = readError(path, db.lastError());
        } else {
            q.setForwardOnly(true);
            if (q.exec(QStringLiteral("SELECT queued_ms, target, kind, body FROM unsent_messages ORDER BY id"))) {
                while (q.next())
                    messages->append({q.value(1).toInt(), q.value(2).toString(), q.value(3).toByteArray(),
                                      QDateTime::fromMSecsSinceEpoch(q.value(0).toLongLong())});
                q.finish();
                ok = q.exec(QStringLiteral("DELETE FROM unsent_messages")) && db.commit();
            }
            if (!ok) {
                *error = readError(path, q.lastError());
                db.rollback();
                messages->clear();
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

// The writer thread. Everything it shares with callers is behind m_mutex,
// which is never held while the disk is touched; the rest is its own.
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
            if (!m_stuckReported.testAndSetRelaxed(0, 1))
                return;
            qCWarning(lcEvents).noquote() << QCoreApplication::translate(
                                                 "hvi::EventHistory",
                                                 "The event history '%1' is not being written (its writer is "
                                                 "stuck); further events are only logged")
                                                 .arg(m_path);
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

    bool failed() const { return m_failing.loadRelaxed() != 0; }
    int held() const { return m_heldCount.loadRelaxed(); }
    int dropped() const { return m_droppedCount.loadRelaxed(); }

    const QString m_path;
    const int m_retentionDays;

protected:
    void run() override
    {
        const QString name = QStringLiteral("hvi-history-writer-%1").arg(quintptr(this), 0, 16);
        m_sinceStart.start();
        m_startWallMs = QDateTime::currentMSecsSinceEpoch();
        {
            m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            m_db.setDatabaseName(m_path);
            QDeadlineTimer nextPrune{std::chrono::milliseconds(msPerDay)};
            for (;;) {
                std::optional<WriterJob> job;
                QList<HistoryEvent> batch;
                {
                    QMutexLocker lock(&m_mutex);
                    while (m_queue.isEmpty() && !m_stop) {
                        const qint64 untilDue = std::min(nextPrune.remainingTime(), untilHousekeeping());
                        if (untilDue <= 0)
                            break;
                        m_wake.wait(&m_mutex, QDeadlineTimer(untilDue));
                    }
                    if (m_queue.isEmpty() && m_stop)
                        break; // stopping, and everything is written
                    if (!m_queue.isEmpty())
                        job = m_queue.dequeue();
                    // The events queued behind it go into the same
                    // transaction: a burst, or what is left when the desk
                    // closes, costs one sync of the file instead of one each.
                    if (job && std::holds_alternative<HistoryEvent>(*job)) {
                        batch.append(std::get<HistoryEvent>(std::move(*job)));
                        while (batch.size() < maxBatch && !m_queue.isEmpty()
                               && std::holds_alternative<HistoryEvent>(m_queue.head()))
                            batch.append(std::get<HistoryEvent>(m_queue.dequeue()));
                    }
                }
                if (!job) {
                    // Nothing queued: the file's own upkeep, one step.
                    if (nextPrune.hasExpired()) {
                        {
                            QMutexLocker lock(&m_mutex);
                            ++m_pending;
                        }
                        if (!startPass())
                            done();
                        nextPrune.setRemainingTime(std::chrono::milliseconds(msPerDay));
                    } else {
                        housekeeping();
                    }
                    continue;
                }
                if (!batch.isEmpty()) {
                    if (batch.size() == 1)
                        writeEvent(batch.first());
                    else
                        writeEvents(batch);
                    for (qsizetype i = 0; i < batch.size(); ++i)
                        done();
                } else if (auto *sample = std::get_if<CountSample>(&*job)) {
                    writeCount(*sample);
                    done();
                } else if (auto *unsent = std::get_if<QList<UnsentMessage>>(&*job)) {
                    writeUnsent(*unsent);
                    done();
                } else {
                    // Counted as pending until the pass has ended.
                    if (!startPass())
                        done();
                    nextPrune.setRemainingTime(std::chrono::milliseconds(msPerDay));
                }
            }
            // A pass under way is left for the next start; what waits in
            // memory gets one more try.
            if (m_pass)
                endPass(false);
            if (!m_held.isEmpty() && openFile())
                (void)writeHeld();
            if (m_writerId >= 0 && m_db.isOpen())
                heartbeat();
            m_db.close();
            m_db = QSqlDatabase();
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
    // A retention pass under way: the events before cutoff go, a batch at a
    // time.
    struct Pass
    {
        qint64 cutoffMs = 0;
        int batchRows = 1000;
        qint64 removed = 0; // events
        // The events first, then the count samples.
        bool counts = false;
    };

    void done()
    {
        QMutexLocker lock(&m_mutex);
        if (--m_pending == 0)
            m_idle.wakeAll();
    }

    // Until the next step of upkeep is due, in milliseconds: a batch of a
    // pass at once; a retry of the events that wait; a look at the file.
    qint64 untilHousekeeping() const
    {
        if (m_pass)
            return 0;
        qint64 due = std::numeric_limits<qint64>::max();
        if (!m_held.isEmpty())
            due = std::min(due, m_retry.remainingTime());
        if (m_identity)
            due = std::min(due, m_identityCheck.remainingTime());
        if (m_writerId >= 0)
            due = std::min(due, m_heartbeat.remainingTime());
        return due;
    }

    void housekeeping()
    {
        if (m_identity && m_identityCheck.hasExpired()) {
            m_identityCheck.setRemainingTime(identityCheckMs);
            // A new file at once, so that --history finds one.
            if (!stillOurFile())
                (void)openFile();
        }
        if (!m_held.isEmpty() && m_retry.hasExpired()) {
            m_retry.setRemainingTime(retryMs);
            if (openFile())
                (void)writeHeld();
        }
        if (m_writerId >= 0 && m_heartbeat.hasExpired())
            heartbeat();
        if (m_pass)
            pruneBatch();
    }

    // Notes in the file that this process still runs.
    void heartbeat()
    {
        m_heartbeat.setRemainingTime(heartbeatMs);
        QSqlQuery q(m_db);
        q.prepare(QStringLiteral("UPDATE writers SET seen_ms = ?, seen_mono_ms = ?, "
                                 "seen_id = (SELECT coalesce(max(id), 0) FROM events) WHERE id = ?"));
        q.addBindValue(QDateTime::currentMSecsSinceEpoch());
        q.addBindValue(DeskClock::system().monotonicMs());
        q.addBindValue(m_writerId);
        (void)q.exec();
    }

    // Notes this process among the history's writers. A file that notes
    // none was written by earlier versions only (or is new): what they left
    // under way is looked for in the whole file, once.
    void registerWriter()
    {
        m_writerId = -1;
        const ProcessMark me = thisProcess();
        QSqlQuery q(m_db);
        m_earlierVersions = q.exec(QStringLiteral("SELECT count(*) FROM writers")) && q.next() && q.value(0).toLongLong() == 0;
        q.prepare(QStringLiteral("INSERT INTO writers (pid, host, boot, started, seen_ms, seen_mono_ms, seen_id, "
                                 "first_id) VALUES (?, ?, ?, ?, ?, ?, (SELECT coalesce(max(id), 0) FROM events), "
                                 "(SELECT coalesce(max(id), 0) FROM events))"));
        q.addBindValue(me.pid);
        q.addBindValue(text(me.host));
        q.addBindValue(text(me.boot));
        q.addBindValue(text(me.started));
        q.addBindValue(QDateTime::currentMSecsSinceEpoch());
        q.addBindValue(DeskClock::system().monotonicMs());
        if (q.exec())
            m_writerId = q.lastInsertId().toLongLong();
        m_heartbeat.setRemainingTime(heartbeatMs);
    }

    // The episodes that processes now gone left under way are ended, each
    // at the last sign of life of its process, with the alarms it sounded
    // meanwhile; the rows of those processes go. One transaction: two
    // desks starting together do not end one episode twice.
    void closeAbandoned()
    {
        // Not noted: the file cannot be written now.
        if (m_writerId < 0)
            return;
        QSqlQuery begin(m_db);
        if (!begin.exec(QStringLiteral("BEGIN IMMEDIATE")))
            return;
        QList<AlarmEpisode> closed;
        const bool ok = endAbandoned(&closed);
        QSqlQuery end(m_db);
        if (!ok || !end.exec(QStringLiteral("COMMIT"))) {
            (void)end.exec(QStringLiteral("ROLLBACK"));
            return;
        }
        // Their lines, as every event has one.
        for (const AlarmEpisode &episode : std::as_const(closed))
            qCInfo(lcEvents).noquote() << eventLogLine(episodeEvent(episode, true));
        if (closed.isEmpty())
            return;
        QMutexLocker lock(&m_ownerMutex);
        if (EventHistory *owner = m_owner)
            QMetaObject::invokeMethod(
                owner, [owner, closed] { Q_EMIT owner->abandonedEpisodesClosed(closed); }, Qt::QueuedConnection);
    }

    struct Gone
    {
        qint64 seenMs = 0;
        qint64 seenMonoMs = 0;
        qint64 seenId = 0;
    };

    bool endAbandoned(QList<AlarmEpisode> *closed)
    {
        QSqlQuery q(m_db);
        q.setForwardOnly(true);
        QHash<qint64, Gone> gone;
        QSet<qint64> known;
        if (!q.exec(QStringLiteral("SELECT id, pid, host, boot, started, seen_ms, seen_mono_ms, seen_id, first_id "
                                   "FROM writers")))
            return false;
        // Only the rows since the first of the gone processes began can be
        // theirs; none to look at while every writer still runs.
        std::optional<qint64> from = m_earlierVersions ? std::optional<qint64>(0) : std::nullopt;
        while (q.next()) {
            const qint64 id = q.value(0).toLongLong();
            known.insert(id);
            if (id == m_writerId)
                continue;
            const ProcessMark mark{q.value(1).toLongLong(), q.value(2).toString(), q.value(3).toString(),
                                   q.value(4).toString()};
            if (!processRunning(mark)) {
                gone.insert(id, Gone{q.value(5).toLongLong(), q.value(6).toLongLong(), q.value(7).toLongLong()});
                from = std::min(from.value_or(std::numeric_limits<qint64>::max()), q.value(8).toLongLong());
            }
        }
        if (!from)
            return true;
        // Each episode's rows, oldest first: which are still under way.
        struct Open
        {
            qint64 firstId = 0;
            HistoryEvent newest; // the newest row tells the most
            StartRowMarks marks;
        };
        QHash<QString, Open> open;
        QList<QString> order;
        q.prepare(QStringLiteral("SELECT id, time_ms, monitor, kind, value, limit_value, sound, detail_code, "
                                 "detail_args FROM events WHERE id > ? AND kind IN ('%1', '%2') ORDER BY id")
                      .arg(eventKindName(EventKind::EpisodeStart), eventKindName(EventKind::EpisodeEnd)));
        q.addBindValue(*from);
        if (!q.exec())
            return false;
        while (q.next()) {
            const auto monitor = monitorFromName(q.value(2).toString());
            const auto kind = eventKindFromName(q.value(3).toString());
            const auto detail = eventDetailFromName(q.value(7).toString());
            if (!monitor || !kind || !detail)
                continue;
            HistoryEvent e;
            e.time = QDateTime::fromMSecsSinceEpoch(q.value(1).toLongLong());
            e.monitor = *monitor;
            e.kind = *kind;
            e.value = q.value(4).toString();
            e.limit = q.value(5).toString();
            e.sound = q.value(6).toString();
            e.detailCode = *detail;
            e.detailArgs = argsFromText(q.value(8).toString());
            const auto episode = episodeOf(e);
            if (!episode)
                continue;
            const QString key = monitorName(episode->monitor) + QLatin1Char('/') + episodeKindName(episode->kind)
                                + QLatin1Char('/') + QString::number(episode->start.toMSecsSinceEpoch());
            if (e.kind == EventKind::EpisodeEnd) {
                open.remove(key);
                continue;
            }
            const StartRowMarks marks = startRowMarks(e);
            auto found = open.find(key);
            if (found == open.end()) {
                found = open.insert(key, Open{q.value(0).toLongLong(), e, marks});
                order.append(key);
            } else {
                found->newest = e;
                found->marks.told = found->marks.told || marks.told;
                if (marks.monotonicMs)
                    found->marks.monotonicMs = marks.monotonicMs;
                if (marks.writer && !found->marks.writer)
                    found->marks.writer = marks.writer;
            }
        }
        for (const QString &key : std::as_const(order)) {
            const auto found = open.constFind(key);
            if (found == open.constEnd())
                continue;
            // A row of an earlier version names no process: none of those
            // runs beside this one. A writer whose row has gone has gone.
            std::optional<Gone> writer;
            if (found->marks.writer) {
                if (gone.contains(*found->marks.writer))
                    writer = gone.value(*found->marks.writer);
                else if (known.contains(*found->marks.writer))
                    continue; // its process still runs
            }
            AlarmEpisode episode = *episodeOf(found->newest);
            if (!endAt(found->firstId, writer, found->marks, &episode))
                return false;
            qint64 id = 0;
            QString error;
            if (!insert(episodeEvent(episode, true), &id, &error))
                return false;
            // Told as over where its start was told: a breach at once, a
            // blind monitor once noticed.
            if (found->marks.told || episode.kind == EpisodeKind::Breach)
                closed->append(episode);
            else
                qCInfo(lcEvents).noquote() << eventLogLine(episodeEvent(episode, true));
        }
        for (auto it = gone.cbegin(); it != gone.cend(); ++it) {
            QSqlQuery remove(m_db);
            remove.prepare(QStringLiteral("DELETE FROM writers WHERE id = ?"));
            remove.addBindValue(it.key());
            if (!remove.exec())
                return false;
        }
        return true;
    }

    // Ends an episode that a gone process left under way at the last sign
    // of life the history holds of it: its writer's heartbeat, or a later
    // event of its monitor before anything of the next process. Its alarms
    // are those of its monitor from its start row to there.
    bool endAt(qint64 startRowId, const std::optional<Gone> &writer, const StartRowMarks &marks,
               AlarmEpisode *episode)
    {
        const QString monitor = monitorName(episode->monitor);
        QSqlQuery q(m_db);
        q.setForwardOnly(true);
        // The next process's first word about the monitor is its switch (a
        // switch of this process's would have ended the episode): nothing
        // from there on is this process's.
        q.prepare(QStringLiteral("SELECT min(id) FROM events WHERE id > ? AND monitor = ? AND kind IN ('%1', '%2')")
                      .arg(eventKindName(EventKind::SwitchOn), eventKindName(EventKind::SwitchOff)));
        q.addBindValue(startRowId);
        q.addBindValue(monitor);
        if (!q.exec() || !q.next())
            return false;
        const qint64 boundary = q.isNull(0) ? std::numeric_limits<qint64>::max() : q.value(0).toLongLong();
        q.prepare(QStringLiteral("SELECT id, time_ms, kind, value FROM events WHERE id > ? AND id < ? AND monitor = ? "
                                 "ORDER BY id"));
        q.addBindValue(startRowId);
        q.addBindValue(boundary);
        q.addBindValue(monitor);
        if (!q.exec())
            return false;
        int alarms = 0;
        // The newest row written after the writer's last heartbeat (any,
        // for a writer of an earlier version that noted none).
        std::optional<qint64> rowAfterMs;
        QString last;
        QString peak = episode->peak;
        const auto number = [](const QString &text) {
            bool ok = false;
            const double value = text.toDouble(&ok);
            return ok ? std::optional<double>(value) : std::nullopt;
        };
        while (q.next()) {
            if (!writer || q.value(0).toLongLong() > writer->seenId)
                rowAfterMs = q.value(1).toLongLong();
            if (q.value(2).toString() != eventKindName(EventKind::Alarm))
                continue;
            ++alarms;
            last = q.value(3).toString();
            const auto value = number(last);
            const auto highest = number(peak);
            if (value && (!highest || *value > *highest))
                peak = last;
        }
        if (episode->kind == EpisodeKind::Breach) {
            episode->alarms = std::max(episode->alarms, alarms);
            // The sensors' alarm counts red rows, their breach sensors: the
            // values of the alarms tell a pool or sampling breach only.
            if (episode->monitor != Monitor::Sensors && !last.isEmpty()) {
                episode->last = last;
                episode->peak = peak;
            }
        }
        const qint64 startMs = episode->start.toMSecsSinceEpoch();
        qint64 endMs = startMs;
        qint64 lengthMs = -1;
        if (writer) {
            // The heartbeat, and a row written after it by the wall clock's
            // few seconds since.
            endMs = writer->seenMs;
            if (marks.monotonicMs && writer->seenMonoMs >= *marks.monotonicMs)
                lengthMs = writer->seenMonoMs - *marks.monotonicMs;
            if (rowAfterMs) {
                if (lengthMs >= 0)
                    lengthMs += std::max<qint64>(0, *rowAfterMs - writer->seenMs);
                endMs = std::max(endMs, *rowAfterMs);
            }
        } else if (rowAfterMs) {
            endMs = *rowAfterMs;
        }
        if (lengthMs < 0)
            lengthMs = std::max<qint64>(0, endMs - startMs);
        // A wall clock set back meanwhile: the start's clock tells the end.
        if (endMs < startMs)
            endMs = startMs + lengthMs;
        episode->end = QDateTime::fromMSecsSinceEpoch(endMs);
        episode->endCause = EpisodeEnd::DeskStopped;
        episode->lengthMs = lengthMs;
        return true;
    }

    bool openFile()
    {
        if (m_db.isOpen() && stillOurFile())
            return true;
        const QString folder = QFileInfo(m_path).absolutePath();
        if (!QDir().mkpath(folder)) {
            report(QCoreApplication::translate("hvi::EventHistory", "its folder '%1' cannot be created")
                       .arg(folder));
            return false;
        }
        QString error;
        // A new history is made whole under another name and then moved into
        // place, so that a reader (--history, the history window) never finds
        // a file at the path that does not hold its tables yet.
        if (!QFileInfo::exists(m_path) && !createFile(&error)) {
            report(error);
            return false;
        }
        bool open = prepareFile(m_db, &error);
        // Something that is no history stands in its place: it is kept, under
        // another name, and a new history is started.
        if (!open && !m_setAside && (QFileInfo(m_path).isDir() || notADatabase(error)) && setAside(error))
            open = prepareFile(m_db, &error);
        if (!open) {
            report(error);
            return false;
        }
        m_identity = fileIdentity(m_path);
        m_identityCheck.setRemainingTime(identityCheckMs);
        registerWriter();
        closeAbandoned();
        if (!m_newestAtStart) {
            QSqlQuery q(m_db);
            m_newestAtStart = q.exec(QStringLiteral("SELECT max(time_ms) FROM events")) && q.next() && !q.isNull(0)
                                  ? std::optional<qint64>(q.value(0).toLongLong())
                                  : std::optional<qint64>(m_startWallMs);
        }
        return true;
    }

    // False, with the file closed and a warning in the log, when the file
    // that was opened is no longer the one at the path (deleted, moved or
    // replaced): what is written next goes into a new one.
    bool stillOurFile()
    {
        if (!m_identity || fileIdentity(m_path) == m_identity)
            return true;
        qCWarning(lcEvents).noquote() << QCoreApplication::translate(
                                             "hvi::EventHistory",
                                             "The event history '%1' was deleted, moved or replaced while the "
                                             "monitor ran; a new one is started")
                                             .arg(m_path);
        m_db.close();
        m_identity.reset();
        if (m_pass)
            endPass(false);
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
        // The log is cut back to a few megabytes whenever it is emptied.
        bool ok = q.exec(QStringLiteral("PRAGMA journal_mode=WAL")) && q.exec(QStringLiteral("PRAGMA synchronous=FULL"))
                  && q.exec(QStringLiteral("PRAGMA journal_size_limit=%1").arg(walLimitBytes));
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

    // Makes a new history beside the path and renames it to the path; true
    // also when another program made one there meanwhile.
    bool createFile(QString *error)
    {
        const QString temporary = m_path + QStringLiteral(".new-%1").arg(QCoreApplication::applicationPid());
        for (const char *suffix : {"", "-wal", "-shm", "-journal"})
            QFile::remove(temporary + QLatin1String(suffix));
        bool made = false;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"),
                                                        m_db.connectionName() + QStringLiteral("-new"));
            db.setDatabaseName(temporary);
            made = prepareFile(db, error);
            // Closing the only connection empties the log into the file and
            // removes it: the file alone is the whole history.
            db.close();
        }
        QSqlDatabase::removeDatabase(m_db.connectionName() + QStringLiteral("-new"));
        if (made && !QFile::rename(temporary, m_path) && !QFileInfo::exists(m_path)) {
            *error = QCoreApplication::translate("hvi::EventHistory", "'%1' cannot be renamed to '%2'")
                         .arg(temporary, m_path);
            made = false;
        }
        for (const char *suffix : {"", "-wal", "-shm", "-journal"})
            QFile::remove(temporary + QLatin1String(suffix));
        return made;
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

    bool insert(const HistoryEvent &given, qint64 *id, QString *error)
    {
        HistoryEvent event = given;
        // An episode's rows name the process that wrote them.
        if ((event.kind == EventKind::EpisodeStart || event.kind == EventKind::EpisodeEnd) && m_writerId >= 0)
            markRowWriter(&event, m_writerId);
        QSqlQuery q(m_db);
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
        if (!q.exec()) {
            *error = q.lastError().text();
            return false;
        }
        *id = q.lastInsertId().toLongLong();
        return true;
    }

    void written(qint64 id, const HistoryEvent &event)
    {
        QMutexLocker lock(&m_ownerMutex);
        if (m_owner)
            Q_EMIT m_owner->eventWritten(id, event);
    }

    void writeEvent(const HistoryEvent &event)
    {
        // A folder that was read-only may have been mended: try again. The
        // events that wait go first, so that the file keeps their order.
        if (!openFile() || (!m_held.isEmpty() && !writeHeld())) {
            hold(event);
            return;
        }
        qint64 id = 0;
        QString error;
        // Autocommit: the insert is its own transaction.
        if (!insert(event, &id, &error)) {
            // Written into a file that has just gone: into the new one.
            if (!stillOurFile() && openFile() && insert(event, &id, &error)) {
                written(id, event);
                return;
            }
            report(error);
            hold(event);
            return;
        }
        if (!stillOurFile()) {
            // It went while this event was written: written again, into the
            // new one.
            if (!openFile() || !insert(event, &id, &error)) {
                hold(event);
                return;
            }
        }
        written(id, event);
        recovered(0);
    }

    // Several events in one transaction. Where that does not work, each is
    // written on its own, and held or reported as one alone would be.
    void writeEvents(const QList<HistoryEvent> &events)
    {
        if (openFile() && (m_held.isEmpty() || writeHeld()) && m_db.transaction()) {
            QList<qint64> ids;
            ids.reserve(events.size());
            QString error;
            for (const HistoryEvent &event : events) {
                qint64 id = 0;
                if (!insert(event, &id, &error))
                    break;
                ids.append(id);
            }
            if (ids.size() == events.size() && m_db.commit()) {
                if (stillOurFile()) {
                    for (qsizetype i = 0; i < events.size(); ++i)
                        written(ids[i], events[i]);
                    recovered(0);
                    return;
                }
                // The file went while they were written: into the new one.
            } else {
                m_db.rollback();
            }
        }
        for (const HistoryEvent &event : events)
            writeEvent(event);
    }

    // A count sample is not held while the file fails (the events' outage
    // is reported): the plot shows a gap there.
    void writeCount(const CountSample &sample)
    {
        if (!openFile())
            return;
        QSqlQuery q(m_db);
        q.prepare(QStringLiteral("INSERT INTO counts (time_ms, quantity, value) VALUES (?, ?, ?)"));
        q.addBindValue(sample.timeMs);
        q.addBindValue(countQuantityName(sample.quantity));
        q.addBindValue(sample.value);
        (void)q.exec();
    }

    // In one transaction; kept ones more than a day old go meanwhile, so
    // that a desk whose chat is no longer set keeps only a day's worth.
    void writeUnsent(const QList<UnsentMessage> &messages)
    {
        if (!openFile() || !m_db.transaction())
            return;
        QSqlQuery q(m_db);
        q.prepare(QStringLiteral("DELETE FROM unsent_messages WHERE queued_ms < ?"));
        q.addBindValue(QDateTime::currentMSecsSinceEpoch() - msPerDay);
        bool ok = q.exec();
        q.prepare(QStringLiteral("INSERT INTO unsent_messages (queued_ms, target, kind, body) VALUES (?, ?, ?, ?)"));
        for (const UnsentMessage &message : messages) {
            if (!ok)
                break;
            q.addBindValue(message.queued.toMSecsSinceEpoch());
            q.addBindValue(message.target);
            q.addBindValue(text(message.kind));
            q.addBindValue(message.body);
            ok = q.exec();
        }
        if (!ok || !m_db.commit()) {
            report(q.lastError().text());
            m_db.rollback();
            return;
        }
        if (!messages.isEmpty())
            qCInfo(lcEvents).noquote() << QCoreApplication::translate("hvi::EventHistory",
                                                                      "The event history '%1' keeps %2 messages for "
                                                                      "the group chat until the next start")
                                              .arg(m_path)
                                              .arg(messages.size());
    }

    void hold(const HistoryEvent &event)
    {
        m_held.append(event);
        if (m_held.size() > EventHistory::maxHeld) {
            m_held.removeFirst();
            ++m_droppedThisOutage;
            m_droppedCount.fetchAndAddRelaxed(1);
            if (m_droppedThisOutage == 1)
                qCWarning(lcEvents).noquote()
                    << QCoreApplication::translate("hvi::EventHistory",
                                                   "The event history '%1' still cannot be written, and %2 events "
                                                   "wait for it; the oldest of them are dropped (they were logged)")
                           .arg(m_path)
                           .arg(EventHistory::maxHeld);
        }
        m_heldCount.storeRelaxed(int(m_held.size()));
        if (!m_retry.isForever() && m_retry.hasExpired())
            m_retry.setRemainingTime(retryMs);
    }

    // Writes the events that wait, in one transaction; true when done.
    bool writeHeld()
    {
        if (!m_db.transaction())
            return false;
        QList<qint64> ids;
        ids.reserve(m_held.size());
        QString error;
        for (const HistoryEvent &event : std::as_const(m_held)) {
            qint64 id = 0;
            if (!insert(event, &id, &error)) {
                m_db.rollback();
                return false;
            }
            ids.append(id);
        }
        if (!m_db.commit()) {
            m_db.rollback();
            return false;
        }
        if (!stillOurFile())
            return false; // the file went meanwhile: they go into the next
        const QList<HistoryEvent> held = std::exchange(m_held, {});
        m_heldCount.storeRelaxed(0);
        for (qsizetype i = 0; i < held.size(); ++i)
            written(ids[i], held[i]);
        recovered(held.size());
        return true;
    }

    // Writing works: if it had failed, that ends the outage.
    void recovered(qsizetype waited)
    {
        if (!m_failing.loadRelaxed())
            return;
        m_failing.storeRelaxed(0);
        QString line = QCoreApplication::translate("hvi::EventHistory",
                                                   "The event history '%1' is written again; %2 events that waited "
                                                   "for it were written")
                           .arg(m_path)
                           .arg(waited);
        if (m_droppedThisOutage > 0)
            line += QCoreApplication::translate("hvi::EventHistory", ", %1 were dropped").arg(m_droppedThisOutage);
        m_droppedThisOutage = 0;
        qCInfo(lcEvents).noquote() << line;
        QMutexLocker lock(&m_ownerMutex);
        if (EventHistory *owner = m_owner)
            QMetaObject::invokeMethod(owner, [owner] { Q_EMIT owner->available(); }, Qt::QueuedConnection);
    }

    // Starts a retention pass; false when none was started (nothing to
    // open, or a clock that cannot be trusted).
    bool startPass()
    {
        if (m_pass || !openFile())
            return false;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const qint64 retentionMs = qint64(m_retentionDays) * msPerDay;
        QSqlQuery q(m_db);
        std::optional<qint64> newest;
        if (q.exec(QStringLiteral("SELECT max(time_ms) FROM events")) && q.next() && !q.isNull(0))
            newest = q.value(0).toLongLong();
        const QString time = QStringLiteral("yyyy-MM-dd HH:mm:ss");
        const auto at = [&time](qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms).toString(time); };
        // Removing events relative to a wrong clock loses them for good; a
        // pass skipped only waits for a clock that agrees with the history.
        QString jump;
        if (newest && now < *newest - msPerDay) {
            jump = QCoreApplication::translate("hvi::EventHistory",
                                               "the clock (%1) is more than a day earlier than the newest event "
                                               "(%2)")
                       .arg(at(now), at(*newest));
        } else if (m_newestAtStart && now > *m_newestAtStart + retentionMs + m_sinceStart.elapsed()) {
            jump = QCoreApplication::translate("hvi::EventHistory",
                                               "the clock (%1) is later than the newest event (%2) by more than "
                                               "the %3 days kept")
                       .arg(at(now), at(*m_newestAtStart))
                       .arg(m_retentionDays);
        }
        if (!jump.isEmpty()) {
            qCWarning(lcEvents).noquote()
                << QCoreApplication::translate("hvi::EventHistory",
                                               "The event history '%1' keeps its old events for now: %2; the "
                                               "clock may have been set wrong")
                       .arg(m_path, jump);
            return false;
        }
        m_pass = Pass{now - retentionMs};
        return true;
    }

    void endPass(bool complete)
    {
        if (complete) {
            QSqlQuery q(m_db);
            // The log, grown by the pass, is emptied and cut back.
            (void)q.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
            if (m_pass->removed > 0)
                qCInfo(lcEvents).noquote()
                    << QCoreApplication::translate("hvi::EventHistory",
                                                   "The event history '%1' removed %2 events older than %3 days")
                           .arg(m_path)
                           .arg(m_pass->removed)
                           .arg(m_retentionDays);
        }
        m_pass.reset();
        done();
    }

    // One batch of the pass under way: as many of the oldest events as
    // take about pruneBatchMs to remove, in a transaction of their own.
    void pruneBatch()
    {
        QElapsedTimer clock;
        clock.start();
        QSqlQuery q(m_db);
        const QLatin1String table(m_pass->counts ? "counts" : "events");
        q.prepare(QStringLiteral("DELETE FROM %1 WHERE id IN (SELECT id FROM %1 WHERE time_ms < ? "
                                 "ORDER BY time_ms LIMIT ?)")
                      .arg(table));
        q.addBindValue(m_pass->cutoffMs);
        q.addBindValue(m_pass->batchRows);
        if (!q.exec()) {
            report(q.lastError().text());
            endPass(false);
            return;
        }
        const int removed = q.numRowsAffected();
        if (!m_pass->counts)
            m_pass->removed += removed;
        if (removed < m_pass->batchRows) {
            if (m_pass->counts)
                endPass(true);
            else
                m_pass->counts = true;
            return;
        }
        const qint64 took = clock.elapsed();
        if (took < pruneBatchMs / 2)
            m_pass->batchRows = std::min(m_pass->batchRows * 2, 100000);
        else if (took > pruneBatchMs * 2)
            m_pass->batchRows = std::max(m_pass->batchRows / 2, 100);
    }

    // Reported once per outage.
    void report(const QString &reason)
    {
        m_retry.setRemainingTime(retryMs);
        if (!m_failing.testAndSetRelaxed(0, 1))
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
    QAtomicInteger<int> m_stuckReported = 0;
    QMutex m_ownerMutex;
    EventHistory *m_owner;
    QAtomicInteger<int> m_failing = 0;
    QAtomicInteger<int> m_heldCount = 0;
    QAtomicInteger<int> m_droppedCount = 0;

    // The writer thread's own.
    QSqlDatabase m_db;
    bool m_setAside = false; // once per run
    std::optional<FileIdentity> m_identity;
    QDeadlineTimer m_identityCheck;
    QList<HistoryEvent> m_held;
    int m_droppedThisOutage = 0;
    QDeadlineTimer m_retry{0};
    std::optional<Pass> m_pass;
    QElapsedTimer m_sinceStart;
    qint64 m_startWallMs = 0;
    // The newest event's time when the file was first opened.
    std::optional<qint64> m_newestAtStart;
    // This process among the file's writers; -1 before it is noted.
    qint64 m_writerId = -1;
    // The file noted no writer before this one.
    bool m_earlierVersions = false;
    QDeadlineTimer m_heartbeat{heartbeatMs};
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
    // The line first, here and now: the log never waits for the file.
    qCInfo(lcEvents).noquote() << eventLogLine(event);
    if (m_writer)
        m_writer->push(event);
}

void EventHistory::appendEpisodeRow(const HistoryEvent &row) noexcept
{
    if (m_writer)
        m_writer->push(row);
}

void EventHistory::appendCount(const CountSample &sample) noexcept
{
    if (m_writer)
        m_writer->push(sample);
}

void EventHistory::keepUnsent(const QList<UnsentMessage> &messages) noexcept
{
    if (m_writer && !messages.isEmpty())
        m_writer->push(messages);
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

int EventHistory::heldEvents() const
{
    return m_writer ? m_writer->held() : 0;
}

int EventHistory::droppedEvents() const
{
    return m_writer ? m_writer->dropped() : 0;
}

} // namespace hvi
