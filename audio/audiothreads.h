#pragma once
// The alarm's calls to the sound server, off the window's thread and bounded,
// for every platform's mixer and player alike. A sound server that stops
// answering blocks its client library (ALSA's pulse plugin, winmm) for as
// long as it hangs; the window's thread must never wait for that, and the
// monitors' ticks, held while it waits, must not wait for long either.
//
// Both run their calls with boundedcall.h:
// - Mixer: every step of a volume call (count the devices, open one, find a
//   line, its control, read or write, close) runs on one mixer thread, in
//   order, and is waited for at most mixerStepMs. A step that does not answer
//   by then is given up: that call ends there, and until the step returns
//   every further step fails at once rather than wait again. One thread,
//   however long the server hangs.
// - Sound: each sound plays on a thread of its own and is waited for at most
//   its length plus a margin (soundbound.h); then it is stopped and given up,
//   its thread left to end by itself. While maxHungSounds of them hang, no
//   further sound is tried.
// A quit ends these waits too.

#include "waiting.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace hvi {

// How long one step of a mixer call may take. A step takes a few
// milliseconds, opening the device through PulseAudio a few tens.
inline constexpr int mixerStepMs = 1000;
// Sounds given up on that may still hang before no further one is tried.
inline constexpr int maxHungSounds = 2;

class MixerThread
{
public:
    // Runs step on the mixer's thread and waits for it at most mixerStepMs.
    // Fails at once (TimedOut) while a step given up on still hangs. With
    // blockingMs >= 0 it waits blocking, without an event loop, at most that
    // long, behind any step that hangs: for the last steps of a quit.
    static WaitEnd run(const std::function<void()> &step, int blockingMs = -1);
    // Runs step on the mixer's thread after everything before it, without
    // waiting (closing a device after a step that hangs).
    static void post(std::function<void()> step);
    // True while a step given up on has not returned.
    [[nodiscard]] static bool hung();
};

// How playing a sound ended.
enum class PlayEnd {
    Played,    // it played to its end (or its player found nothing to play)
    GivenUp,   // it did not end within its bound and was stopped
    NotTried,  // too many earlier sounds still hang
    Quitting,  // the program quits: the sound was stopped
};

// Stops any sound under way, then plays path with soundPlayer() on a thread
// of its own, waiting at most soundBoundMs(path). played: what the player
// returned, when it returned in time.
PlayEnd playBounded(const QString &path, bool *played = nullptr);

// Sounds given up on whose thread has not ended yet.
[[nodiscard]] int hungSounds();

} // namespace hvi
