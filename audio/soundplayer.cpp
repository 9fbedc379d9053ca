#include "soundplayer.h"

#include "alsaplayer.h"

namespace hvi {

namespace {
SoundPlayer *installedPlayer = nullptr;
} // namespace

SoundPlayer &soundPlayer()
{
    // Never destroyed: a sound or mixer call given up on may still run in
    // it at exit.
    static AlsaSoundPlayer *real = new AlsaSoundPlayer;
    return installedPlayer ? *installedPlayer : *real;
}

void setSoundPlayer(SoundPlayer *p)
{
    installedPlayer = p;
}

} // namespace hvi
