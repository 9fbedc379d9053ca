// The alarm is loud where the operator left things quiet: a stream volume
// that the sound server remembers for the program, and an output device
// other than the default one. Real ALSA and a real PulseAudio server of the
// test's own, with module-stream-restore and two null sinks; parec records
// what each sink played.
#include "alsaplayer.h"
#include "funVolume.h"
#include "logcatcher.h"
#include "mixer.h"
#include "outputdevice.h"
#include "pulseserver.h"
#include "recordingdialogs.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <alsa/asoundlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

using namespace hvi;
using namespace hvi::test;

namespace {

// Checks that an alarm plays at full loudness on the chosen output despite a stream volume the
// sound server remembers for this process, and that every sink's volume and mute come back
// afterwards. `peaks` records each sink's monitor with parec around a playback and returns one
// peak per sink. `ProbingPlayer` wraps the real ALSA player so a test can read sink state just
// before the sound starts. `initTestCase` starts the test's own server with stream restore and a
// second sink named "room". `init` and `cleanup` clear the device setting around every test.
const QString room = QStringLiteral("room");
const QString roomDescription = QStringLiteral("Room Loudspeakers");
// The format parec is asked to record in; peaks reads the files as 16-bit samples of this format.
constexpr int sinkRate = 44100;
constexpr int sinkChannels = 2;
// PulseAudio's raw full volume, which each channel of the alarm's sink must show as the sound
// starts.
constexpr long sinkFull = 65536;
// A sample louder than this counts as sound (about -30 dBFS).
constexpr int loud = 1000;

// Polls done every 10 ms through QTest::qWait, so events keep being processed. Returns false once
// timeoutMs has passed with done still false; done is always checked at least once.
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

// Records the monitors of sinks while play runs; the highest sample each
// recorded, in the same order; empty when a recording failed.
std::optional<QList<int>> peaks(const QStringList &sinks, const std::function<void()> &play)
{
    // An empty path makes start fail, so waitForStarted returns false and the whole recording
    // yields nullopt.
    const QString parecPath = QStandardPaths::findExecutable(QStringLiteral("parec"));
    // The temporary directory, and the raw files in it, are removed when this function returns.
    QTemporaryDir dir;
    std::vector<std::unique_ptr<QProcess>> recorders;
    QStringList files;
    for (const QString &s : sinks) {
        files << dir.filePath(s + QStringLiteral(".raw"));
        auto p = std::make_unique<QProcess>();
        // Each sink gets its own file, named after the sink; files and recorders share one index
        // order with sinks.
        p->setStandardOutputFile(files.constLast());
        p->start(parecPath, {"--device=" + s + ".monitor", "--raw", "--format=s16le",
                             QStringLiteral("--rate=%1").arg(sinkRate),
                             QStringLiteral("--channels=%1").arg(sinkChannels), "--latency-msec=20"});
        if (!p->waitForStarted())
            return std::nullopt;
        recorders.push_back(std::move(p));
    }
    for (const QString &f : std::as_const(files)) {
        // A monitor streams silence while nothing plays, so a nonempty file shows that its
        // recorder is running before play starts.
        if (!waitFor([&] { return QFileInfo(f).size() > 0; }))
            return std::nullopt;
    }
    play();
    // The end of the sound reaches the monitor a moment after the player
    // has returned.
    QTest::qWait(400);
    QList<int> result;
    for (qsizetype i = 0; i < files.size(); ++i) {
        // Terminating and waiting lets parec end and its output reach the file before the file is
        // read.
        recorders[size_t(i)]->terminate();
        recorders[size_t(i)]->waitForFinished(5000);
        QFile file(files.at(i));
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        const QByteArray bytes = file.readAll();
        // Integer division drops a trailing odd byte; channels stay interleaved, so the peak
        // covers both channels.
        std::vector<short> samples(size_t(bytes.size()) / sizeof(short));
        std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(short));
        int peak = 0;
        // Widening to int before abs keeps -32768 from overflowing; the peak then reaches 32768.
        for (short v : samples)
            peak = std::max(peak, std::abs(int(v)));
        result.append(peak);
    }
    return result;
}

// Plays through the real player and lets the test look at the sinks just
// before the sound starts.
class ProbingPlayer : public SoundPlayer
{
public:
    // Registers itself with setSoundPlayer and clears that on destruction, so each instance must
    // live through the PlayAlarm calls it is meant to observe.
    ProbingPlayer() { setSoundPlayer(this); }
    ~ProbingPlayer() override { setSoundPlayer(nullptr); }
    bool play(const QString &path) override
    {
        // Runs on the thread that calls play, before any sound reaches the sink, so it sees the
        // volume and mute the alarm set up.
        if (beforeSound)
            beforeSound();
        return m_real.play(path);
    }
    void stop() override { m_real.stop(); }
    std::function<void()> beforeSound;

private:
    AlsaSoundPlayer m_real;
};

} // namespace

class TestAudioLoudness : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void rememberedStreamVolumeDoesNotQuietTheAlarm();
    void deviceSettingChoosesTheSink_data();
    void deviceSettingChoosesTheSink();
    void deviceMatchingNothingIsLoggedAndPlaysOnTheDefault();
    void outputDevicesListTheSinks();

private:
    // The volume of this process's playback streams on the server, as pactl
    // lists them (65536 is 100 %).
    QList<long> ownStreamVolumes();

    // One server for the whole run; stream restore is enabled in initTestCase before it starts.
    PulseServer m_pulse;
    QString m_paplay;
};

// Skips the whole test when no server can run or paplay is absent. The extra "room" sink sits
// beside the default one.
void TestAudioLoudness::initTestCase()
{
    if (const QString why = PulseServer::missing(); !why.isEmpty())
        QSKIP(qPrintable(why));
    m_paplay = QStandardPaths::findExecutable(QStringLiteral("paplay"));
    if (m_paplay.isEmpty())
        QSKIP("paplay is not installed");
    m_pulse.setStreamRestore(true);
    QVERIFY2(m_pulse.start(), qPrintable(m_pulse.errorString()));
    QVERIFY(m_pulse.addSink(room, roomDescription));
}

void TestAudioLoudness::init()
{
    // Clears the device setting, so a setting left by one test or data row does not pick the sink
    // for the next.
    setAlarmDeviceSetting(QString());
}

void TestAudioLoudness::cleanup()
{
    setAlarmDeviceSetting(QString());
}

// Splits pactl's listing at each "Sink Input #" and keeps the blocks whose process id is this
// process's. The regex takes the first raw number after "Volume:", which is the first channel's.
QList<long> TestAudioLoudness::ownStreamVolumes()
{
    QList<long> volumes;
    const QString pid = QString::number(::getpid());
    const QString list = m_pulse.pactl({QStringLiteral("list"), QStringLiteral("sink-inputs")});
    static const QRegularExpression volume(QStringLiteral(R"(^\s*Volume: \S+: (\d+) /)"),
                                           QRegularExpression::MultilineOption);
    for (const QString &block : list.split(QStringLiteral("Sink Input #"), Qt::SkipEmptyParts)) {
        if (!block.contains(QStringLiteral("application.process.id = \"%1\"").arg(pid)))
            continue;
        const QRegularExpressionMatch m = volume.match(block);
        if (m.hasMatch())
            volumes.append(m.captured(1).toLong());
    }
    return volumes;
}

void TestAudioLoudness::rememberedStreamVolumeDoesNotQuietTheAlarm()
{
    const QString sound = soundPath(QStringLiteral("jcs.wav"));
    const QString sink = PulseServer::sink();

    // The same sound at full volume, from another program: what full sounds like.
    m_pulse.setSink(sink, QStringLiteral("100%"), false);
    // Reference peak: the same file played by paplay at raw volume 65536 on an unmuted sink at
    // 100%.
    const std::optional<QList<int>> reference = peaks({sink}, [&] {
        QProcess paplay;
        paplay.start(m_paplay, {QStringLiteral("--device=") + sink, QStringLiteral("--volume=65536"), sound});
        QVERIFY(paplay.waitForFinished(20000));
        QCOMPARE(paplay.exitCode(), 0);
    });
    QVERIFY(reference);
    QVERIFY2(reference->at(0) > loud, qPrintable(QString::number(reference->at(0))));

    // An operator turns the monitor's stream down to 10 % during an alarm;
    // the server remembers it for the program.
    m_pulse.setSink(sink, QStringLiteral("19661"), true);
    {
        AlsaSoundPlayer player;
        // play blocks until the sound ends, so it runs on a thread while this one polls pactl for
        // the stream.
        std::thread playing([&] { player.play(sound); });
        const bool seen = waitFor([&] { return !ownStreamVolumes().isEmpty(); }, 5000);
        // Takes the first field of the first line of the short listing, the index of the only
        // stream expected at this point.
        const QString index = m_pulse.pactl({QStringLiteral("list"), QStringLiteral("short"),
                                             QStringLiteral("sink-inputs")})
                                  .section(QLatin1Char('\t'), 0, 0)
                                  .trimmed();
        if (seen)
            m_pulse.pactl({QStringLiteral("set-sink-input-volume"), index, QStringLiteral("10%")});
        // Joined before QVERIFY, which may return, so the thread is never left running.
        playing.join();
        QVERIFY(seen);
    }
    // Remembered: a new stream of the program starts at 10 %.
    {
        // Opening a raw ALSA stream checks that the server really applies the remembered 10 % to a
        // new stream, so the next step tests something.
        snd_pcm_t *pcm = nullptr;
        QCOMPARE(snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, 0), 0);
        QCOMPARE(snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 2, 44100, 1, 250000), 0);
        // 10 % is 6553 or 6554, as pactl rounds it.
        const auto quiet = [&] {
            const QList<long> v = ownStreamVolumes();
            // 10 % is 6553 or 6554 raw, full is 65536, so 7000 separates the two.
            return !v.isEmpty() && std::all_of(v.cbegin(), v.cend(), [](long x) { return x < 7000; });
        };
        const bool remembered = waitFor(quiet, 3000);
        const QList<long> seen = ownStreamVolumes();
        // Closed before QVERIFY2 so a failure does not leave the stream open.
        snd_pcm_close(pcm);
        QVERIFY2(remembered, qPrintable(QStringLiteral("%1 streams").arg(seen.size())));
    }

    // The next alarm sounds at full volume all the same.
    RecordingDialogs dialogs;
    ProbingPlayer player;
    QList<long> sinkAtSound;
    player.beforeSound = [&] { sinkAtSound = m_pulse.sinkVolumes(sink); };
    const std::optional<QList<int>> heard = peaks({sink}, [] { PlayAlarm(QStringLiteral("jcs.wav")); });
    QVERIFY(heard);
    QCOMPARE(sinkAtSound, QList<long>({sinkFull, sinkFull}));
    // Ratio of peaks in dB, with the heard peak clamped to 1 so silence gives a finite value.
    // Example: 9000 against 10000 gives 20·log10(0.9) ≈ -0.92 dB and passes.
    const double db = 20 * std::log10(double(std::max(heard->at(0), 1)) / reference->at(0));
    QVERIFY2(std::abs(db) <= 1.0, qPrintable(QStringLiteral("peak %1 against %2 from paplay: %3 dB")
                                                 .arg(heard->at(0))
                                                 .arg(reference->at(0))
                                                 .arg(db, 0, 'f', 2)));
    // After the alarm the sink is back at 19661 and muted, as the operator left it.
    QCOMPARE(m_pulse.sinkVolumes(sink), QList<long>({19661, 19661}));
    QVERIFY(m_pulse.sinkMuted(sink));
    QVERIFY(dialogs.messages.isEmpty());
}

void TestAudioLoudness::deviceSettingChoosesTheSink_data()
{
    QTest::addColumn<QString>("setting");
    QTest::newRow("the sink's name") << "room";
    // "room LOUD" matches only part of "Room Loudspeakers", and only when case is ignored.
    QTest::newRow("a part of its description, another case") << "room LOUD";
}

void TestAudioLoudness::deviceSettingChoosesTheSink()
{
    QFETCH(QString, setting);
    const QString other = PulseServer::sink(); // the default output
    // The default sink stays unmuted at half volume and must be neither raised nor played on.
    m_pulse.setSink(other, QStringLiteral("32768"), false);
    m_pulse.setSink(room, QStringLiteral("19661"), true);
    setAlarmDeviceSetting(setting);

    RecordingDialogs dialogs;
    ProbingPlayer player;
    QList<long> roomAtSound;
    QList<long> otherAtSound;
    bool roomMutedAtSound = true;
    player.beforeSound = [&] {
        roomAtSound = m_pulse.sinkVolumes(room);
        roomMutedAtSound = m_pulse.sinkMuted(room);
        otherAtSound = m_pulse.sinkVolumes(other);
    };
    // Peaks come back in the order given, so index 0 is room and index 1 is the default sink.
    const std::optional<QList<int>> heard = peaks({room, other}, [] { PlayAlarm(QStringLiteral("wsd.wav")); });
    QVERIFY(heard);

    QCOMPARE(roomAtSound, QList<long>({sinkFull, sinkFull}));
    QVERIFY(!roomMutedAtSound);
    QCOMPARE(otherAtSound, QList<long>({32768, 32768}));
    // Room must be loud, above 10000, while the default sink stays below the sound threshold.
    QVERIFY2(heard->at(0) > 10 * loud, qPrintable(QString::number(heard->at(0))));
    QVERIFY2(heard->at(1) < loud, qPrintable(QString::number(heard->at(1))));
    // Both back as they were.
    QCOMPARE(m_pulse.sinkVolumes(room), QList<long>({19661, 19661}));
    QVERIFY(m_pulse.sinkMuted(room));
    QCOMPARE(m_pulse.sinkVolumes(other), QList<long>({32768, 32768}));
    QVERIFY(!m_pulse.sinkMuted(other));
    QVERIFY(dialogs.messages.isEmpty());
}

void TestAudioLoudness::deviceMatchingNothingIsLoggedAndPlaysOnTheDefault()
{
    const QString other = PulseServer::sink();
    m_pulse.setSink(other, QStringLiteral("19661"), false);
    m_pulse.setSink(room, QStringLiteral("19661"), false);
    // A setting that names no sink, neither by name nor by description.
    setAlarmDeviceSetting(QStringLiteral("Headset of nobody"));
    const LogCatcher log("hvi.sound");
    RecordingDialogs dialogs;

    const std::optional<QList<int>> heard = peaks({room, other}, [] {
        PlayAlarm(QStringLiteral("wsd.wav"));
        // Two alarms, so the single expected warning shows it is logged once rather than on every
        // alarm.
        PlayAlarm(QStringLiteral("wsd.wav"));
    });
    QVERIFY(heard);
    // With no match, the sound goes to the default sink (index 1), not to room.
    QVERIFY2(heard->at(1) > 10 * loud, qPrintable(QString::number(heard->at(1))));
    QVERIFY2(heard->at(0) < loud, qPrintable(QString::number(heard->at(0))));
    // Said once, naming the key and the value.
    const QStringList warnings = log.texts(QtWarningMsg);
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.first().contains(QStringLiteral("[Alarm] Device=Headset of nobody")),
             qPrintable(warnings.first()));
    // The default sink plays the alarm, yet its volume comes back to what it was.
    QCOMPARE(m_pulse.sinkVolumes(other), QList<long>({19661, 19661}));
}

void TestAudioLoudness::outputDevicesListTheSinks()
{
    // Each entry becomes name, "*" if default, "=", description, e.g. "room=Room Loudspeakers".
    const QList<OutputDevice> devices = mixer().outputDevices();
    QStringList names;
    for (const OutputDevice &d : devices)
        names << d.name + (d.isDefault ? QStringLiteral("*") : QString()) + QLatin1Char('=') + d.description;
    QVERIFY2(names.contains(PulseServer::sink() + QStringLiteral("*=Null Output")), qPrintable(names.join(", ")));
    QVERIFY2(names.contains(room + QLatin1Char('=') + roomDescription), qPrintable(names.join(", ")));
}

// A test runner with a QCoreApplication and no GUI, which the event waits in the tests need.
QTEST_GUILESS_MAIN(TestAudioLoudness)
#include "tst_audio_loudness.moc"
