/*
 * Holds the player in force in an Installable slot whose default is the platform's player.
 */
#include "soundplayer.h"

#include "installable.h"

namespace hvi {

namespace {
using PlayerInForce = Installable<SoundPlayer, &platformSoundPlayer>;
} // namespace

SoundPlayer &soundPlayer()
{
    return PlayerInForce::get();
}

void setSoundPlayer(SoundPlayer *p)
{
    PlayerInForce::install(p);
}

} // namespace hvi
