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
#ifdef Q_OS_WIN
    static WinmmSoundPlayer real;
#else
    static AlsaSoundPlayer real;
#endif
    return installedPlayer ? *installedPlayer : real;
}

void setSoundPlayer(SoundPlayer *p)
{
    installedPlayer = p;
}

} // namespace hvi
