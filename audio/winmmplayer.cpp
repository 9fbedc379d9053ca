#include "winmmplayer.h"

#include "boundedcall.h"
#include "logging.h"
#include "soundbound.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <mmsystem.h>

namespace hvi {

namespace {

// The stop calls' threads: a stop that hangs in the sound service costs one.
BoundedCalls &stopCalls()
{
    // Never destroyed: at exit a stop may still hang.
    static auto *calls = new BoundedCalls("sound stop", 1);
    return *calls;
}

// A stop call under way on its thread. play() waits for it before its own
// sound starts: a stop that landed after the next sound had started would
// end that sound at once, and the alarm would be silent.
std::mutex stopMutex;
std::condition_variable stopDone;
bool stopping = false;
// Stop calls asked for so far: a sound cut short by one is not played again.
std::atomic<unsigned> stopRequests{0};
// How long play() waits for a stop call under way; one that takes longer
// hangs in the sound service, and the sound is tried anyway.
constexpr auto stopWait = std::chrono::milliseconds(1000);
// A sound that ends before this share of its length did not play whole.
constexpr int shortPercent = 80;

bool playMemory(const QByteArray &image)
{
    return PlaySoundW(reinterpret_cast<LPCWSTR>(image.constData()), nullptr,
                      SND_MEMORY | SND_SYNC | SND_NODEFAULT)
        != FALSE;
}

// The system's default sound, as PlaySound's flags 0 play it for a name
// that finds nothing.
bool playDefault()
{
    return PlaySoundW(L"SystemDefault", nullptr, SND_ALIAS | SND_SYNC) != FALSE;
}

QString lastError()
{
    const DWORD code = GetLastError();
    return code == 0 ? QStringLiteral("no system error code") : qt_error_string(int(code));
}

} // namespace

std::optional<QByteArray> readSoundFile(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    // No alarm comes near this; a larger file is not a sound for an alarm.
    constexpr qint64 largest = 64 * 1024 * 1024;
    if (file.size() > largest) {
        if (error)
            *error = QStringLiteral("larger than 64 MiB");
        return std::nullopt;
    }
    QByteArray image = file.readAll();
    if (image.size() < 12 || !image.startsWith("RIFF") || image.mid(8, 4) != "WAVE") {
        if (error)
            *error = QStringLiteral("not a WAV file");
        return std::nullopt;
    }
    return image;
}

bool WinmmSoundPlayer::play(const QString &path)
{
    {
        std::unique_lock lock(stopMutex);
        stopDone.wait_for(lock, stopWait, [] { return !stopping; });
    }
    // Whatever PlaySound still plays stops first.
    (void)PlaySoundW(nullptr, nullptr, 0);
    if (path.isEmpty())
        return false;

    QString why;
    const std::optional<QByteArray> image = readSoundFile(path, &why);
    if (!image) {
        qCWarning(lcSound).noquote() << QStringLiteral("%1 cannot be played (%2); the system's default sound plays")
                                            .arg(QDir::toNativeSeparators(path), why);
        return playDefault();
    }
    const int lengthMs = soundLengthMs(path).value_or(0);
    bool ok = false;
    for (int attempt = 1; attempt <= 2; ++attempt) {
        const unsigned stopsBefore = stopRequests.load();
        QElapsedTimer took;
        took.start();
        ok = playMemory(*image);
        const qint64 ms = took.elapsed();
        if (stopRequests.load() != stopsBefore)
            return ok;
        const bool whole = ok && ms * 100 >= qint64(lengthMs) * shortPercent;
        if (whole)
            return true;
        const QString reason = ok ? QStringLiteral("it returned after %1 ms of its %2 ms").arg(ms).arg(lengthMs)
                                  : QStringLiteral("PlaySound failed after %1 ms: %2").arg(ms).arg(lastError());
        qCWarning(lcSound).noquote() << QStringLiteral("The alarm sound %1 did not play whole: %2; %3")
                                            .arg(QDir::toNativeSeparators(path), reason,
                                                 attempt == 1 ? QStringLiteral("playing it once more")
                                                              : QStringLiteral("given up"));
    }
    return ok || playDefault();
}

void WinmmSoundPlayer::stop()
{
    {
        const std::lock_guard lock(stopMutex);
        if (stopping)
            return;
        stopping = true;
    }
    ++stopRequests;
    // Not waited for: the caller is the sound's bound giving up on it.
    CallThread thread(stopCalls());
    (void)thread.post([] {
        (void)PlaySoundW(nullptr, nullptr, 0);
        {
            const std::lock_guard lock(stopMutex);
            stopping = false;
        }
        stopDone.notify_all();
    });
}

std::unique_ptr<SoundPlayer> platformSoundPlayer()
{
    return std::make_unique<WinmmSoundPlayer>();
}

} // namespace hvi
