// hvi-history-clock FILE RETENTION_DAYS EVENTS: opens the event history at
// FILE with that retention (its start applies it), appends EVENTS events
// stamped by this process's clock, waits until everything is written and
// prints "clock MS", the time it went by. The clock tests run it under
// libfaketime, with the wall clock moved and the monotonic clock left alone.

#include "eventhistory.h"

#include <QCoreApplication>

#include <cstdio>

using namespace hvi;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: hvi-history-clock FILE RETENTION_DAYS EVENTS\n");
        return 2;
    }
    EventHistory history(QString::fromLocal8Bit(argv[1]), QByteArray(argv[2]).toInt());
    const int events = QByteArray(argv[3]).toInt();
    for (int i = 0; i < events; ++i)
        history.append(HistoryEvent{QDateTime::currentDateTime(), Monitor::Pool, EventKind::Alarm,
                                    QStringLiteral("new"), QStringLiteral("210"), QStringLiteral("jcs.wav"), {}});
    if (!history.waitForIdle(60000))
        return 1;
    std::printf("clock %lld\n", static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
    return 0;
}
