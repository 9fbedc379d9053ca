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
    // The stop call (PlaySoundA with no name), then the sound, on the thread
    // that calls it; returns when the sound has ended. An empty path only
    // stops what is playing.
    bool play(const QString &path) override;
    // The stop call, made on a thread of its own so that the caller never
    // waits for the sound service; one at a time in the process.
    void stop() override;
};

} // namespace hvi
