// hvi-bench: how long the temperature and humidity monitor takes on a
// laboratory of realistic size, and how much of it is the database's own.
//
// It builds (or reuses) an SQLite database of S sensors with R readings each
// and reports, for several N (readings per sensor in the list), side by side:
//   - the database floor: both statements executed and stepped to their end
//     through Qt SQL, nothing converted or shown;
//   - the whole tick of the monitor as the timer runs it (statements, value
//     texts, list rewrite, alarm check) plus the repaint that follows, once
//     into an empty list and then again over a full one (in place);
//   - the list refresh alone: the same number of rows written into the
//     window's list from texts already in memory, into an empty list and in
//     place, plus the repaint.
// Medians of repeated runs. The alarm sound, the mixer and the message boxes
// are replaced by silent stand-ins, so nothing blocks, the machine's volume
// is left alone and the times hold no playback.

#include "UnMain.h"
#include "fakeaudio.h"
#include "funVolume.h"
#include "recordingdialogs.h"
#include "labelededit.h"
#include "readingsmodel.h"
#include "Un_MyDM.h"
#include "Un_WSDMonitor.h"
#include "laboratory.h"

#include <QApplication>
#include <QCommandLineParser>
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
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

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

// Rows as a readings refresh would show them, for the list-alone timing.
QList<ReadingRow> sampleRows(int count)
{
    QList<ReadingRow> rows;
    rows.reserve(count);
    for (int i = 0; i < count; ++i) {
        ReadingRow r;
        r.caption = QString::number(65920001 + i / 100);
        r.subItems = {QStringLiteral("2026-01-02 08:%1:00").arg(i % 60, 2, 10, QLatin1Char('0')),
                      QString::number(19.5 + (i % 30) / 10.0), i % 7 ? QStringLiteral("0") : QStringLiteral("1.7"),
                      QString::number(63.5 + (i % 40) / 10.0), QStringLiteral("0")};
        rows.append(std::move(r));
    }
    return rows;
}

void writeRows(ReadingsModel &model, const QList<ReadingRow> &rows)
{
    ReadingsModel::Rewrite rewrite(model);
    for (const ReadingRow &r : rows)
        rewrite.add(r.caption, r.subItems);
}

void clearList(ReadingsModel &model)
{
    ReadingsModel::Rewrite(model).finish();
}

QString ms(double v)
{
    return QString::number(v, 'f', v < 10 ? 2 : 1);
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
    parser.addOptions({sensorsOption, readingsOption, nOption, repeatOption, dbOption});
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

    out << qSetFieldWidth(6) << Qt::right << "N" << qSetFieldWidth(9) << "rows" << qSetFieldWidth(0) << " |"
        << qSetFieldWidth(10) << "readings" << qSetFieldWidth(8) << "check" << qSetFieldWidth(8) << "floor"
        << qSetFieldWidth(0) << " |" << qSetFieldWidth(9) << "tick new" << qSetFieldWidth(9) << "in place"
        << qSetFieldWidth(7) << "/floor" << qSetFieldWidth(7) << "gap" << qSetFieldWidth(0) << " |"
        << qSetFieldWidth(10) << "list new" << qSetFieldWidth(9) << "in place"
        << qSetFieldWidth(0) << Qt::endl;

    Connection floorDb(path, true);
    for (const int n : ns) {
        // Database floor.
        int rows = 0;
        const double readingsMs = timed(repeat, [&] { rows = stepThrough(floorDb.db(), ReadingsStatement(n)); });
        const double checkMs = timed(repeat, [&] { (void)stepThrough(floorDb.db(), AggregationStatement(n)); });

        // The whole tick, as the timer runs it, with the repaint that follows.
        window.ledtWsdPt->setText(QString::number(n));
        const auto tick = [&] {
            window.TimerWSDTimer();
            repaint();
        };
        const double tickNewMs = timed(repeat, tick, [&] { clearList(model); });
        QList<double> gaps;
        Probe probe;
        const double tickInPlaceMs = timed(
            repeat,
            [&] {
                probe.start();
                tick();
                gaps.append(probe.stop());
            },
            [&] {
                if (model.count() != rows)
                    tick();
            });
        const double gapMs = median(gaps);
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
            << QString::number(tickInPlaceMs / (readingsMs + checkMs), 'f', 2) << qSetFieldWidth(7) << ms(gapMs)
            << qSetFieldWidth(0) << " |" << qSetFieldWidth(10)
            << ms(listNewMs) << qSetFieldWidth(9) << ms(listInPlaceMs) << qSetFieldWidth(0) << Qt::endl;
    }

    out << Qt::endl
        << "floor: both statements stepped to their end, nothing converted; tick: TimerWSDTimer and the"
           " repaint,\ninto an empty list (new) or over a full one (in place), /floor its ratio to the floor;"
           " gap: the\nlongest time the window's thread was away during the in-place tick; list: the same rows"
           " from\nmemory into the window's list and the repaint. Alarms that would have sounded: "
        << player.played.size() << "; message boxes: " << boxes.errors.size() + boxes.messages.size() << Qt::endl;

    // An alarm through the real sound player: the window's thread during it.
    {
        setSoundPlayer(nullptr);
        Probe probe;
        QElapsedTimer clock;
        clock.start();
        probe.start();
        PlayAlarm(QStringLiteral("wsd.wav"));
        const double gapMs = probe.stop();
        const double soundMs = msSince(clock);
        setSoundPlayer(&player);
        out << Qt::endl << "alarm wsd.wav through the sound card: " << ms(soundMs) << " ms, longest gap of the"
            << " window's thread " << ms(gapMs) << " ms";
        if (soundMs < 500)
            out << " (nothing played: no sound device; scripts/with-null-sink.sh gives one)";
        out << Qt::endl;
    }

    mydm = nullptr;
    frmMain = nullptr;
    return 0;
}
