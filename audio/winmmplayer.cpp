#include "winmmplayer.h"

#include <QByteArray>
#include <QDir>

#include <atomic>
#include <thread>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <mmsystem.h>

namespace hvi {

namespace {
// A stop call that hangs in the sound service keeps the next ones from
// piling up threads behind it.
std::atomic<bool> stopping{false};
} // namespace

bool WinmmSoundPlayer::play(const QString &path)
{
    // Whatever PlaySoundA still plays stops first.
    (void)PlaySoundA(nullptr, nullptr, 0);
    if (path.isEmpty())
        return false;
    // toLocal8Bit is the ANSI code page on Windows.
    const QByteArray name = QDir::toNativeSeparators(path).toLocal8Bit();
    return PlaySoundA(name.constData(), nullptr, 0) != FALSE;
}

void WinmmSoundPlayer::stop()
{
    if (stopping.exchange(true))
        return;
    std::thread([] {
        (void)PlaySoundA(nullptr, nullptr, 0);
        stopping = false;
    }).detach();
}

std::unique_ptr<SoundPlayer> platformSoundPlayer()
{
    return std::make_unique<WinmmSoundPlayer>();
}

} // namespace hvi
