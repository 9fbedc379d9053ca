// hvi-labsim: keeps a simulated laboratory database alive for the monitor.
//
//   hvi-labsim DBFILE [--interval SECONDS] [--once] [--seed N]
//
// Creates DBFILE when needed, seeds it, then writes one step of laboratory
// life every interval until SIGINT or SIGTERM. --once writes a single step
// and ends.

#include "laboratory.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QSocketNotifier>
#include <QSqlDatabase>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Signal handlers may only write to a descriptor; the event loop reads the
// other end and quits, so the database is closed in the ordinary way.
int signalPipe[2] = {-1, -1};

// Writes one byte to the first socket of the pair; simulate's notifier watches the second, so each
// SIGINT or SIGTERM wakes the event loop. write is one of the few calls allowed inside a signal
// handler.
void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[0], &byte, 1);
}

bool installSignalHandlers()
{
    // A connected pair: a byte written to descriptor 0 becomes readable on descriptor 1. The pair
    // exists before any handler is installed, so onSignal never writes to -1.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return false;
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes system calls interrupted by the signal resume instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    // Fails if either signal cannot be taken over.
    return ::sigaction(SIGINT, &action, nullptr) == 0 && ::sigaction(SIGTERM, &action, nullptr) == 0;
}

void printLine(const QString &line, FILE *to = stdout)
{
    std::fprintf(to, "%s\n", line.toLocal8Bit().constData());
    // Flushed per line so the status reaches a pipe or a log as it is printed.
    std::fflush(to);
}

int simulate(const QString &path, int intervalMs, bool once, quint32 seed)
{
    // A named connection, removed by main once simulate has returned and db no longer exists.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("labsim"));
    db.setDatabaseName(path);
    // Waits up to 5000 ms for a lock held by another connection to the same file, such as the
    // monitor reading, before a statement fails.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!db.open()) {
        printLine(QStringLiteral("hvi-labsim: cannot open %1: %2").arg(path, db.lastError().text()), stderr);
        return 1;
    }

    hvi::demo::Laboratory lab(db, seed);
    if (QSqlError e = lab.createSchema(); e.isValid()) {
        printLine(QStringLiteral("hvi-labsim: cannot create the tables: %1").arg(e.text()), stderr);
        return 1;
    }
    // Seeding runs only after the tables exist; any failure before the loop ends the run with 1.
    if (QSqlError e = lab.seedIfEmpty(QDateTime::currentDateTime()); e.isValid()) {
        printLine(QStringLiteral("hvi-labsim: cannot seed the database: %1").arg(e.text()), stderr);
        return 1;
    }

    // Counts consecutive failed steps; a success resets it to 0.
    int failures = 0;
    int exitCode = 0;
    // Captures by reference; the locals outlive every call, since the timer fires only inside
    // exec.
    auto step = [&] {
        hvi::demo::StepReport report;
        if (QSqlError e = lab.step(QDateTime::currentDateTime(), &report); e.isValid()) {
            printLine(QStringLiteral("hvi-labsim: step failed: %1").arg(e.text()), stderr);
            // A busy moment passes; a database that keeps failing ends the run.
            if (++failures >= 5) {
                exitCode = 1;
                // On the fifth failure in a row, e.g. five busy steps, the loop stops and 1 is
                // returned.
                QCoreApplication::quit();
            }
            return false;
        }
        failures = 0;
        printLine(report.statusLine());
        return true;
    };

    // --once writes a single step without timer or event loop, and its success sets the exit code.
    if (once)
        return step() ? 0 : 1;

    // The interval is shown in seconds, e.g. 2500 ms prints 2.5.
    printLine(QStringLiteral("hvi-labsim: %1 ready, a step every %2 s (Ctrl-C stops)").arg(path).arg(intervalMs / 1000.0));
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, step);
    // The first step comes one interval after start; seeding has already written the starting
    // state.
    timer.start(intervalMs);

    QSocketNotifier notifier(signalPipe[1], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [] {
        char byte;
        // Reading the byte empties the socket, so one signal triggers the notifier once.
        [[maybe_unused]] const ssize_t n = ::read(signalPipe[1], &byte, 1);
        QCoreApplication::quit();
    });

    QCoreApplication::exec();
    printLine(QStringLiteral("hvi-labsim: stopped"));
    // 0 unless steps kept failing.
    return exitCode;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("hvi-labsim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Simulates the HVI laboratory database that the monitor watches."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("DBFILE"), QStringLiteral("SQLite database to create and keep alive."));
    const QCommandLineOption intervalOption(QStringLiteral("interval"), QStringLiteral("Seconds between steps (default 5)."),
                                            QStringLiteral("SECONDS"), QStringLiteral("5"));
    const QCommandLineOption onceOption(QStringLiteral("once"), QStringLiteral("Create and seed if needed, write one step, end."));
    const QCommandLineOption seedOption(QStringLiteral("seed"), QStringLiteral("Seed of the random course (default: random)."),
                                        QStringLiteral("N"));
    parser.addOption(intervalOption);
    parser.addOption(onceOption);
    parser.addOption(seedOption);
    // process handles --help and unknown options by itself and ends the program.
    parser.process(app);

    const QStringList args = parser.positionalArguments();
    if (args.size() != 1) {
        printLine(QStringLiteral("usage: hvi-labsim DBFILE [--interval SECONDS] [--once] [--seed N]"), stderr);
        // Usage errors end with 2, failures while running with 1.
        return 2;
    }
    bool ok = false;
    const double seconds = parser.value(intervalOption).toDouble(&ok);
    // E.g. 0.05 or "five" is refused; 3600 becomes 3600000 ms below, which fits an int.
    if (!ok || seconds < 0.1 || seconds > 3600) {
        printLine(QStringLiteral("hvi-labsim: --interval wants seconds between 0.1 and 3600"), stderr);
        return 2;
    }
    // A random seed is drawn each time and replaced when --seed is given; toUInt refuses negatives
    // and non-numbers.
    quint32 seed = QRandomGenerator::system()->generate();
    if (parser.isSet(seedOption)) {
        seed = parser.value(seedOption).toUInt(&ok);
        if (!ok) {
            printLine(QStringLiteral("hvi-labsim: --seed wants a whole number"), stderr);
            return 2;
        }
    }
    // Installed before the database opens, so a signal during seeding leaves its byte waiting and
    // the loop quits as soon as it starts.
    if (!installSignalHandlers()) {
        printLine(QStringLiteral("hvi-labsim: cannot install the signal handlers"), stderr);
        return 1;
    }

    const int code = simulate(args.first(), int(seconds * 1000), parser.isSet(onceOption), seed);
    // Only after simulate has returned, when no QSqlDatabase handle for "labsim" is left.
    QSqlDatabase::removeDatabase(QStringLiteral("labsim"));
    return code;
}
