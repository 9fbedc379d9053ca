#pragma once
// Synchronous sound playback, behind an interface so that tests can record
// what was played and each platform can bring its own. play() simply plays
// on the thread that calls it; the alarm calls it on a thread of its own and
// waits for it with a limit (audiothreads.h), so a player that hangs costs
// the alarm its sound, never the window its thread.

#include <QString>

#include <memory>

namespace hvi {

class SoundPlayer
{
public:
    virtual ~SoundPlayer() = default;
    // Plays the sound file at path and returns when it has ended. A path that
    // cannot be found or played falls back to the system's default sound;
    // when nothing can be played, nothing sounds. Returns whether anything
    // was played.
    virtual bool play(const QString &path) = 0;
    // Stops the sound that play() is playing, if any: from any thread, and
    // at once (it must not wait for the sound server).
    virtual void stop() = 0;
    // For the sound under way, from any thread: how long, in milliseconds,
    // the device takes to play what it has been given, once that is known
    // (0 before, or when there is nothing to add to the sound's own length).
    [[nodiscard]] virtual int deviceLatencyMs() const { return 0; }
};

// The platform's player: ALSA's, or PlaySoundA on Windows (the back-end that
// the build compiles defines it).
[[nodiscard]] std::unique_ptr<SoundPlayer> platformSoundPlayer();

// The player in force: the platform's unless a test installed its own.
SoundPlayer &soundPlayer();
// Installs p (not owned); nullptr restores the real player.
void setSoundPlayer(SoundPlayer *p);

} // namespace hvi
