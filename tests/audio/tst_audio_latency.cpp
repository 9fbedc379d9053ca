// An alarm on a sink that plays two seconds behind what it is given (as an
// idle timer-scheduled PulseAudio sink, a network or a Bluetooth sink does):
// the whole sound is heard at full volume, and the loudspeakers' level comes
// back only after its last sample has been heard, within 300 ms. What is
// heard is recorded from the monitor of the sink behind the delay (parec),
// each block stamped as it arrives; the level's return is stamped by the
// mixer as it writes it.

#include "alsamixer.h"
#include "funVolume.h"
#include "pulseserver.h"
#include "recordingdialogs.h"

#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTest>

#include <sndfile.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

extern char **environ;

using namespace hvi;
using namespace hvi::test;

namespace {

constexpr int latencyMs = 2000;
constexpr int rate = 44100;
constexpr int channels = 2;
// A sample louder than this counts as sound (about -30 dBFS).
constexpr int loud = 1000;
// What the issue asks: the level back within this after the last sample.
constexpr qint64 withinMs = 300;
// parec's own latency: a block arrives up to this long after it was heard.
constexpr int recordLatencyMs = 20;

QElapsedTimer &testClock()
{
    static QElapsedTimer c;
    return c;
}

// What reached the source, each block stamped with the time it arrived.
class Recording
{
public:
    bool start(const QString &source)
    {
        int pipeEnds[2];
        if (::pipe(pipeEnds) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
        const QByteArray program = QFile::encodeName(QStandardPaths::findExecutable(QStringLiteral("parec")));
        const QByteArray device = "--device=" + source.toUtf8();
        const QByteArray latency = "--latency-msec=" + QByteArray::number(recordLatencyMs);
        const char *argv[] = {program.constData(), device.constData(), "--raw", "--format=s16le",
                              "--rate=44100", "--channels=2", latency.constData(), nullptr};
        const int spawned = ::posix_spawn(&m_pid, program.constData(), &actions, nullptr,
                                          const_cast<char *const *>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeEnds[1]);
        if (spawned != 0) {
            ::close(pipeEnds[0]);
            return false;
        }
        m_fd = pipeEnds[0];
        m_reader = std::thread([this] { read(); });
        return true;
    }

    ~Recording()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM); // our own parec, by its pid
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_reader.joinable())
            m_reader.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }

    [[nodiscard]] qint64 frames() const
    {
        const std::lock_guard lock(m_mutex);
        return qint64(m_samples.size()) / channels;
    }

    // The time a frame was heard: its block's arrival, less what came after
    // it in the block and the recording's own latency.
    [[nodiscard]] double heardAtMs(qint64 frame) const
    {
        const std::lock_guard lock(m_mutex);
        for (const Block &b : m_blocks) {
            if (frame < b.endFrame)
                return double(b.arrivedMs) - double(b.endFrame - frame) * 1000.0 / rate - recordLatencyMs;
        }
        return -1;
    }

    // The first and last loud frame from frame `from` on, and the peak.
    struct Sound
    {
        qint64 first = -1;
        qint64 last = -1;
        int peak = 0;
    };
    [[nodiscard]] Sound soundFrom(qint64 from) const
    {
        const std::lock_guard lock(m_mutex);
        Sound s;
        const qint64 frames = qint64(m_samples.size()) / channels;
        for (qint64 f = from; f < frames; ++f) {
            for (int c = 0; c < channels; ++c) {
                const int v = std::abs(int(m_samples[size_t(f * channels + c)]));
                s.peak = std::max(s.peak, v);
                if (v > loud) {
                    if (s.first < 0)
                        s.first = f;
                    s.last = f;
                }
            }
        }
        return s;
    }

private:
    struct Block
    {
        qint64 endFrame;
        qint64 arrivedMs;
    };

    void read()
    {
        char buffer[4096];
        QByteArray pending;
        for (;;) {
            const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
            if (got <= 0)
                return;
            const qint64 at = testClock().elapsed();
            pending.append(buffer, qsizetype(got));
            const qsizetype whole = pending.size() / (2 * channels) * (2 * channels);
            const std::lock_guard lock(m_mutex);
            const size_t old = m_samples.size();
            m_samples.resize(old + size_t(whole / 2));
            std::memcpy(m_samples.data() + old, pending.constData(), size_t(whole));
            pending.remove(0, whole);
            m_blocks.push_back({qint64(m_samples.size()) / channels, at});
        }
    }

    pid_t m_pid = -1;
    int m_fd = -1;
    std::thread m_reader;
    mutable std::mutex m_mutex;
    std::vector<short> m_samples;
    std::vector<Block> m_blocks;
};

// The real mixer, stamping each level it writes below full volume.
class StampingMixer : public Mixer
{
public:
    StampingMixer() { setMixer(this); }
    ~StampingMixer() override { setMixer(nullptr); }

    int deviceCount() override { return m_real.deviceCount(); }
    QString deviceName(int index) override { return m_real.deviceName(index); }
    std::unique_ptr<MixerDevice> open(int index) override
    {
        std::unique_ptr<MixerDevice> device = m_real.open(index);
        return device ? std::make_unique<Device>(std::move(device), this) : nullptr;
    }

    std::atomic<qint64> restoredAtMs{-1};

private:
    class Device : public MixerDevice
    {
    public:
        Device(std::unique_ptr<MixerDevice> real, StampingMixer *owner) : m_real(std::move(real)), m_owner(owner) {}
        std::optional<MixerLineId> line(MixerLineKind kind) override { return m_real->line(kind); }
        std::optional<MixerControlId> volumeControl(MixerLineId line) override { return m_real->volumeControl(line); }
        std::optional<quint16> volume(MixerControlId control) override { return m_real->volume(control); }
        bool setVolume(MixerControlId control, quint16 level) override
        {
            const bool set = m_real->setVolume(control, level);
            if (level < 65535)
                m_owner->restoredAtMs = testClock().elapsed();
            return set;
        }
        std::optional<bool> playbackSwitch(MixerLineId line) override { return m_real->playbackSwitch(line); }
        bool setPlaybackSwitch(MixerLineId line, bool on) override { return m_real->setPlaybackSwitch(line, on); }

    private:
        std::unique_ptr<MixerDevice> m_real;
        StampingMixer *m_owner;
    };

    AlsaMixer m_real;
};

struct FileSound
{
    double seconds = 0;
    int peak = 0;
};

std::optional<FileSound> fileSound(const QString &path)
{
    SF_INFO info{};
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!file)
        return std::nullopt;
    std::vector<short> samples(size_t(info.frames) * size_t(info.channels));
    sf_readf_short(file, samples.data(), info.frames);
    sf_close(file);
    FileSound s;
    qint64 first = -1;
    qint64 last = -1;
    for (qint64 f = 0; f < info.frames; ++f) {
        for (int c = 0; c < info.channels; ++c) {
            const int v = std::abs(int(samples[size_t(f * info.channels + c)]));
            s.peak = std::max(s.peak, v);
            if (v > loud) {
                if (first < 0)
                    first = f;
                last = f;
            }
        }
    }
    s.seconds = first < 0 ? 0 : double(last - first + 1) / info.samplerate;
    return s;
}

} // namespace

class TestAudioLatency : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void levelReturnsOnceTheLastSampleIsHeard();

private:
    PulseServer m_pulse;
};

void TestAudioLatency::initTestCase()
{
    if (const QString why = PulseServer::missing(); !why.isEmpty())
        QSKIP(qPrintable(why));
    testClock().start();
    m_pulse.setSinkLatencyMs(latencyMs);
    // Before ALSA is first used: it reads its configuration files once.
    QVERIFY2(m_pulse.start(), qPrintable(m_pulse.errorString()));
}

void TestAudioLatency::levelReturnsOnceTheLastSampleIsHeard()
{
    const std::optional<FileSound> file = fileSound(soundPath(QStringLiteral("wsd.wav")));
    QVERIFY(file);
    Recording heard;
    QVERIFY(heard.start(m_pulse.heardSource()));
    QTRY_VERIFY_WITH_TIMEOUT(heard.frames() > 0, 10000);
    RecordingDialogs dialogs;
    StampingMixer mixer;

    constexpr int runs = 10;
    for (int run = 0; run < runs; ++run) {
        m_pulse.setSink(QStringLiteral("19661"), false);
        const qint64 from = heard.frames();
        const qint64 calledAt = testClock().elapsed();
        PlayAlarm(QStringLiteral("wsd.wav"));
        const qint64 restoredAt = mixer.restoredAtMs.load();
        // The recording catches up with what has been heard by now.
        const qint64 until = heard.frames() + qint64(withinMs + 100) * rate / 1000;
        QTRY_VERIFY_WITH_TIMEOUT(heard.frames() >= until, 5000);

        const Recording::Sound sound = heard.soundFrom(from);
        QVERIFY2(sound.last >= 0, qPrintable(QStringLiteral("run %1: nothing was heard").arg(run)));
        const double firstAt = heard.heardAtMs(sound.first);
        const double lastAt = heard.heardAtMs(sound.last);
        const double seconds = double(sound.last - sound.first + 1) / rate;
        const double after = double(restoredAt) - lastAt;
        qInfo("run %d: first sample heard %.0f ms after the call, last %.0f ms; level back %.0f ms after it; "
              "%.3f s heard (the file: %.3f s), peak %d (the file: %d)",
              run + 1, firstAt - double(calledAt), lastAt - double(calledAt), after, seconds, file->seconds,
              sound.peak, file->peak);
        QVERIFY2(restoredAt > calledAt, "the level was not put back");
        QVERIFY2(after >= 0 && after <= withinMs,
                 qPrintable(QStringLiteral("run %1: the level came back %2 ms after the last sample")
                                .arg(run + 1)
                                .arg(after, 0, 'f', 0)));
        // The whole sound, at full volume to its end: a tail played at 30 %
        // would be far quieter than this and cut the audible length short.
        QVERIFY2(std::abs(seconds - file->seconds) <= 0.020, qPrintable(QString::number(seconds)));
        QVERIFY2(std::abs(sound.peak - file->peak) <= file->peak / 20, qPrintable(QString::number(sound.peak)));
        QCOMPARE(m_pulse.sinkVolumes(), QList<long>({19661, 19661}));
    }
    QVERIFY(dialogs.messages.isEmpty());
}

QTEST_GUILESS_MAIN(TestAudioLatency)
#include "tst_audio_latency.moc"
