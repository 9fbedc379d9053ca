#include "winmmplayer.h"

#include "waiting.h"

#include <QByteArray>
#include <QDir>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <mmsystem.h>

namespace hvi {

bool WinmmSoundPlayer::play(const QString &path)
{
    if (path.isEmpty()) {
        stop();
        return false;
    }
    // toLocal8Bit is the ANSI code page on Windows.
    const QByteArray name = QDir::toNativeSeparators(path).toLocal8Bit();
    // PlaySoundA returns when the sound has ended: it plays on a thread of
    // its own while the window keeps repainting (its ticks and input wait).
    bool played = false;
    runOffThread([&] { played = PlaySoundA(name.constData(), nullptr, 0) != FALSE; });
    return played;
}

void WinmmSoundPlayer::stop()
{
    (void)PlaySoundA(nullptr, nullptr, 0);
}

} // namespace hvi
