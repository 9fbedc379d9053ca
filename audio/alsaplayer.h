#pragma once
// The program's sound player: reads a sound file (a PCM WAV file itself, any
// other with libsndfile, loaded at its first need) and plays it through
// ALSA's "default" PCM (the desktop's sound server, or the first card on
// plain ALSA) or the device [Alarm] Device= names (alsaoutput.h), with the
// sound server's stream set to full volume (pulselatency.h), returning
// once the sound has been heard to its end: after the device has drained,
// and after the latency of the sink behind it.
// It blocks its caller for that long (and for as long as a sound server that
// hangs holds it): the alarm plays it off the window's thread.

#include "soundplayer.h"

#include <QStringList>

#include <atomic>

namespace hvi {

class AlsaSoundPlayer : public SoundPlayer
{
public:
    // An empty path stops what is playing and plays nothing.
    bool play(const QString &path) override;
    // Safe to call from any thread: a play() under way stops within the
    // length of the device buffer and returns.
    void stop() override;
    // Known once the last sample has been handed to the device.
    [[nodiscard]] int deviceLatencyMs() const override { return m_latencyMs.load(); }

private:
    // Counts stop() calls; a play() ends when it changes under it.
    std::atomic<unsigned> m_stops{0};
    std::atomic<int> m_latencyMs{0};
};

// The system's default sound, most wanted first: the freedesktop sound
// theme's warning, then its bell, wherever the data directories hold them.
[[nodiscard]] QStringList defaultSoundPaths();

} // namespace hvi
