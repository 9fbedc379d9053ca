#include "soundplayer.h"

#include "alsaplayer.h"

namespace hvi {

namespace {
SoundPlayer *installedPlayer = nullptr;
} // namespace

SoundPlayer &soundPlayer()
{
    static AlsaSoundPlayer real;
    return installedPlayer ? *installedPlayer : real;
}

void setSoundPlayer(SoundPlayer *p)
{
    installedPlayer = p;
}

} // namespace hvi
