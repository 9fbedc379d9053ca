#pragma once
// The program's sound player on Windows: PlaySoundA of winmm with the flags
// 0 (synchronous; the name is tried as a sound event of the system's sound
// settings, then as a file; a name that finds no sound plays the system's
// default sound). The name is the path in the system's ANSI code page.

#include "soundplayer.h"

namespace hvi {

class WinmmSoundPlayer : public SoundPlayer
{
public:
    // An empty path stops what is playing and plays nothing.
    bool play(const QString &path) override;
    // PlaySoundA with no name: stops the sound that PlaySoundA is playing.
    void stop() override;
};

} // namespace hvi
