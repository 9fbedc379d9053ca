// Sounds the alarm COUNT times in a row as the monitor does (PlayAlarm: the
// level to full, the sound from the program's own folder, the level back),
// and says what it did, one line each, for tests/audio/alarm-heard.sh, which
// records the sound server's sink meanwhile. It is copied into the folder it
// is to be tried from (a Chinese one with a space, say) with the sound.
//
//   hvi-alarm-probe SOUND COUNT

#include "funVolume.h"
#include "soundbound.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include <cstdio>

#ifdef Q_OS_WIN
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

namespace {
void say(const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}
} // namespace

int main(int argc, char **argv)
{
    const QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 3) {
        say(QStringLiteral("usage: hvi-alarm-probe SOUND COUNT"));
        return 2;
    }
    const QString sound = args.at(1);
    const int count = args.at(2).toInt();
#ifdef Q_OS_WIN
    say(QStringLiteral("code page %1").arg(GetACP()));
#endif
    const QString path = hvi::soundPath(sound);
    say(QStringLiteral("sound %1 (%2 ms), exists %3")
            .arg(QDir::toNativeSeparators(path))
            .arg(hvi::soundLengthMs(path).value_or(-1))
            .arg(QFileInfo::exists(path) ? QStringLiteral("yes") : QStringLiteral("no")));
    for (int i = 1; i <= count; ++i) {
        QElapsedTimer took;
        took.start();
        hvi::PlayAlarm(sound);
        say(QStringLiteral("alarm %1 took %2 ms").arg(i).arg(took.elapsed()));
        // A pause as between two ticks, so that the recording tells the
        // alarms apart.
        if (i < count)
            QThread::msleep(400);
    }
    return 0;
}
