// hvi-statements-floor: the floor of the monitor's steady state. Once a
// second it runs what the three monitors' ticks send to the database, through
// plain Qt SQL and nothing else, and steps every result to its end:
//   - the pool: the two maxima once, then the current processes and sessions,
//     each over a logon of its own (the pool monitor logs on afresh for each);
//   - the pending count, the readings and the aggregation for N = 2, over the
//     pool's last logon, which the monitor's shared connection keeps.
// It prints the CPU time it used (user and system) over the seconds asked
// for, which steady.sh sets against the monitor's own.
//
//   hvi-statements-floor DBFILE [--seconds S] [--interval MS]

#include "Un_WSDMonitor.h"
#include "statements.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTimer>

#include <cstdio>
#include <sys/resource.h>

namespace {

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

class Floor
{
public:
    explicit Floor(QString path) : m_path(std::move(path)) {}
    ~Floor() { logoff(); }

    void tick()
    {
        if (m_first) {
            scalar(hvi::sql::MaxProcesses);
            scalar(hvi::sql::MaxSessions);
            m_first = false;
        }
        scalar(hvi::sql::CurrentProcesses);
        scalar(hvi::sql::CurrentSessions);
        step(hvi::sql::PendingCount);
        step(hvi::ReadingsStatement(2));
        step(hvi::AggregationStatement(2));
    }

private:
    void logon()
    {
        logoff();
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("floor"));
        db.setDatabaseName(m_path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!db.open())
            std::fprintf(stderr, "hvi-statements-floor: cannot open %s\n", qPrintable(m_path));
    }
    void logoff()
    {
        if (QSqlDatabase::contains(QStringLiteral("floor"))) {
            QSqlDatabase::database(QStringLiteral("floor"), false).close();
            QSqlDatabase::removeDatabase(QStringLiteral("floor"));
        }
    }
    void scalar(const QString &sql)
    {
        logon();
        step(sql);
    }
    void step(const QString &sql)
    {
        QSqlQuery q(QSqlDatabase::database(QStringLiteral("floor"), false));
        q.setForwardOnly(true);
        if (!q.exec(sql))
            return;
        while (q.next()) {
        }
    }

    QString m_path;
    bool m_first = true;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Runs the three monitors' statements once a second."));
    parser.addHelpOption();
    const QCommandLineOption secondsOption(QStringLiteral("seconds"), QStringLiteral("How long."),
                                           QStringLiteral("S"), QStringLiteral("120"));
    const QCommandLineOption intervalOption(QStringLiteral("interval"), QStringLiteral("Milliseconds between ticks."),
                                            QStringLiteral("MS"), QStringLiteral("1000"));
    parser.addOptions({secondsOption, intervalOption});
    parser.addPositionalArgument(QStringLiteral("DBFILE"), QStringLiteral("The laboratory's database."));
    parser.process(app);
    if (parser.positionalArguments().size() != 1)
        parser.showHelp(2);

    Floor floor(parser.positionalArguments().at(0));
    const qint64 seconds = parser.value(secondsOption).toLongLong();
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [&floor] { floor.tick(); });
    QElapsedTimer clock;
    clock.start();
    const double cpuAtStart = cpuSeconds();
    timer.start(parser.value(intervalOption).toInt());
    QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
    QCoreApplication::exec();
    std::printf("cpu %.3f s in %.1f s\n", cpuSeconds() - cpuAtStart, double(clock.elapsed()) / 1000);
    return 0;
}
