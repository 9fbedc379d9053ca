// hvi-bench: how long the temperature and humidity monitor takes on a
// laboratory of realistic size, and how much of it is the database's own.
//
// It builds (or reuses) an SQLite database of S sensors with R readings each
// and reports, for several N (readings per sensor in the list), side by side:
//   - the database floor: both statements executed and stepped to their end
//     through Qt SQL, nothing converted or shown;
//   - the whole tick of the monitor as the timer runs it (statements, list
//     rewrite, alarm check) plus the repaint that follows, once into an empty
//     list and then again over a full one (in place), in rounds with the
//     floor, each tick set against the floor of its own round;
//   - the list refresh alone: the same number of rows written into the
//     window's list from memory, into an empty list and in place, plus the
//     repaint.
// Then, at the largest N: the heap that each row of the list holds, what
// stays held once the list is empty again, and the peak of a tick that
// rewrites the full list in place; and a /metrics scrape with every sensor
// of the laboratory in it, against a 404 of the same server.
// Last, one alarm through the real sound player: the monitor's wsd.wav,
// beside this program, and the window's thread while it sounds.
// Medians of repeated runs. Until that alarm the sound, the mixer and the
// message boxes are silent stand-ins, so nothing blocks, the machine's volume
// is left alone and the times hold no playback; the mixer stays one.

#include "UnMain.h"
#include "heapcount.h"
#include "fakeaudio.h"
#include "funVolume.h"
#include "soundbound.h"
#include "recordingdialogs.h"
#include "labelededit.h"
#include "readingsmodel.h"
#include "Un_MyDM.h"
#include "Un_WSDMonitor.h"
#include "laboratory.h"
#include "metricsboard.h"
#include "metricsserver.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QTextStream>
#include <QThread>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ctime>

using namespace hvi;

namespace {

QTextStream out(stdout);

[[noreturn]] void fail(const QString &message)
{
    out << "hvi-bench: " << message << Qt::endl;
    std::exit(1);
}

// A connection of the benchmark's own, closed and removed with the object.
class Connection
{
public:
    Connection(const QString &path, bool readOnly) : m_name(QUuid::createUuid().toString())
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        if (readOnly)
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!db.open())
            fail(QStringLiteral("cannot open %1: %2").arg(path, db.lastError().text()));
    }
    ~Connection()
    {
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    [[nodiscard]] QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }

    void exec(const QString &sql) const
    {
        QSqlQuery q(db());
        if (!q.exec(sql))
            fail(QStringLiteral("%1: %2").arg(sql.left(200), q.lastError().text()));
    }
    [[nodiscard]] qlonglong scalar(const QString &sql) const
    {
        QSqlQuery q(db());
        if (!q.exec(sql) || !q.next())
            return -1;
        return q.value(0).toLongLong();
    }

private:
    QString m_name;
};

double msSince(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// The CPU time of the whole process (every thread), in milliseconds.
double processCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v.at(v.size() / 2);
}

// The window thread's turns: a plain timer that the thread serves whenever it
// is free, as it serves repaints and the window system. The longest gap
// between two of its turns is how long the window was frozen.
class Probe
{
public:
    Probe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_longest = std::max(m_longest, m_clock.nsecsElapsed() - m_last);
            m_last = m_clock.nsecsElapsed();
        });
    }
    void start()
    {
        m_longest = 0;
        m_clock.start();
        m_last = 0;
        m_timer.start(5);
    }
    // The longest gap in milliseconds, the time since the last turn included.
    double stop()
    {
        m_longest = std::max(m_longest, m_clock.nsecsElapsed() - m_last);
        m_timer.stop();
        return double(m_longest) / 1e6;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

// Runs fn repeat times and returns the median duration in milliseconds.
// before runs ahead of every timed run and is not timed.
double timed(int repeat, const std::function<void()> &fn, const std::function<void()> &before = {})
{
    QList<double> times;
    for (int i = 0; i < repeat; ++i) {
        if (before)
            before();
        QElapsedTimer t;
        t.start();
        fn();
        times.append(msSince(t));
    }
    return median(times);
}

// The laboratory: sensor s reads once a minute, all sensors in the same
// minute, so N_ID grows with time. Six of the sensors are the watched ones.
// Temperatures scatter around 20 °C and humidities around 65 %; a reading
// beyond 1.5 °C or 2.5 % has a deviation and is out of tolerance. About one
// reading in ten thousand lacks its humidity deviation (NULL).
void buildDatabase(const QString &path, int sensors, int readings)
{
    QFile::remove(path);
    Connection c(path, false);
    c.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    c.exec(QStringLiteral("PRAGMA synchronous=OFF"));
    const QStringList schema = demo::splitStatements(demo::schemaText());
    if (schema.isEmpty())
        fail(QStringLiteral("the schema is missing from the program"));
    for (const QString &statement : schema)
        c.exec(statement);
    // The index is built once after the load, which is far quicker than
    // keeping it up to date row by row.
    c.exec(QStringLiteral("DROP INDEX ix_tm_sensor"));
    c.exec(QStringLiteral(
               "WITH RECURSIVE k(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM k WHERE i < %1 * %2 - 1),"
               " v AS (SELECT i, i %% %1 AS s, i / %1 AS minute,"
               "   20.0 + ((i * 7919) %% 41 - 20) / 10.0 AS t, 65.0 + ((i * 104729) %% 61 - 30) / 10.0 AS m FROM k)"
               " INSERT INTO B_CTN_TEMPERATUREMOISTURE"
               " SELECT i + 1, datetime('2026-01-01 00:00:00', '+' || minute || ' minutes'),"
               "   t, abs(t - 20.0) <= 1.5, CASE WHEN abs(t - 20.0) <= 1.5 THEN 0 ELSE round(t - 20.0, 1) END,"
               "   m, abs(m - 65.0) <= 2.5,"
               "   CASE WHEN i %% 10007 = 5000 THEN NULL WHEN abs(m - 65.0) <= 2.5 THEN 0 ELSE round(m - 65.0, 1) END,"
               "   CASE WHEN s < 6 THEN 65910101 + s ELSE 65920001 + s - 6 END"
               " FROM v")
               .arg(sensors)
               .arg(readings)
               .replace(QLatin1String("%%"), QLatin1String("%")));
    c.exec(QStringLiteral("CREATE INDEX ix_tm_sensor ON B_CTN_TEMPERATUREMOISTURE (N_SENSORID, N_ID)"));
    c.exec(QStringLiteral("ANALYZE"));
}

bool databaseFits(const QString &path, int sensors, int readings)
{
    if (!QFileInfo::exists(path))
        return false;
    Connection c(path, true);
    return c.scalar(QStringLiteral("SELECT count(*) FROM B_CTN_TEMPERATUREMOISTURE")) == qlonglong(sensors) * readings
           && c.scalar(QStringLiteral("SELECT count(DISTINCT N_SENSORID) FROM B_CTN_TEMPERATUREMOISTURE")) == sensors;
}

// Executes sql and steps through its result; returns the number of rows.
int stepThrough(const QSqlDatabase &db, const QString &sql)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(sql))
        fail(q.lastError().text());
    int rows = 0;
    while (q.next())
        ++rows;
    return rows;
}

// The floor's own read-only connection, used on a thread of its own as the
// monitor's database work is (each thread allocates from its own heap arena,
// so the window's thread is no fair place for the floor).
class FloorDatabase
{
public:
    explicit FloorDatabase(const QString &path)
    {
        m_context.moveToThread(&m_thread);
        m_thread.start();
        call([this, path] { m_connection = std::make_unique<Connection>(path, true); });
    }
    ~FloorDatabase()
    {
        call([this] { m_connection.reset(); });
        m_thread.quit();
        m_thread.wait();
    }
    // Executes sql there and steps through its result; the number of rows.
    int stepThrough(const QString &sql)
    {
        int rows = 0;
        call([this, &rows, &sql] { rows = ::stepThrough(m_connection->db(), sql); });
        return rows;
    }

private:
    void call(const std::function<void()> &work)
    {
        QMetaObject::invokeMethod(&m_context, work, Qt::BlockingQueuedConnection);
    }

    QThread m_thread;
    QObject m_context;
    std::unique_ptr<Connection> m_connection;
};

// Rows as a readings refresh brings them from SQLite, for the list-alone
// timing.
QList<ReadingRow> sampleRows(int count)
{
    QList<ReadingRow> rows;
    rows.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QVariant values[] = {qlonglong(65920001 + i / 100),
                                   QStringLiteral("2026-01-02 08:%1:00").arg(i % 60, 2, 10, QLatin1Char('0')),
                                   19.5 + (i % 30) / 10.0,
                                   i % 7 ? 0.0 : 1.7,
                                   63.5 + (i % 40) / 10.0,
                                   0.0};
        ReadingRow &r = rows.emplace_back();
        for (int c = 0; c < ReadingRow::columns; ++c)
            r.set(c, values[c]);
    }
    return rows;
}

void writeRows(ReadingsModel &model, const QList<ReadingRow> &rows)
{
    ReadingsModel::Rewrite rewrite(model);
    for (const ReadingRow &r : rows)
        rewrite.add(r);
}

void clearList(ReadingsModel &model)
{
    ReadingsModel::Rewrite(model).finish();
}

QString ms(double v)
{
    return QString::number(v, 'f', v < 10 ? 2 : 1);
}

// One GET over a connection of its own, as a scraper makes it, through
// plain sockets (a scraper is no Qt program, and a client's own event
// handling is no part of the server's cost); the status code once the whole
// answer is in, or 0.
int httpGet(quint16 port, const QByteArray &path)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const QByteArray request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    QByteArray answer;
    qsizetype headerEnd = -1;
    qsizetype length = -1;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
        && ::send(fd, request.constData(), size_t(request.size()), 0) == request.size()) {
        static char buffer[1 << 20];
        while (headerEnd < 0 || answer.size() < headerEnd + 4 + length) {
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            answer.append(buffer, got);
            if (headerEnd < 0 && (headerEnd = answer.indexOf("\r\n\r\n")) >= 0) {
                const QByteArray header = answer.left(headerEnd).toLower();
                const qsizetype at = header.indexOf("content-length:");
                const qsizetype end = header.indexOf('\r', at);
                length = at < 0 ? 0 : header.mid(at + 15, end < 0 ? -1 : end - at - 15).trimmed().toLongLong();
            }
        }
    }
    ::close(fd);
    const bool whole = headerEnd >= 0 && answer.size() >= headerEnd + 4 + length;
    return whole && answer.startsWith("HTTP/1.1 ") ? answer.mid(9, 3).toInt() : 0;
}

// Bytes per row, rounded.
QString perRow(long long bytes, int rows)
{
    return QString::number(qRound64(double(bytes) / std::max(rows, 1)));
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Times the temperature and humidity monitor on a large laboratory."));
    parser.addHelpOption();
    const QCommandLineOption sensorsOption(QStringLiteral("sensors"), QStringLiteral("Number of sensors."),
                                           QStringLiteral("S"), QStringLiteral("1000"));
    const QCommandLineOption readingsOption(QStringLiteral("readings"), QStringLiteral("Readings per sensor."),
                                            QStringLiteral("R"), QStringLiteral("2000"));
    const QCommandLineOption nOption(QStringLiteral("n"), QStringLiteral("Values of N, comma-separated."),
                                     QStringLiteral("list"), QStringLiteral("2,20,100"));
    const QCommandLineOption repeatOption(QStringLiteral("repeat"),
                                          QStringLiteral("Runs per database-bound figure (median); the list alone is "
                                                         "always run at least five times."),
                                          QStringLiteral("count"), QStringLiteral("1"));
    const QCommandLineOption dbOption(QStringLiteral("db"),
                                      QStringLiteral("Database file to build, or to reuse when it already holds the "
                                                     "laboratory asked for (default: a temporary file)."),
                                      QStringLiteral("file"));
    const QCommandLineOption buildOnlyOption(QStringLiteral("build-only"),
                                             QStringLiteral("Build (or check) the database of --db, then end (for "
                                                            "hvi-trend-bench)."));
    parser.addOptions({sensorsOption, readingsOption, nOption, repeatOption, dbOption, buildOnlyOption});
    parser.process(app);

    bool ok1 = false, ok2 = false, ok3 = false;
    const int sensors = parser.value(sensorsOption).toInt(&ok1);
    const int readings = parser.value(readingsOption).toInt(&ok2);
    const int repeat = parser.value(repeatOption).toInt(&ok3);
    if (!ok1 || !ok2 || !ok3 || sensors < 1 || readings < 1 || repeat < 1)
        fail(QStringLiteral("--sensors, --readings and --repeat take whole numbers of at least 1"));
    QList<int> ns;
    for (const QString &t : parser.value(nOption).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        ns.append(t.trimmed().toInt(&ok));
        if (!ok)
            fail(QStringLiteral("--n takes whole numbers, comma-separated"));
    }

    QTemporaryDir tmp;
    const QString path = parser.isSet(dbOption) ? parser.value(dbOption) : tmp.filePath(QStringLiteral("lab.db"));

    out << "hvi-bench: " << sensors << " sensors x " << readings << " readings = "
        << qlonglong(sensors) * readings << " rows in " << path << Qt::endl;
    if (databaseFits(path, sensors, readings)) {
        out << "database reused" << Qt::endl;
    } else {
        QElapsedTimer t;
        t.start();
        buildDatabase(path, sensors, readings);
        out << "database built in " << ms(msSince(t) / 1000) << " s" << Qt::endl;
    }
    if (parser.isSet(buildOnlyOption))
        return 0;
    out << "file size " << QFileInfo(path).size() / (1024 * 1024) << " MiB; milliseconds, median of " << repeat
        << (repeat == 1 ? " run" : " runs") << " (list alone: of " << std::max(repeat, 5) << ")" << Qt::endl
        << Qt::endl;

    // The stand-ins install themselves while they live.
    RecordingSoundPlayer player;
    // No mixer device: an alarm leaves the machine's volume alone.
    FakeMixer noMixer;
    noMixer.failAt = FakeMixer::Step::Count;
    RecordingDialogs boxes;

    // As at start-up: the window first, then the data module.
    TfrmMain window;
    frmMain = &window;
    window.FormCreate();
    Tmydm dm;
    mydm = &dm;
    // What DataModuleCreate binds, without reading the user's settings file:
    // the benchmark's database is the only one it may touch.
    dm.SQLDS1->setConnection(dm.SQLConn);
    dm.SQLQueryA->setConnection(dm.SQLConn);
    ConnectionSettings settings;
    settings.driver = QStringLiteral("QSQLITE");
    settings.database = path;
    dm.SQLConn->configure(settings);
    window.show();
    ReadingsModel &model = *window.readings();

    const auto repaint = [&window] { window.ListView1->viewport()->repaint(); };

    QString heapReport;
    // The heap of the list at the largest N, before any other tick: the list
    // emptied by a tick at N = 0 (which also logs on), then filled, then
    // rewritten in place, then emptied again. The statement objects are
    // closed before each reading, so that only the list (and what the window
    // keeps of it) is counted. Printed after the table.
    if (const int n = ns.isEmpty() ? 0 : *std::max_element(ns.cbegin(), ns.cend()); n > 0) {
        const auto tickAt = [&](int at) {
            window.ledtWsdPt->setText(QString::number(at));
            window.TimerWSDTimer();
            repaint();
            dm.SQLQueryA->close();
            dm.SQLQueryC->close();
        };
        tickAt(0);
        const long long empty = hvibench::heapInUse();
        tickAt(n);
        const int rows = model.count();
        const long long full = hvibench::heapInUse();
        hvibench::resetHeapCount();
        tickAt(n);
        const long long peak = hvibench::heapCount().peak;
        tickAt(0);
        const long long emptiedAgain = hvibench::heapInUse();
        QTextStream(&heapReport)
            << "heap of the list at N=" << n << ", " << rows << " rows: " << perRow(full - empty, rows)
            << " B per row; held once the list is empty again: " << perRow(emptiedAgain - empty, rows)
            << " B per row;\npeak of an in-place tick above the empty list: " << perRow(full - empty + peak, rows)
            << " B per row (" << (full - empty + peak) / (1024 * 1024) << " MiB)\n";
    }


    out << qSetFieldWidth(6) << Qt::right << "N" << qSetFieldWidth(9) << "rows" << qSetFieldWidth(0) << " |"
        << qSetFieldWidth(10) << "readings" << qSetFieldWidth(8) << "check" << qSetFieldWidth(8) << "floor"
        << qSetFieldWidth(0) << " |" << qSetFieldWidth(9) << "tick new" << qSetFieldWidth(9) << "in place"
        << qSetFieldWidth(7) << "/floor" << qSetFieldWidth(7) << "/floor" << qSetFieldWidth(0) << " |"
        << qSetFieldWidth(12) << "cpu /floor" << qSetFieldWidth(0) << " |" << qSetFieldWidth(7) << "gap"
        << qSetFieldWidth(0) << " |"
        << qSetFieldWidth(10) << "list new" << qSetFieldWidth(9) << "in place"
        << qSetFieldWidth(0) << Qt::endl;

    FloorDatabase floorDb(path);
    for (const int n : ns) {
        // Rounds of: the database floor, the whole tick into an empty list
        // and over the full one (as the timer runs it, with the repaint that
        // follows), the floor first in one round and last in the next. A
        // machine shared with others changes its pace from one moment to the
        // next, so each round's ticks are set against that round's floor, and
        // the ratios' medians reported; and so are the CPU times the process
        // spent (every thread), which others' load hardly changes.
        window.ledtWsdPt->setText(QString::number(n));
        const auto tick = [&] {
            window.TimerWSDTimer();
            repaint();
        };
        int rows = 0;
        QList<double> readingsTimes, checkTimes, newTimes, inPlaceTimes, newRatios, inPlaceRatios;
        QList<double> newCpuRatios, inPlaceCpuRatios;
        // The window's thread during every timed tick: the gap is the longer
        // of the two kinds' medians.
        QList<double> gapsNew, gapsInPlace;
        Probe probe;
        const auto timedTick = [&](QList<double> &times, QList<double> &gaps) {
            const double cpu = processCpuMs();
            QElapsedTimer t;
            t.start();
            probe.start();
            tick();
            gaps.append(probe.stop());
            times.append(msSince(t));
            return processCpuMs() - cpu;
        };
        for (int round = 0; round < repeat; ++round) {
            double floorCpu = 0;
            const auto floor = [&] {
                const double cpu = processCpuMs();
                readingsTimes.append(timed(1, [&] { rows = floorDb.stepThrough(ReadingsStatement(n)); }));
                checkTimes.append(timed(1, [&] { (void)floorDb.stepThrough(AggregationStatement(n)); }));
                floorCpu = processCpuMs() - cpu;
            };
            if (round % 2 == 0)
                floor();
            clearList(model);
            const double newCpu = timedTick(newTimes, gapsNew);
            const double inPlaceCpu = timedTick(inPlaceTimes, gapsInPlace);
            if (round % 2 == 1)
                floor();
            const double floorMs = readingsTimes.last() + checkTimes.last();
            newRatios.append(newTimes.last() / floorMs);
            inPlaceRatios.append(inPlaceTimes.last() / floorMs);
            newCpuRatios.append(newCpu / floorCpu);
            inPlaceCpuRatios.append(inPlaceCpu / floorCpu);
        }
        const double readingsMs = median(readingsTimes);
        const double checkMs = median(checkTimes);
        const double tickNewMs = median(newTimes);
        const double tickInPlaceMs = median(inPlaceTimes);
        const double gapMs = std::max(median(gapsNew), median(gapsInPlace));
        if (model.count() != rows)
            fail(QStringLiteral("the list holds %1 rows, the statement gives %2").arg(model.count()).arg(rows));

        // The list alone, from texts in memory.
        const QList<ReadingRow> sample = sampleRows(rows);
        const auto write = [&] {
            writeRows(model, sample);
            repaint();
        };
        const int listRepeat = std::max(repeat, 5);
        const double listNewMs = timed(listRepeat, write, [&] { clearList(model); });
        const double listInPlaceMs = timed(listRepeat, write, [&] {
            if (model.count() != rows)
                writeRows(model, sample);
        });

        out << qSetFieldWidth(6) << n << qSetFieldWidth(9) << rows << qSetFieldWidth(0) << " |"
            << qSetFieldWidth(10) << ms(readingsMs) << qSetFieldWidth(8) << ms(checkMs) << qSetFieldWidth(8)
            << ms(readingsMs + checkMs) << qSetFieldWidth(0) << " |" << qSetFieldWidth(9) << ms(tickNewMs)
            << qSetFieldWidth(9) << ms(tickInPlaceMs) << qSetFieldWidth(7)
            << QString::number(median(newRatios), 'f', 2) << qSetFieldWidth(7)
            << QString::number(median(inPlaceRatios), 'f', 2) << qSetFieldWidth(0) << " |" << qSetFieldWidth(6)
            << QString::number(median(newCpuRatios), 'f', 2) << qSetFieldWidth(6)
            << QString::number(median(inPlaceCpuRatios), 'f', 2) << qSetFieldWidth(0) << " |" << qSetFieldWidth(7)
            << ms(gapMs)
            << qSetFieldWidth(0) << " |" << qSetFieldWidth(10)
            << ms(listNewMs) << qSetFieldWidth(9) << ms(listInPlaceMs) << qSetFieldWidth(0) << Qt::endl;
    }

    out << Qt::endl
        << "floor: both statements stepped to their end on a thread of their own, nothing converted;\n"
           "tick: TimerWSDTimer and the repaint, into an empty list (new) or over a full one (in place);\n"
           "/floor: each tick's ratio to the floor of the same round, the median of the rounds'; cpu /floor:\n"
           "the same for the CPU time of the whole process (new, in place), which others' load hardly\n"
           "changes; gap: the longest time the window's thread was away from its event loop during a tick\n"
           "(the longer of the medians of the new and the in-place ticks); list: the same rows from memory\n"
           "into the window's list and the repaint. Alarms that would have sounded: "
        << player.played.size() << "; message boxes: " << boxes.errors.size() + boxes.messages.size() << Qt::endl;

    if (!heapReport.isEmpty())
        out << Qt::endl << heapReport;

    // /metrics with every sensor of the laboratory in it: the text alone,
    // then scrapes over loopback against a 404 of the same server.
    {
        window.recorder.setSensorMetrics(true);
        window.ledtWsdPt->setText(QStringLiteral("2"));
        window.TimerWSDTimer();
        const std::shared_ptr<MetricsBoard> board = window.recorder.board();
        const int sensorCount = int(board->snapshot().sensors.size());
        qsizetype bytes = 0;
        const double formatMs = timed(101, [&] { bytes = formatMetrics(board->snapshot()).size(); });
        MetricsServer server(board);
        QString error;
        const quint16 port = server.listen(QHostAddress::LocalHost, 0, &error);
        if (port == 0)
            fail(QStringLiteral("the metrics server does not listen: %1").arg(error));
        int status200 = 0, status404 = 0;
        const double scrapeMs = timed(51, [&] { status200 = httpGet(port, "/metrics"); });
        const double notFoundMs = timed(51, [&] { status404 = httpGet(port, "/nothing"); });
        if (status200 != 200 || status404 != 404)
            fail(QStringLiteral("/metrics answered %1, /nothing %2").arg(status200).arg(status404));
        out << Qt::endl
            << "/metrics with " << sensorCount << " sensors (" << bytes / 1024 << " KiB): the text "
            << ms(formatMs) << " ms, a scrape " << ms(scrapeMs) << " ms (" << ms(scrapeMs * 1000 / std::max(sensorCount, 1))
            << " us per sensor), a 404 " << ms(notFoundMs) << " ms; scrape / 404 "
            << QString::number(scrapeMs / notFoundMs, 'f', 1) << " (medians of 101 and 51)" << Qt::endl;
    }

    // An alarm through the real sound player: the window's thread during it.
    // The sound is the monitor's own, found beside this program as the
    // monitor finds it beside itself; without it the player falls back to the
    // desktop's sound, which the line then says.
    {
        const QString sound = soundPath(QStringLiteral("wsd.wav"));
        const bool found = QFileInfo::exists(sound);
        const std::optional<int> lengthMs = soundLengthMs(sound);
        setSoundPlayer(nullptr);
        Probe probe;
        QElapsedTimer clock;
        clock.start();
        probe.start();
        PlayAlarm(QStringLiteral("wsd.wav"));
        const double gapMs = probe.stop();
        const double soundMs = msSince(clock);
        setSoundPlayer(&player);
        out << Qt::endl << "alarm " << QDir::toNativeSeparators(sound);
        if (!found)
            out << " (missing: the desktop's default sound played instead)";
        else if (lengthMs)
            out << " (" << QString::number(*lengthMs / 1000.0, 'f', 2) << " s)";
        else
            out << " (length unknown: not a PCM WAV file)";
        out << " through the sound card: " << ms(soundMs) << " ms, longest gap of the window's thread "
            << ms(gapMs) << " ms";
        if (soundMs < 500)
            out << " (nothing played: no sound device; scripts/with-null-sink.sh gives one)";
        out << Qt::endl;
    }

    mydm = nullptr;
    frmMain = nullptr;
    return 0;
}
