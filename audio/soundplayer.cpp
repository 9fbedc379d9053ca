#include "soundplayer.h"

#ifdef Q_OS_WIN
#include "winmmplayer.h"
#else
#include "alsaplayer.h"
#endif

namespace hvi {

namespace {
SoundPlayer *installedPlayer = nullptr;
} // namespace

SoundPlayer &soundPlayer()
{
    // Never destroyed: a sound or mixer call given up on may still run in
    // it at exit.
#ifdef Q_OS_WIN
    static WinmmSoundPlayer *real = new WinmmSoundPlayer;
#else
    static AlsaSoundPlayer *real = new AlsaSoundPlayer;
#endif
    return installedPlayer ? *installedPlayer : *real;
}

void setSoundPlayer(SoundPlayer *p)
{
    installedPlayer = p;
}

} // namespace hvi
