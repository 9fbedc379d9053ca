// hvi-history-writer FILE: appends events to the event history at FILE
// without end and prints "committed ID VALUE" as each one is committed, until
// it is killed. The history test kills it mid-run and checks the file.

#include "eventhistory.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QSemaphore>

#include <cstdio>

using namespace hvi;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The test reads stdout; one log line per event is of no use to it.
    QLoggingCategory::setFilterRules(QStringLiteral("hvi.events.info=false"));
    if (argc != 2) {
        std::fprintf(stderr, "usage: hvi-history-writer FILE\n");
        return 2;
    }
    // Keeps the writer's queue short, so that what is printed trails what
    // was appended by a few events only.
    QSemaphore inFlight(16);
    EventHistory history(QString::fromLocal8Bit(argv[1]), 3650);
    QObject::connect(
        &history, &EventHistory::eventWritten, &history,
        [&](qint64 id, const HistoryEvent &event) {
            std::printf("committed %lld %s\n", static_cast<long long>(id), qPrintable(event.value));
            std::fflush(stdout);
            inFlight.release();
        },
        Qt::DirectConnection);
    for (qint64 i = 0;; ++i) {
        inFlight.acquire();
        history.append(HistoryEvent{QDateTime::currentDateTime(), allMonitors[size_t(i % 3)], EventKind::Alarm,
                                    QString::number(i), QStringLiteral("210"), QStringLiteral("jcs.wav"),
                                    QStringLiteral("written until killed")});
    }
}
