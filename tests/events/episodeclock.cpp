// hvi-episode-clock FILE MS: a pool breach of MS milliseconds as the desk's
// recorder sees it (a breaching tick every 100 ms, then one that is not),
// its rows in the event history at FILE, on the system's clocks. It prints
// "started" once the breach has begun, and at its end "length MS". The clock
// tests run it under libfaketime and move its wall clock in between.

#include "eventhistory.h"
#include "monitorrecorder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <cstdio>

using namespace hvi;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: hvi-episode-clock FILE MS\n");
        return 2;
    }
    EventHistory history(QString::fromLocal8Bit(argv[1]));
    MonitorRecorder recorder;
    QObject::connect(&recorder, &MonitorRecorder::episodeRecorded, &history, &EventHistory::appendEpisodeRow);
    qint64 length = -1;
    QObject::connect(&recorder, &MonitorRecorder::episodeEnded, &history,
                     [&length](const AlarmEpisode &episode) { length = episode.lengthMs; });
    const qint64 breachMs = QByteArray(argv[2]).toLongLong();
    const QString limit = QStringLiteral("210");
    recorder.switched(Monitor::Pool, true);
    QElapsedTimer clock;
    clock.start();
    for (bool first = true; clock.elapsed() < breachMs; first = false) {
        recorder.breached(Monitor::Pool, QStringLiteral("215"), limit);
        recorder.alarm(Monitor::Pool, QStringLiteral("215"), limit, QStringLiteral("jcs.wav"));
        recorder.tickDone(Monitor::Pool);
        if (first) {
            std::printf("started\n");
            std::fflush(stdout);
        }
        QThread::msleep(100);
    }
    recorder.tickDone(Monitor::Pool); // no breach: it is over
    if (!history.waitForIdle(60000))
        return 1;
    std::printf("length %lld\n", static_cast<long long>(length));
    return 0;
}
