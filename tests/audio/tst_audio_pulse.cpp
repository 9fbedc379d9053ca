// The real mixer and player on real ALSA, routed to a PulseAudio server with
// a null sink that this test starts for itself, so no sound card is needed:
// what the sink shows of the volume calls, and what reached its monitor
// while an alarm played.

#include "alsaplayer.h"
#include "funVolume.h"
#include "levelmapping.h"
#include "vcltimer.h"
#include "pulseserver.h"
#include "recordingdialogs.h"
#include "schedulingnoise.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QSignalSpy>

#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <optional>
#include <thread>
#include <vector>

using namespace hvi;
using namespace hvi::test;

Q_DECLARE_METATYPE(hvi::MixerLineKind)

namespace {

const QString sink = PulseServer::sink();
// The null sink's own format, which parec is asked to record in.
constexpr int sinkRate = 44100;
constexpr int sinkChannels = 2;
// PulseAudio's full volume (100 %) as a raw value, the top of ALSA's range
// for the pulse control device.
constexpr long sinkFull = 65536;
// 30 % as pactl's own raw value; "30%" gives 19660, amixer 19661.
const QString thirtyPercent = QStringLiteral("19661");
// A sample louder than this counts as sound (about -30 dBFS): far above the
// monitor's digital silence, far below the alarms' tones.
constexpr int loud = 1000;
// How far the played length may stray from the file's. Both are counted in
// samples of the same 44.1 kHz signal: the null sink mixes the one stream at
// full volume without resampling, and with rewinds off its monitor keeps
// every sample, so a healthy playback matches to the sample (seen under a
// doubled CPU load too). The margin is for a short stall of a loaded CI
// machine, a gap of a few ms. It still fails a sound that was cut short by
// one refill of the player's buffer (about 60 ms), played twice, or swapped
// for another: the alarms' lengths differ by 170 ms or more, and the
// default sound is over a second shorter than any of them.
constexpr double lengthTolerance = 0.020;

struct Sound
{
    std::vector<short> samples; // interleaved
    int channels = 0;
    int rate = 0;

    double seconds() const { return channels && rate ? double(samples.size()) / channels / rate : 0; }
};

std::optional<Sound> decode(const QString &path)
{
    SF_INFO info{};
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!file)
        return std::nullopt;
    Sound sound;
    sound.channels = info.channels;
    sound.rate = info.samplerate;
    sound.samples.resize(size_t(info.frames) * size_t(info.channels));
    const sf_count_t read = sf_readf_short(file, sound.samples.data(), info.frames);
    sf_close(file);
    sound.samples.resize(size_t(read) * size_t(info.channels));
    return sound;
}

// The audible part of a sound: from its first to its last loud sample.
struct Audible
{
    double seconds = 0;
    int peak = 0;
    double rms = 0;
    double pitch = 0; // from the zero crossings of the first channel, in Hz
};

Audible audible(const Sound &sound)
{
    const qsizetype frames = qsizetype(sound.samples.size()) / sound.channels;
    qsizetype first = -1;
    qsizetype last = -1;
    Audible a;
    for (qsizetype f = 0; f < frames; ++f) {
        for (int c = 0; c < sound.channels; ++c) {
            const int v = std::abs(int(sound.samples[size_t(f * sound.channels + c)]));
            a.peak = std::max(a.peak, v);
            if (v > loud) {
                if (first < 0)
                    first = f;
                last = f;
            }
        }
    }
    if (first < 0)
        return a;
    a.seconds = double(last - first + 1) / sound.rate;
    double sum = 0;
    qsizetype crossings = 0;
    qsizetype loudFrames = 0;
    for (qsizetype f = first; f <= last; ++f) {
        const short v = sound.samples[size_t(f * sound.channels)];
        sum += double(v) * v;
        if (std::abs(int(v)) > loud)
            ++loudFrames;
        if (f > first && (v >= 0) != (sound.samples[size_t((f - 1) * sound.channels)] >= 0))
            ++crossings;
    }
    a.rms = std::sqrt(sum / double(last - first + 1));
    // Counted over the sounding frames only, so that pauses between beeps do
    // not lower the pitch.
    a.pitch = loudFrames ? crossings / 2.0 / (double(loudFrames) / sound.rate) : 0;
    return a;
}

QString describe(const Audible &a)
{
    return QStringLiteral("%1 s, peak %2, rms %3").arg(a.seconds, 0, 'f', 4).arg(a.peak).arg(a.rms, 0, 'f', 0);
}

// Waits in short steps until done() holds or timeoutMs has passed.
bool waitFor(const std::function<bool()> &done, int timeoutMs = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QTest::qWait(10);
    }
    return true;
}

// Plays through the real player, and lets the test look at the sink just
// before the sound starts.
class ProbingPlayer : public SoundPlayer
{
public:
    ProbingPlayer() { setSoundPlayer(this); }
    ~ProbingPlayer() override { setSoundPlayer(nullptr); }
    bool play(const QString &path) override
    {
        if (beforeSound)
            beforeSound();
        const bool played = m_real.play(path);
        if (afterSound)
            afterSound();
        return played;
    }
    void stop() override { m_real.stop(); }

    std::function<void()> beforeSound;
    std::function<void()> afterSound;

private:
    AlsaSoundPlayer m_real;
};

} // namespace

class TestAudioPulse : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void mixerSetsTheSink_data();
    void mixerSetsTheSink();
    void mixerReadsWhatTheDesktopSet();
    void lineKinds_data();
    void lineKinds();
    void playbackSwitchIsTheSinkMute();

    void alarmSounds_data();
    void alarmSounds();
    void alarmSoundsAreDistinct();
    void alarm_data();
    void alarm();
    void missingSoundPlaysTheDefault_data();
    void missingSoundPlaysTheDefault();
    void stopEndsTheSound();
    void threadServedWhileTheSoundPlays();

private:
    QString pactl(const QStringList &args);
    QList<long> sinkVolumes();
    bool sinkMuted();
    void setSink(const QString &volume, bool muted);
    std::optional<Sound> record(const std::function<void()> &play);

    PulseServer m_pulse;
    QString m_parec;
};

void TestAudioPulse::initTestCase()
{
    if (const QString why = PulseServer::missing(); !why.isEmpty())
        QSKIP(qPrintable(why));
    m_parec = QStandardPaths::findExecutable("parec");
    // Before ALSA is first used: it reads its configuration files once.
    QVERIFY2(m_pulse.start(), qPrintable(m_pulse.errorString()));
}

void TestAudioPulse::cleanupTestCase()
{
}

QString TestAudioPulse::pactl(const QStringList &args)
{
    return m_pulse.pactl(args);
}

// The raw volume of every channel of the sink, as "19661 /  30% / ..." shows.
QList<long> TestAudioPulse::sinkVolumes()
{
    return m_pulse.sinkVolumes();
}

bool TestAudioPulse::sinkMuted()
{
    return m_pulse.sinkMuted();
}

void TestAudioPulse::setSink(const QString &volume, bool muted)
{
    m_pulse.setSink(volume, muted);
}

// What reached the sink's monitor while play ran.
std::optional<Sound> TestAudioPulse::record(const std::function<void()> &play)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("monitor.raw");
    QProcess parec;
    parec.setStandardOutputFile(path);
    parec.start(m_parec, {"--device=" + sink + ".monitor", "--raw", "--format=s16le",
                          QStringLiteral("--rate=%1").arg(sinkRate), QStringLiteral("--channels=%1").arg(sinkChannels),
                          "--latency-msec=20"});
    if (!parec.waitForStarted())
        return std::nullopt;
    // The monitor streams silence while nothing plays; its first bytes show
    // that the recording runs.
    if (!waitFor([&] { return QFileInfo(path).size() > 0; }))
        return std::nullopt;

    play();

    // The end of the sound reaches the monitor a moment after the player has
    // returned; take in another 300 ms.
    const qint64 tail = QFileInfo(path).size() + qint64(0.3 * sinkRate) * sinkChannels * 2;
    const bool gotTail = waitFor([&] { return QFileInfo(path).size() >= tail; });
    parec.terminate();
    parec.waitForFinished(5000);
    if (!gotTail)
        return std::nullopt;

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    Sound sound;
    sound.channels = sinkChannels;
    sound.rate = sinkRate;
    sound.samples.resize(size_t(bytes.size()) / sizeof(short));
    std::memcpy(sound.samples.data(), bytes.constData(), sound.samples.size() * sizeof(short));
    return sound;
}

void TestAudioPulse::mixerSetsTheSink_data()
{
    QTest::addColumn<int>("level");
    QTest::newRow("silent") << 0;
    QTest::newRow("30 %") << 19661;
    QTest::newRow("half") << 32768;
    QTest::newRow("full") << 65535;
}

void TestAudioPulse::mixerSetsTheSink()
{
    QFETCH(int, level);
    RecordingDialogs dialogs;
    setSink("12345", false);

    SetVolume(MixerLineKind::Speakers, quint16(level));

    const long raw = levelToRaw(quint16(level), 0, sinkFull);
    QCOMPARE(sinkVolumes(), QList<long>({raw, raw}));
    QCOMPARE(GetVolume(MixerLineKind::Speakers), std::optional<quint16>(quint16(level)));
    QVERIFY(dialogs.messages.isEmpty());
}

void TestAudioPulse::mixerReadsWhatTheDesktopSet()
{
    setSink("30%", false);
    const QList<long> volumes = sinkVolumes();
    QCOMPARE(volumes.size(), 2);

    const std::optional<quint16> level = GetVolume(MixerLineKind::Speakers);

    QCOMPARE(level, std::optional<quint16>(rawToLevel(volumes.first(), 0, sinkFull)));
    // Written back, it is the same raw value.
    SetVolume(MixerLineKind::Speakers, *level);
    QCOMPARE(sinkVolumes(), volumes);
}

void TestAudioPulse::lineKinds_data()
{
    QTest::addColumn<MixerLineKind>("kind");
    QTest::addColumn<bool>("hasLevel");
    // PulseAudio's control device has "Master" and "Capture", no "PCM" or
    // "Synth": those lines are missing, which is silent.
    QTest::newRow("loudspeakers: Master") << MixerLineKind::Speakers << true;
    QTest::newRow("microphone: Capture") << MixerLineKind::Microphone << true;
    QTest::newRow("wave output: no PCM") << MixerLineKind::WaveOut << false;
    QTest::newRow("synthesizer: no Synth") << MixerLineKind::Synthesizer << false;
}

void TestAudioPulse::lineKinds()
{
    QFETCH(MixerLineKind, kind);
    QFETCH(bool, hasLevel);
    RecordingDialogs dialogs;

    QCOMPARE(GetVolume(kind).has_value(), hasLevel);
    QVERIFY(dialogs.messages.isEmpty());
}

void TestAudioPulse::playbackSwitchIsTheSinkMute()
{
    setSink(thirtyPercent, false);
    QCOMPARE(GetPlaybackSwitch(MixerLineKind::Speakers), std::optional<bool>(true));

    SetPlaybackSwitch(MixerLineKind::Speakers, false);
    QVERIFY(sinkMuted());
    QCOMPARE(GetPlaybackSwitch(MixerLineKind::Speakers), std::optional<bool>(false));

    SetPlaybackSwitch(MixerLineKind::Speakers, true);
    QVERIFY(!sinkMuted());
}

void TestAudioPulse::alarmSounds_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("connection pool") << "jcs.wav";
    QTest::newRow("pending sampling") << "vol.wav";
    QTest::newRow("temperature and humidity") << "wsd.wav";
}

void TestAudioPulse::alarmSounds()
{
    QFETCH(QString, name);
    const std::optional<Sound> sound = decode(soundPath(name));
    QVERIFY2(sound, qPrintable(soundPath(name) + " cannot be read"));
    QVERIFY(sound->seconds() >= 1.0 && sound->seconds() <= 2.0);
    // Sound from the first sample to the last, so the length heard is the
    // file's length.
    QVERIFY2(qAbs(audible(*sound).seconds - sound->seconds()) < 0.005, qPrintable(describe(audible(*sound))));
}

void TestAudioPulse::alarmSoundsAreDistinct()
{
    const QStringList names{"jcs.wav", "vol.wav", "wsd.wav"};
    QList<Audible> sounds;
    for (const QString &name : names) {
        const std::optional<Sound> sound = decode(soundPath(name));
        QVERIFY(sound);
        sounds.append(audible(*sound));
    }
    // Told apart by ear by both their length and their pitch.
    for (qsizetype i = 0; i < sounds.size(); ++i) {
        for (qsizetype j = i + 1; j < sounds.size(); ++j) {
            const QString pair = names[i] + " and " + names[j];
            QVERIFY2(qAbs(sounds[i].seconds - sounds[j].seconds) >= 0.15, qPrintable(pair + ": same length"));
            const double ratio = std::max(sounds[i].pitch, sounds[j].pitch) / std::min(sounds[i].pitch, sounds[j].pitch);
            QVERIFY2(ratio >= 1.2, qPrintable(pair + QStringLiteral(": same pitch (%1, %2 Hz)")
                                                              .arg(sounds[i].pitch)
                                                              .arg(sounds[j].pitch)));
        }
    }
}

void TestAudioPulse::alarm_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("muted");
    QTest::newRow("jcs.wav, sink at 30 %") << "jcs.wav" << false;
    QTest::newRow("vol.wav, sink at 30 % and muted") << "vol.wav" << true;
    QTest::newRow("wsd.wav, sink at 30 %") << "wsd.wav" << false;
}

void TestAudioPulse::alarm()
{
    QFETCH(QString, name);
    QFETCH(bool, muted);
    setSink(thirtyPercent, muted);
    const QList<long> before = sinkVolumes();
    QCOMPARE(before, QList<long>({19661, 19661}));
    RecordingDialogs dialogs;
    ProbingPlayer player;
    QList<long> volumesAtSound;
    std::optional<bool> mutedAtSound;
    player.beforeSound = [&] {
        volumesAtSound = sinkVolumes();
        mutedAtSound = sinkMuted();
    };

    const std::optional<Sound> heard = record([&] { PlayAlarm(name); });

    QVERIFY(heard);
    QCOMPARE(volumesAtSound, QList<long>({sinkFull, sinkFull}));
    QCOMPARE(mutedAtSound, std::optional<bool>(false));
    QCOMPARE(sinkVolumes(), before);
    QCOMPARE(sinkMuted(), muted);
    QVERIFY(dialogs.messages.isEmpty());

    // The file itself reached the sink, whole, at full volume throughout: a
    // sound played at 30 % would have under a tenth of the peak.
    const std::optional<Sound> file = decode(soundPath(name));
    QVERIFY(file);
    const Audible expected = audible(*file);
    const Audible got = audible(*heard);
    const QString both = "heard " + describe(got) + "; file " + describe(expected);
    QVERIFY2(qAbs(got.seconds - expected.seconds) <= lengthTolerance, qPrintable(both));
    QVERIFY2(qAbs(got.peak - expected.peak) <= expected.peak / 20, qPrintable(both));
    QVERIFY2(qAbs(got.rms - expected.rms) <= expected.rms / 20, qPrintable(both));
}

void TestAudioPulse::missingSoundPlaysTheDefault_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("inWorkingDirectory");
    QTest::newRow("no such file") << "no-such-alarm.wav" << false;
    // The working directory plays no part in finding a sound.
    QTest::newRow("only in the working directory") << "cwd-only.wav" << true;
}

void TestAudioPulse::missingSoundPlaysTheDefault()
{
    QFETCH(QString, name);
    QFETCH(bool, inWorkingDirectory);
    const QStringList defaults = defaultSoundPaths();
    QVERIFY2(!defaults.isEmpty(), "the freedesktop sound theme is not installed");
    const std::optional<Sound> defaultSound = decode(defaults.first());
    QVERIFY(defaultSound);

    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    const QString previous = QDir::currentPath();
    if (inWorkingDirectory) {
        QVERIFY(QFile::copy(soundPath("jcs.wav"), elsewhere.filePath(name)));
        QVERIFY(QDir::setCurrent(elsewhere.path()));
    }
    setSink(thirtyPercent, false);
    RecordingDialogs dialogs;

    const std::optional<Sound> heard = record([&] { PlayAlarm(name); });

    QVERIFY(QDir::setCurrent(previous));
    QVERIFY(heard);
    const Audible expected = audible(*defaultSound);
    const Audible got = audible(*heard);
    const QString both = "heard " + describe(got) + "; default sound " + describe(expected);
    QVERIFY2(qAbs(got.seconds - expected.seconds) <= lengthTolerance, qPrintable(both));
    QVERIFY2(qAbs(got.peak - expected.peak) <= expected.peak / 20, qPrintable(both));
    QCOMPARE(sinkVolumes(), QList<long>({19661, 19661}));
    QVERIFY(dialogs.messages.isEmpty());
}

void TestAudioPulse::stopEndsTheSound()
{
    // A 5 s tone, far longer than it takes to stop it.
    QTemporaryDir dir;
    const QString path = dir.filePath("long.wav");
    SF_INFO info{};
    info.samplerate = sinkRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    QVERIFY(file);
    std::vector<short> tone(size_t(5 * sinkRate));
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = short(8000 * std::sin(2 * std::numbers::pi * 440 * double(i) / sinkRate));
    QCOMPARE(sf_writef_short(file, tone.data(), sf_count_t(tone.size())), sf_count_t(tone.size()));
    sf_close(file);

    AlsaSoundPlayer player;
    bool played = false;
    QElapsedTimer timer;
    timer.start();
    std::thread playing([&] { played = player.play(path); });
    // Stopped once the sink is playing it.
    const bool started = waitFor([&] { return !pactl({"list", "short", "sink-inputs"}).trimmed().isEmpty(); });
    player.stop();
    playing.join();
    const qint64 elapsed = timer.elapsed();

    QVERIFY(started);
    QVERIFY(played);
    QVERIFY2(elapsed < 3000, qPrintable(QStringLiteral("play() returned after %1 ms").arg(elapsed)));
}

void TestAudioPulse::threadServedWhileTheSoundPlays()
{
    // The probe stands for the window's repaints: it must keep its turns
    // while the sound plays; a monitor's timer must not tick until it ends.
    setSink(thirtyPercent, false);
    RecordingDialogs dialogs;
    ProbingPlayer player;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longestGap = 0;
    bool playing = false;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    connect(&probe, &QTimer::timeout, this, [&] {
        if (playing)
            longestGap = std::max(longestGap, clock.elapsed() - last);
        last = clock.elapsed();
    });
    qint64 soundStarted = 0;
    qint64 soundEnded = 0;
    player.beforeSound = [&] {
        soundStarted = last = clock.elapsed();
        playing = true;
    };
    player.afterSound = [&] {
        playing = false;
        soundEnded = clock.elapsed();
        longestGap = std::max(longestGap, soundEnded - last);
    };
    constexpr int interval = 200;
    VclTimer monitor;
    monitor.setInterval(interval);
    QSignalSpy ticks(&monitor, &VclTimer::timeout);
    // What the machine's load alone costs the threads of this process.
    SchedulingNoise noise;
    clock.start();
    probe.start(10);
    monitor.setEnabled(true);
    PlayAlarm(QStringLiteral("jcs.wav"));
    const int ticksDuringAlarm = int(ticks.count());
    QElapsedTimer sinceAlarm;
    sinceAlarm.start();
    // The tick that fell due comes once the alarm has ended...
    QTRY_VERIFY_WITH_TIMEOUT(ticks.count() >= 1, 150 + int(noise.longestLateMs()));
    // ...alone: the ones missed meanwhile do not pile up behind it. Later
    // ticks are the timer's own, in the phase it started with: one may fall
    // due the moment the alarm ends, then one per interval since.
    const qint64 waited = sinceAlarm.elapsed();
    const int ticksAfter = int(ticks.count());
    probe.stop();
    monitor.setEnabled(false);
    const qint64 played = soundEnded - soundStarted;
    const qint64 late = noise.longestLateMs();
    qInfo("a %lld ms sound: longest gap of the thread %lld ms; %d ticks %lld ms after it; the machine's load "
          "kept a thread waiting up to %lld ms",
          played, longestGap, ticksAfter, waited, late);
    QVERIFY2(played >= 1500, qPrintable(QString::number(played)));
    QCOMPARE(ticksDuringAlarm, 0);
    QVERIFY2(ticksAfter >= 1 && ticksAfter <= 2 + waited / interval, qPrintable(QString::number(ticksAfter)));
    QVERIFY2(longestGap < 100 + late, qPrintable(QString::number(longestGap)));
}

QTEST_GUILESS_MAIN(TestAudioPulse)
#include "tst_audio_pulse.moc"
