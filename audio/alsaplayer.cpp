#include "alsaplayer.h"

#include "alsaerrors.h"
#include "alsaoutput.h"
#include "logging.h"
#include "pulselatency.h"
#include "wavfile.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QLibrary>
#include <QStandardPaths>

#include <alsa/asoundlib.h>
// Only its declarations: libsndfile is loaded when first needed (SndFile).
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace hvi {

namespace {

// The device buffer. Long enough to ride out a moment of load without a
// gap in the sound, short enough that stop() is heard at once.
constexpr unsigned bufferMicroseconds = 250000;
// How long the sound server may take to say how far behind its sink plays,
// and to set the alarm's stream to full.
constexpr int latencyQueryMs = 250;

struct PcmCloser
{
    void operator()(snd_pcm_t *pcm) const { snd_pcm_close(pcm); }
};
using Pcm = std::unique_ptr<snd_pcm_t, PcmCloser>;

// libsndfile, for the sounds that are not plain PCM WAV files (the
// desktop's default sounds are Ogg Vorbis), loaded at the first of them:
// with its codec libraries it is a dozen libraries that neither start-up
// nor the alarm sounds need.
class SndFile
{
public:
    // Null when libsndfile cannot be loaded.
    static const SndFile *get()
    {
        static const SndFile loaded;
        return loaded.m_open ? &loaded : nullptr;
    }

    decltype(&sf_open) open = nullptr;
    decltype(&sf_readf_short) readShort = nullptr;
    decltype(&sf_close) close = nullptr;

private:
    SndFile() : m_library(QStringLiteral("sndfile"), 1)
    {
        open = reinterpret_cast<decltype(&sf_open)>(m_library.resolve("sf_open"));
        readShort = reinterpret_cast<decltype(&sf_readf_short)>(m_library.resolve("sf_readf_short"));
        close = reinterpret_cast<decltype(&sf_close)>(m_library.resolve("sf_close"));
        m_open = open && readShort && close;
    }

    QLibrary m_library;
    bool m_open = false;
};

// A sound file being read, as interleaved 16-bit frames.
class Sound
{
public:
    virtual ~Sound() = default;
    [[nodiscard]] int channels() const { return m_channels; }
    [[nodiscard]] int rate() const { return m_rate; }
    // Up to frames frames; the number read, 0 at the end.
    virtual qint64 read(short *out, qint64 frames) = 0;

protected:
    int m_channels = 0;
    int m_rate = 0;
};

class WavSound : public Sound
{
public:
    explicit WavSound(std::unique_ptr<WavFile> file) : m_file(std::move(file))
    {
        m_channels = m_file->format().channels;
        m_rate = m_file->format().rate;
    }
    qint64 read(short *out, qint64 frames) override { return m_file->read(out, frames); }

private:
    std::unique_ptr<WavFile> m_file;
};

class DecodedSound : public Sound
{
public:
    DecodedSound(const SndFile &library, SNDFILE *file, const SF_INFO &info) : m_library(library), m_file(file)
    {
        m_channels = info.channels;
        m_rate = info.samplerate;
    }
    ~DecodedSound() override { m_library.close(m_file); }
    qint64 read(short *out, qint64 frames) override { return m_library.readShort(m_file, out, frames); }

private:
    const SndFile &m_library;
    SNDFILE *m_file;
};

std::unique_ptr<Sound> openSound(const QString &path)
{
    if (std::unique_ptr<WavFile> wav = WavFile::open(path))
        return std::make_unique<WavSound>(std::move(wav));
    const SndFile *library = SndFile::get();
    if (!library)
        return nullptr;
    SF_INFO info{};
    SNDFILE *file = library->open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!file)
        return nullptr;
    auto sound = std::make_unique<DecodedSound>(*library, file, info);
    if (info.channels < 1 || info.samplerate < 1)
        return nullptr;
    return sound;
}

Pcm openPcm()
{
    // Opened non-blocking so that a device held by another program, or a
    // sound server that is not running, fails at once instead of waiting;
    // then switched to blocking writes.
    snd_pcm_t *raw = nullptr;
    if (snd_pcm_open(&raw, alsaAlarmOutput().pcm.constData(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0)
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

// How long until the last sample given to pcm is heard, in microseconds:
// what waits in the device (snd_pcm_delay), or, where the device is a sound
// server's stream, what the server says waits in the stream and its sink.
qint64 untilHeardUs(snd_pcm_t *pcm, int rate)
{
    qint64 us = 0;
    snd_pcm_sframes_t queued = 0;
    if (snd_pcm_delay(pcm, &queued) == 0 && queued > 0)
        us = qint64(queued) * 1000000 / rate;
    if (const std::optional<qint64> server = soundServerPlaybackLatencyUs(latencyQueryMs))
        us = std::max(us, *server);
    return us;
}

Outcome playSound(Sound &sound, const std::atomic<unsigned> &stops, unsigned stopsAtStart,
                  std::atomic<int> &latencyMs)
{
    Pcm pcm = openPcm();
    if (!pcm)
        return Outcome::NoDevice;
    const int channels = sound.channels();
    // Every file is read as 16-bit samples; the "default" device converts
    // rate and channels as needed.
    if (snd_pcm_set_params(pcm.get(), SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, unsigned(channels),
                           unsigned(sound.rate()), 1, bufferMicroseconds)
        < 0)
        return Outcome::Unplayable;
    // The stream exists on the sound server now (if there is one) and has
    // played nothing: whatever level the server remembered for the program,
    // it plays at full.
    const OwnStreamsFull full = setOwnStreamsFull(latencyQueryMs);
    if (full.set < full.found) {
        static std::atomic<bool> told{false};
        if (!told.exchange(true))
            qCWarning(lcSound) << "the sound server did not set the alarm's stream to full volume:" << full.set
                               << "of" << full.found << "streams set";
    }

    // Small chunks, so that a stop() is noticed soon.
    const qint64 chunkFrames = std::max(1, sound.rate() / 20);
    std::vector<short> buffer(size_t(chunkFrames) * size_t(channels));
    for (;;) {
        if (stops.load() != stopsAtStart) {
            snd_pcm_drop(pcm.get());
            return Outcome::Played;
        }
        const qint64 frames = sound.read(buffer.data(), chunkFrames);
        if (frames <= 0)
            break;
        if (!writeAll(pcm.get(), buffer.data(), snd_pcm_uframes_t(frames), channels))
            return Outcome::Played;
    }
    // Drained, the device has played what it holds; a sink behind it may
    // still be playing it. Heard to its end only then.
    const qint64 untilHeard = untilHeardUs(pcm.get(), sound.rate());
    const QDeadlineTimer heard{std::chrono::microseconds(untilHeard)};
    latencyMs = int(std::min<qint64>(untilHeard / 1000, 60 * 1000));
    snd_pcm_drain(pcm.get());
    while (!heard.hasExpired() && stops.load() == stopsAtStart)
        std::this_thread::sleep_for(std::chrono::milliseconds(std::clamp<qint64>(heard.remainingTime(), 1, 20)));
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
    m_latencyMs = 0;
    QStringList candidates{path};
    candidates += defaultSoundPaths();
    // Blocks for the whole sound; the caller plays it off the window's thread.
    for (const QString &candidate : std::as_const(candidates)) {
        const std::unique_ptr<Sound> sound = openSound(candidate);
        if (!sound)
            continue;
        switch (playSound(*sound, m_stops, stopsAtStart, m_latencyMs)) {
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

std::unique_ptr<SoundPlayer> platformSoundPlayer()
{
    return std::make_unique<AlsaSoundPlayer>();
}

} // namespace hvi
