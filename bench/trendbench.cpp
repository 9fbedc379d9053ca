// hvi-trend-bench: the trend plots on the laboratory of hvi-bench (build it
// with `hvi-bench --db FILE --build-only`). Reports, medians of runs:
//   - the plots' statements (one sensor, 30 days; the report's, in time
//     order; the sensor list) and the monitor's readings statement (N = 20)
//     on copies of the file without the readings' indexes, with the
//     monitor's (N_SENSORID, N_ID) alone, and with (N_SENSORID, D_TIME) too;
//   - the trend window opening a 30-day plot of one sensor: the time from the
//     data's arrival to the plots' being ready to paint, plus the paint, and
//     the longest time its thread was away from its event loop meanwhile (a
//     timer every 5 ms stands for the window system).

#include "Un_WSDMonitor.h"
#include "conditioningreport.h"
#include "sqlobjects.h"
#include "trendplot.h"
#include "trendqueries.h"
#include "trendwindow.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace hvi;

namespace {

QTextStream out(stdout);

[[noreturn]] void fail(const QString &why)
{
    QTextStream(stderr) << "hvi-trend-bench: " << why << Qt::endl;
    std::exit(1);
}

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0.0 : v.at(v.size() / 2);
}

QString ms(double value)
{
    return QString::number(value, 'f', value < 10 ? 2 : 1);
}

// The indexes a copy of the laboratory has for one column of the table.
const QStringList noIndex{};
const QStringList monitorsIndex{
    QStringLiteral("CREATE INDEX ix_tm_sensor ON B_CTN_TEMPERATUREMOISTURE (N_SENSORID, N_ID)")};
const QStringList bothIndexes{
    QStringLiteral("CREATE INDEX ix_tm_sensor ON B_CTN_TEMPERATUREMOISTURE (N_SENSORID, N_ID)"),
    QStringLiteral("CREATE INDEX ix_tm_sensor_time ON B_CTN_TEMPERATUREMOISTURE (N_SENSORID, D_TIME)")};

struct Statement
{
    QString name;
    QString sql;
    QVariantList values;
};

// Executes each statement runs times on a copy of path with indexes; the
// median milliseconds of each, stepped to the end of its result.
QList<double> timeStatements(const QString &path, const QStringList &indexes, const QList<Statement> &statements,
                             int runs, const QString &folder)
{
    const QString copy = folder + QStringLiteral("/copy.db");
    QFile::remove(copy);
    if (!QFile::copy(path, copy))
        fail(QStringLiteral("cannot copy %1").arg(path));
    const QString name = QUuid::createUuid().toString();
    QList<double> medians;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(copy);
        if (!db.open())
            fail(db.lastError().text());
        QSqlQuery q(db);
        for (const QString &sql : {QStringLiteral("DROP INDEX IF EXISTS ix_tm_sensor"),
                                   QStringLiteral("DROP INDEX IF EXISTS ix_tm_sensor_time")})
            q.exec(sql);
        for (const QString &sql : indexes) {
            if (!q.exec(sql))
                fail(q.lastError().text());
        }
        q.exec(QStringLiteral("ANALYZE"));
        for (const Statement &s : statements) {
            QList<double> times;
            for (int run = 0; run < runs; ++run) {
                QElapsedTimer t;
                t.start();
                QSqlQuery r(db);
                r.setForwardOnly(true);
                r.prepare(s.sql);
                for (const QVariant &v : s.values)
                    r.addBindValue(v);
                if (!r.exec())
                    fail(s.name + QStringLiteral(": ") + r.lastError().text());
                while (r.next()) {
                }
                times.append(double(t.nsecsElapsed()) / 1e6);
            }
            medians.append(median(times));
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    QFile::remove(copy);
    return medians;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Times the trend plots on a large laboratory."));
    parser.addHelpOption();
    const QCommandLineOption runsOption(QStringLiteral("runs"), QStringLiteral("Runs per figure (median)."),
                                        QStringLiteral("count"), QStringLiteral("5"));
    parser.addOptions({runsOption});
    parser.addPositionalArgument(QStringLiteral("DBFILE"), QStringLiteral("The laboratory of hvi-bench --db."));
    parser.process(app);
    if (parser.positionalArguments().size() != 1)
        parser.showHelp(2);
    const QString path = parser.positionalArguments().constFirst();
    const int runs = std::max(1, parser.value(runsOption).toInt());
    if (!QFile::exists(path))
        fail(QStringLiteral("%1 does not exist: build it with hvi-bench --db %1 --build-only").arg(path));

    // The last reading's time: the 30 days end a minute after it.
    const QTimeZone zone = QTimeZone::systemTimeZone();
    qint64 endMs = 0;
    qint64 rows = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("probe"));
        db.setDatabaseName(path);
        if (!db.open())
            fail(db.lastError().text());
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SELECT max(D_TIME), count(*) FROM B_CTN_TEMPERATUREMOISTURE")) || !q.next())
            fail(q.lastError().text());
        endMs = readTime(q.value(0), zone) + 60 * 1000;
        rows = q.value(1).toLongLong();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("probe"));
    const qint64 fromMs = endMs - 30LL * 86400 * 1000;
    const qint64 sensor = 65910101;
    out << "hvi-trend-bench: " << rows << " readings in " << path << "; milliseconds, median of " << runs
        << " runs" << Qt::endl
        << Qt::endl;

    const QVariantList range{sensor, boundTime(QStringLiteral("QSQLITE"), fromMs, zone),
                             boundTime(QStringLiteral("QSQLITE"), endMs, zone)};
    const QList<Statement> statements{
        {QStringLiteral("plot: one sensor, 30 days"), sql::SensorRange, range},
        {QStringLiteral("report: the same in time order"), sql::SensorReadings, range},
        {QStringLiteral("sensor list"), sql::Sensors, {}},
        {QStringLiteral("monitor's readings, N = 20"), ReadingsStatement(20), {}},
    };
    QTemporaryDir folder;
    const QList<double> none = timeStatements(path, noIndex, statements, runs, folder.path());
    const QList<double> monitors = timeStatements(path, monitorsIndex, statements, runs, folder.path());
    const QList<double> both = timeStatements(path, bothIndexes, statements, runs, folder.path());
    out << "| statement | no index | (N_SENSORID, N_ID) | and (N_SENSORID, D_TIME) |" << Qt::endl
        << "|---|---:|---:|---:|" << Qt::endl;
    for (qsizetype i = 0; i < statements.size(); ++i)
        out << "| " << statements.at(i).name << " | " << ms(none.at(i)) << " | " << ms(monitors.at(i)) << " | "
            << ms(both.at(i)) << " |" << Qt::endl;
    out << Qt::endl;

    // The window, on the file as it is (the laboratory's indexes).
    TSQLConnection connection;
    ConnectionSettings settings;
    settings.driver = QStringLiteral("QSQLITE");
    settings.database = path;
    connection.configure(settings);
    TrendWindow window(&connection);
    window.setTimeZone(zone);
    window.setNow(endMs);
    window.resize(900, 560);
    window.show();
    QList<double> plotMs;
    QList<double> paintMs;
    QList<double> awayMs;
    QList<double> wholeMs;
    for (int run = 0; run < runs + 1; ++run) {
        QElapsedTimer probe;
        qint64 longest = 0;
        QTimer timer;
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            longest = std::max(longest, probe.restart());
        });
        QSignalSpy loaded(&window, &TrendWindow::loaded);
        QElapsedTimer whole;
        whole.start();
        probe.start();
        timer.start();
        window.setSource(sensor, 30 * 86400);
        if (loaded.isEmpty() && !loaded.wait(30000))
            fail(QStringLiteral("the plot did not load"));
        QElapsedTimer paint;
        paint.start();
        window.plotTemperature->repaint();
        window.plotMoisture->repaint();
        const double painted = double(paint.nsecsElapsed()) / 1e6;
        QCoreApplication::processEvents();
        timer.stop();
        longest = std::max(longest, probe.elapsed());
        if (run == 0)
            continue; // the first warms the file's pages and the fonts
        plotMs.append(double(window.lastPlotMs()));
        paintMs.append(painted);
        awayMs.append(double(longest));
        wholeMs.append(double(whole.nsecsElapsed()) / 1e6);
    }
    out << "trend window, 30 days of sensor " << sensor << " (" << window.lblTrendStatus->text() << "):" << Qt::endl
        << "  data arrived -> plots ready: " << ms(median(plotMs)) << " ms, paint of both plots "
        << ms(median(paintMs)) << " ms" << Qt::endl
        << "  from the choice to the paint (read included): " << ms(median(wholeMs)) << " ms" << Qt::endl
        << "  longest time the window's thread was away from its event loop: " << ms(median(awayMs))
        << " ms (median of runs; highest " << ms(*std::max_element(awayMs.begin(), awayMs.end())) << ")"
        << Qt::endl;
    connection.shutDown(5000);
    return 0;
}
