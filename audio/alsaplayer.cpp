#include "alsaplayer.h"

#include "alsaerrors.h"

#include <QFile>
#include <QStandardPaths>

#include <alsa/asoundlib.h>
#include <sndfile.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace hvi {

namespace {

// The device buffer. Long enough to ride out a moment of load without a
// gap in the sound, short enough that stop() is heard at once.
constexpr unsigned bufferMicroseconds = 250000;

struct SoundFileCloser
{
    void operator()(SNDFILE *file) const { sf_close(file); }
};
using SoundFile = std::unique_ptr<SNDFILE, SoundFileCloser>;

struct PcmCloser
{
    void operator()(snd_pcm_t *pcm) const { snd_pcm_close(pcm); }
};
using Pcm = std::unique_ptr<snd_pcm_t, PcmCloser>;

struct Sound
{
    SoundFile file;
    SF_INFO info;
};

std::optional<Sound> openSound(const QString &path)
{
    SF_INFO info{};
    SoundFile file(sf_open(QFile::encodeName(path).constData(), SFM_READ, &info));
    if (!file || info.channels < 1 || info.samplerate < 1)
        return std::nullopt;
    return Sound{std::move(file), info};
}

Pcm openPcm()
{
    // Opened non-blocking so that a device held by another program, or a
    // sound server that is not running, fails at once instead of waiting;
    // then switched to blocking writes.
    snd_pcm_t *raw = nullptr;
    if (snd_pcm_open(&raw, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0)
        return nullptr;
    Pcm pcm(raw);
    if (snd_pcm_nonblock(raw, 0) < 0)
        return nullptr;
    return pcm;
}

// Writes frames interleaved frames; false when the device is lost.
bool writeAll(snd_pcm_t *pcm, const short *data, snd_pcm_uframes_t frames, int channels)
{
    while (frames > 0) {
        const snd_pcm_sframes_t written = snd_pcm_writei(pcm, data, frames);
        if (written < 0) {
            // An underrun on a busy machine or a suspend: recover and go on.
            if (snd_pcm_recover(pcm, int(written), 1) < 0)
                return false;
            continue;
        }
        data += written * channels;
        frames -= snd_pcm_uframes_t(written);
    }
    return true;
}

enum class Outcome {
    Played,
    Unplayable, // this sound cannot be played; another one may
    NoDevice, // nothing can be played
};

Outcome playSound(Sound &sound, const std::atomic<unsigned> &stops, unsigned stopsAtStart)
{
    Pcm pcm = openPcm();
    if (!pcm)
        return Outcome::NoDevice;
    const int channels = sound.info.channels;
    // libsndfile converts every format to 16-bit samples; the "default"
    // device converts rate and channels as needed.
    if (snd_pcm_set_params(pcm.get(), SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, unsigned(channels),
                           unsigned(sound.info.samplerate), 1, bufferMicroseconds)
        < 0)
        return Outcome::Unplayable;

    // Small chunks, so that a stop() is noticed soon.
    const sf_count_t chunkFrames = std::max(1, sound.info.samplerate / 20);
    std::vector<short> buffer(size_t(chunkFrames) * size_t(channels));
    for (;;) {
        if (stops.load() != stopsAtStart) {
            snd_pcm_drop(pcm.get());
            return Outcome::Played;
        }
        const sf_count_t frames = sf_readf_short(sound.file.get(), buffer.data(), chunkFrames);
        if (frames <= 0)
            break;
        if (!writeAll(pcm.get(), buffer.data(), snd_pcm_uframes_t(frames), channels))
            return Outcome::Played;
    }
    // Returns once the last sample has been heard.
    snd_pcm_drain(pcm.get());
    return Outcome::Played;
}

} // namespace

bool AlsaSoundPlayer::play(const QString &path)
{
    if (path.isEmpty()) {
        stop();
        return false;
    }
    silenceAlsaErrors();
    const unsigned stopsAtStart = m_stops.load();
    QStringList candidates{path};
    candidates += defaultSoundPaths();
    // Blocks for the whole sound; the caller plays it off the window's thread.
    for (const QString &candidate : std::as_const(candidates)) {
        std::optional<Sound> sound = openSound(candidate);
        if (!sound)
            continue;
        switch (playSound(*sound, m_stops, stopsAtStart)) {
        case Outcome::Played:
            return true;
        case Outcome::NoDevice:
            return false;
        case Outcome::Unplayable:
            break;
        }
    }
    return false;
}

void AlsaSoundPlayer::stop()
{
    ++m_stops;
}

QStringList defaultSoundPaths()
{
    QStringList paths;
    for (const char *name : {"dialog-warning.oga", "bell.oga"}) {
        const QString path = QStandardPaths::locate(QStandardPaths::GenericDataLocation,
                                                    QStringLiteral("sounds/freedesktop/stereo/")
                                                            + QLatin1String(name));
        if (!path.isEmpty())
            paths.append(path);
    }
    return paths;
}

} // namespace hvi
