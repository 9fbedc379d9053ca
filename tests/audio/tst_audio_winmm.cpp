// The Windows back-ends for real: Core Audio's endpoint (the platform's
// mixer), the legacy winmm mixer (where Core Audio cannot be had) and the
// alarm through PlaySoundA. Run under Wine, they reach the PulseAudio null
// sink that the test run starts (scripts/test-windows.sh, which sets
// HVI_TEST_SOUND_SERVER=1); without it the tests that need a device skip.
// No volume the program sets reaches Wine's sink: winmm's level is the
// program's own, which Wine keeps itself, and Wine 8.0 refuses to set the
// endpoint's level. So the winmm tests read their level back through winmm,
// the alarm's level is read from a stand-in for Core Audio while PlaySoundA
// really plays, and the real Core Audio is shown reading the endpoint and
// naming Wine's refusal, with the sound still played.

#include "coreaudio_win.h"
#include "funVolume.h"
#include "mixer.h"
#include "recordingdialogs.h"
#include "soundplayer.h"
#include "standincoreaudio.h"
#include "winmmmixer.h"
#include "winmmplayer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cmath>
#include <optional>
#include <thread>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <mmsystem.h>

using namespace hvi;

Q_DECLARE_METATYPE(hvi::MixerLineKind)

namespace {

const bool serverExpected = qEnvironmentVariableIntValue("HVI_TEST_SOUND_SERVER") == 1;

// The lengths of the alarm sounds as the build makes them (audio/CMakeLists.txt).
struct AlarmSound
{
    const char *name;
    int ms;
};
constexpr AlarmSound kAlarmSounds[] = {{"jcs.wav", 1600}, {"vol.wav", 1200}, {"wsd.wav", 1370}};

// winmm's loudspeaker level, read by a device handle of its own (as another
// program would), straight through winmm.
std::optional<quint16> speakerLevelNow()
{
    WinmmMixer m;
    if (m.deviceCount() < 1)
        return std::nullopt;
    const std::unique_ptr<MixerDevice> device = m.open(0);
    if (!device)
        return std::nullopt;
    const std::optional<MixerLineId> line = device->line(MixerLineKind::Speakers);
    if (!line)
        return std::nullopt;
    const std::optional<MixerControlId> control = device->volumeControl(*line);
    return control ? device->volume(*control) : std::nullopt;
}

// winmm as the mixer in force while it lives.
struct UsingWinmm
{
    UsingWinmm() { setMixer(&winmm); }
    ~UsingWinmm() { setMixer(nullptr); }
    UsingWinmm(const UsingWinmm &) = delete;
    UsingWinmm &operator=(const UsingWinmm &) = delete;
    WinmmMixer winmm;
};

// Under Wine, whose ntdll says its version.
bool underWine()
{
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// The stand-in's loudspeaker level as the mixer's level.
int standInLevel(StandInCoreAudioState &s)
{
    const std::lock_guard lock(s.mutex);
    return int(std::lround(double(s.master.level) * 65535));
}

// The real winmm device, with a line or control id that the device does not
// have put in at one step: the real call of the next step fails as it does
// on a mixer whose line has no volume control, or whose control cannot be
// read or written.
class BentMixer : public Mixer
{
public:
    enum class Bend { LineId, ControlId };
    explicit BentMixer(Bend bend) : m_bend(bend) { setMixer(this); }
    ~BentMixer() override { setMixer(nullptr); }

    int deviceCount() override { return m_real.deviceCount(); }
    std::unique_ptr<MixerDevice> open(int index) override
    {
        std::unique_ptr<MixerDevice> device = m_real.open(index);
        return device ? std::make_unique<Device>(std::move(device), m_bend) : nullptr;
    }

private:
    static constexpr quint32 noSuchId = 0xfff0fff0u;

    class Device : public MixerDevice
    {
    public:
        Device(std::unique_ptr<MixerDevice> real, Bend bend) : m_real(std::move(real)), m_bend(bend) {}
        std::optional<MixerLineId> line(MixerLineKind kind) override
        {
            const std::optional<MixerLineId> found = m_real->line(kind);
            return found && m_bend == Bend::LineId ? std::optional<MixerLineId>(noSuchId) : found;
        }
        std::optional<MixerControlId> volumeControl(MixerLineId line) override
        {
            const std::optional<MixerControlId> found = m_real->volumeControl(line);
            return found && m_bend == Bend::ControlId ? std::optional<MixerControlId>(noSuchId) : found;
        }
        std::optional<quint16> volume(MixerControlId control) override { return m_real->volume(control); }
        bool setVolume(MixerControlId control, quint16 level) override { return m_real->setVolume(control, level); }
        std::optional<bool> playbackSwitch(MixerLineId line) override { return m_real->playbackSwitch(line); }
        bool setPlaybackSwitch(MixerLineId line, bool on) override { return m_real->setPlaybackSwitch(line, on); }

    private:
        std::unique_ptr<MixerDevice> m_real;
        Bend m_bend;
    };

    WinmmMixer m_real;
    Bend m_bend;
};

} // namespace

Q_DECLARE_METATYPE(BentMixer::Bend)

class TestAudioWinmm : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();

    void structuresAsTheCallsExchangeThem();
    void componentTypes_data();
    void componentTypes();

    void speakersRoundTrip_data();
    void speakersRoundTrip();
    void missingLineIsSilent();
    void failedCallsShowTheirMessage_data();
    void failedCallsShowTheirMessage();
    void noSoundServer();

    void alarmSounds_data();
    void alarmSounds();
    void stopEndsTheSound();
    void playsFromAnotherWorkingDirectory();
    void levelRememberedThroughCoreAudio();

    void coreAudioReadsTheEndpoint();
    void coreAudioRefusalNamedAndSoundPlays();

private:
    void requireDevice();
};

void TestAudioWinmm::initTestCase()
{
    // The real back-ends, not a test's stand-ins.
    setMixer(nullptr);
    setSoundPlayer(nullptr);
    auto *platform = dynamic_cast<WindowsMixer *>(&mixer());
    QVERIFY(platform);
    QVERIFY(platform->usesCoreAudio());
    QVERIFY(dynamic_cast<WinmmSoundPlayer *>(&soundPlayer()));
    for (const AlarmSound &s : kAlarmSounds)
        QVERIFY2(QFile::exists(soundPath(QString::fromLatin1(s.name))), s.name);
}

void TestAudioWinmm::requireDevice()
{
    if (WinmmMixer().deviceCount() >= 1)
        return;
    if (serverExpected)
        QFAIL("winmm finds no mixer device although a sound server runs for this test");
    QSKIP("no mixer device: run under scripts/test-windows.sh, which starts a PulseAudio null sink");
}

// cbStruct of each call is the structure's size in this build. The 32-bit
// layout has the sizes 168, 24, 148 and 24; the 64-bit one widens the
// pointer and DWORD_PTR fields of the byte-packed structures.
void TestAudioWinmm::structuresAsTheCallsExchangeThem()
{
    const WinmmStructSizes sizes = winmmStructSizes();
    QCOMPARE(sizes.control, 148);
    QCOMPARE(sizes.detailsUnsigned, 4);
    if (sizeof(void *) == 4) {
        QCOMPARE(sizes.mixerLine, 168);
        QCOMPARE(sizes.lineControls, 24);
        QCOMPARE(sizes.controlDetails, 24);
    } else {
        QCOMPARE(sizes.mixerLine, 172);
        QCOMPARE(sizes.lineControls, 28);
        QCOMPARE(sizes.controlDetails, 32);
    }
}

void TestAudioWinmm::componentTypes_data()
{
    QTest::addColumn<MixerLineKind>("kind");
    QTest::addColumn<quint32>("type");
    QTest::newRow("speakers") << MixerLineKind::Speakers << quint32(4);
    QTest::newRow("microphone") << MixerLineKind::Microphone << quint32(0x1003);
    QTest::newRow("wave out") << MixerLineKind::WaveOut << quint32(0x1008);
    QTest::newRow("synthesizer") << MixerLineKind::Synthesizer << quint32(0x1004);
    QTest::newRow("outside the four") << MixerLineKind(7) << quint32(0);
}

void TestAudioWinmm::componentTypes()
{
    QFETCH(MixerLineKind, kind);
    QFETCH(quint32, type);
    QCOMPARE(componentType(kind), type);
}

void TestAudioWinmm::speakersRoundTrip_data()
{
    QTest::addColumn<int>("level");
    QTest::newRow("full") << 65535;
    QTest::newRow("zero") << 0;
    QTest::newRow("a third") << 21845;
    QTest::newRow("one step") << 1;
}

// Read, set, read back, restore: each call opens and closes device 0, and
// nothing is shown.
void TestAudioWinmm::speakersRoundTrip()
{
    QFETCH(int, level);
    requireDevice();
    const UsingWinmm winmm;
    const RecordingDialogs boxes;
    const std::optional<quint16> before = GetVolume(MixerLineKind::Speakers);
    QVERIFY(before);
    SetVolume(MixerLineKind::Speakers, quint16(level));
    QCOMPARE(GetVolume(MixerLineKind::Speakers), std::optional<quint16>(quint16(level)));
    QCOMPARE(speakerLevelNow(), std::optional<quint16>(quint16(level)));
    SetVolume(MixerLineKind::Speakers, *before);
    QCOMPARE(GetVolume(MixerLineKind::Speakers), before);
    QCOMPARE(boxes.messages, QStringList());
}

// A kind of line the device does not have: mixerGetLineInfoA fails, nothing
// is shown, and the device is closed again (a later call still opens it).
void TestAudioWinmm::missingLineIsSilent()
{
    requireDevice();
    const UsingWinmm winmm;
    const RecordingDialogs boxes;
    const std::unique_ptr<MixerDevice> device = mixer().open(0);
    QVERIFY(device);
    if (device->line(MixerLineKind::Synthesizer))
        QSKIP("this mixer has a synthesizer line");
    QCOMPARE(GetVolume(MixerLineKind::Synthesizer), std::nullopt);
    SetVolume(MixerLineKind::Synthesizer, 65535);
    QVERIFY(!mixer().open(1000));
    QCOMPARE(boxes.messages, QStringList());
    QVERIFY(GetVolume(MixerLineKind::Speakers));
}

void TestAudioWinmm::failedCallsShowTheirMessage_data()
{
    QTest::addColumn<BentMixer::Bend>("bend");
    QTest::addColumn<bool>("reading");
    QTest::addColumn<QString>("message");
    QTest::newRow("no volume control, reading") << BentMixer::Bend::LineId << true << "GetLineInfo Error";
    QTest::newRow("no volume control, writing") << BentMixer::Bend::LineId << false << "GetLineInfo Error";
    QTest::newRow("the control cannot be read") << BentMixer::Bend::ControlId << true << "GetControlDetails Error";
    QTest::newRow("the control cannot be written") << BentMixer::Bend::ControlId << false << "SetControlDetails Error";
}

// mixerGetLineControlsA, mixerGetControlDetailsA and mixerSetControlDetails
// fail for real: each shows its message once, and the level stays.
void TestAudioWinmm::failedCallsShowTheirMessage()
{
    QFETCH(BentMixer::Bend, bend);
    QFETCH(bool, reading);
    QFETCH(QString, message);
    requireDevice();
    const std::optional<quint16> before = speakerLevelNow();
    QVERIFY(before);
    RecordingDialogs boxes;
    {
        const BentMixer bent(bend);
        if (reading)
            QCOMPARE(GetVolume(MixerLineKind::Speakers), std::nullopt);
        else
            SetVolume(MixerLineKind::Speakers, quint16(*before == 65535 ? 1 : 65535));
    }
    QCOMPARE(boxes.messages, QStringList{message});
    QCOMPARE(speakerLevelNow(), before);
}

// Without a sound server Wine's winmm has no mixer device: the volume calls
// return at once and show nothing, and the alarm still runs to its end. Wine
// picks the sound server once per process, from the environment it was
// started with, so ctest runs this function once more on its own
// (tst_audio_winmm_nosound) with a server that does not exist.
void TestAudioWinmm::noSoundServer()
{
    if (qEnvironmentVariableIntValue("HVI_TEST_NO_SOUND_SERVER") != 1)
        QSKIP("run as tst_audio_winmm_nosound, with PULSE_SERVER naming no server");
    const RecordingDialogs boxes;
    QCOMPARE(mixer().deviceCount(), 0);
    QCOMPARE(WinmmMixer().deviceCount(), 0);
    QCOMPARE(GetVolume(MixerLineKind::Speakers), std::nullopt);
    SetVolume(MixerLineKind::Speakers, 65535);
    QElapsedTimer clock;
    clock.start();
    PlayAlarm(QStringLiteral("wsd.wav"));
    QVERIFY(clock.elapsed() < 30000);
    QCOMPARE(boxes.messages, QStringList());
}

void TestAudioWinmm::alarmSounds_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("ms");
    for (const AlarmSound &s : kAlarmSounds)
        QTest::newRow(s.name) << QString::fromLatin1(s.name) << s.ms;
}

// PlayAlarm: the loudspeakers (Core Audio's endpoint, a stand-in) stand at
// full volume while PlaySoundA plays the sound to its end, and at the saved
// level afterwards.
void TestAudioWinmm::alarmSounds()
{
    QFETCH(QString, name);
    QFETCH(int, ms);
    requireDevice();
    const RecordingDialogs boxes;
    const StandInCoreAudioMixer core;
    constexpr quint16 saved = 30000;
    core.state->master = {float(saved / 65535.0), true};

    std::atomic<bool> playing{true};
    std::atomic<int> levelDuringSound{-1};
    std::thread watcher([&] {
        // Half-way through the sound, read by another device handle.
        Sleep(DWORD(ms / 2));
        if (playing)
            levelDuringSound = standInLevel(*core.state);
    });
    QElapsedTimer clock;
    clock.start();
    PlayAlarm(name);
    const qint64 took = clock.elapsed();
    playing = false;
    watcher.join();

    QVERIFY2(took >= ms, qPrintable(QStringLiteral("returned after %1 ms, the sound lasts %2 ms").arg(took).arg(ms)));
    QVERIFY2(took < ms + 20000, qPrintable(QStringLiteral("took %1 ms").arg(took)));
    QCOMPARE(levelDuringSound.load(), 65535);
    QCOMPARE(standInLevel(*core.state), int(saved));
    QCOMPARE(core.state->master.muted, true);
    QCOMPARE(boxes.messages, QStringList());
}

// The stop call (PlaySoundA with no name) ends a sound that another thread
// is playing synchronously, and that play returns.
void TestAudioWinmm::stopEndsTheSound()
{
    requireDevice();
    WinmmSoundPlayer player;
    const QString path = soundPath(QStringLiteral("jcs.wav"));
    std::atomic<qint64> took{-1};
    std::thread playing([&] {
        QElapsedTimer clock;
        clock.start();
        (void)PlaySoundA(QDir::toNativeSeparators(path).toLocal8Bit().constData(), nullptr, 0);
        took = clock.elapsed();
    });
    Sleep(400);
    player.stop();
    playing.join();
    QVERIFY2(took >= 0 && took < 1500, qPrintable(QStringLiteral("the sound ran %1 ms of 1600").arg(took.load())));
}

// The sound is looked for beside the program, whatever the working directory.
void TestAudioWinmm::playsFromAnotherWorkingDirectory()
{
    requireDevice();
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(QDir::tempPath()));
    QElapsedTimer clock;
    clock.start();
    const bool played = soundPlayer().play(soundPath(QStringLiteral("vol.wav")));
    const qint64 took = clock.elapsed();
    QDir::setCurrent(before);
    QVERIFY(played);
    QVERIFY2(took >= 1200, qPrintable(QStringLiteral("returned after %1 ms").arg(took)));
}

// The level an alarm raised is remembered in the state folder under the
// endpoint's id while PlaySoundA plays the sound, and a start puts back one
// that a desk left raised (the endpoint a stand-in).
void TestAudioWinmm::levelRememberedThroughCoreAudio()
{
    requireDevice();
    const RecordingDialogs boxes;
    QTemporaryDir state;
    QTemporaryDir shared;
    setLevelMemoryFolders(state.path(), shared.path());
    const auto forget = qScopeGuard([] { setLevelMemoryFolders(QString(), QString()); });
    const StandInCoreAudioMixer core;
    const QString device = mixer().deviceName(0);
    QCOMPARE(device, QStringLiteral("coreaudio ") + core.state->id);

    constexpr quint16 saved = 30000;
    SetVolume(MixerLineKind::Speakers, saved);
    std::atomic<bool> playing{true};
    std::atomic<int> kept{0};
    std::thread watcher([&] {
        Sleep(800);
        if (playing)
            kept = int(QDir(state.path()).entryList({QStringLiteral("raised-level-*.json")}, QDir::Files).size());
    });
    PlayAlarm(QStringLiteral("jcs.wav"));
    playing = false;
    watcher.join();
    QCOMPARE(kept.load(), 1);
    QVERIFY(QDir(state.path()).entryList(QDir::Files).isEmpty());
    QCOMPARE(standInLevel(*core.state), int(saved));

    // A desk remembered the level, raised it and ended there.
    (void)rememberBeforeRaising(device, QStringLiteral("vol.wav"), [saved] {
        SavedLevel found;
        found.level = saved;
        return found;
    });
    SetVolume(MixerLineKind::Speakers, 65535);
    const QList<SavedLevel> restored = restoreLevelsLeftRaised(2000);
    QCOMPARE(restored.size(), 1);
    QCOMPARE(standInLevel(*core.state), int(saved));
    QCOMPARE(boxes.messages, QStringList());
}

// The real Core Audio: the default endpoint opens under its id, and its
// level and mute, and the program's session's, are read through the volume
// functions without a word.
void TestAudioWinmm::coreAudioReadsTheEndpoint()
{
    requireDevice();
    const RecordingDialogs boxes;
    QCOMPARE(mixer().deviceCount(), 1);
    const QString device = mixer().deviceName(0);
    QVERIFY2(device.startsWith(QLatin1String("coreaudio {")), qPrintable(device));
    QVERIFY(GetVolume(MixerLineKind::Speakers));
    QVERIFY(GetPlaybackSwitch(MixerLineKind::Speakers));
    QVERIFY(GetVolume(MixerLineKind::WaveOut));
    QVERIFY(GetPlaybackSwitch(MixerLineKind::WaveOut));
    QCOMPARE(GetVolume(MixerLineKind::Microphone), std::nullopt);
    QCOMPARE(boxes.messages, QStringList());
}

// Raising the real endpoint to full: Windows takes it and it reads back
// full; Wine 8.0 refuses it with E_NOTIMPL, which the device names for
// --check. An alarm then shows the mixer's message where the level is
// written, and PlaySoundA still plays the sound to its end.
void TestAudioWinmm::coreAudioRefusalNamedAndSoundPlays()
{
    requireDevice();
    const RecordingDialogs boxes;
    {
        const std::unique_ptr<MixerDevice> device = mixer().open(0);
        QVERIFY(device);
        const std::optional<MixerLineId> line = device->line(MixerLineKind::Speakers);
        QVERIFY(line);
        const std::optional<MixerControlId> control = device->volumeControl(*line);
        QVERIFY(control);
        const std::optional<quint16> before = device->volume(*control);
        QVERIFY(before);
        const bool raised = device->setVolume(*control, 65535);
        if (!underWine()) {
            QVERIFY2(raised, qPrintable(device->lastRefusal()));
            QCOMPARE(device->volume(*control), std::optional<quint16>(65535));
            QVERIFY(device->setVolume(*control, *before));
            return;
        }
        QVERIFY(!raised);
        QCOMPARE(device->lastRefusal(),
                 QStringLiteral("IAudioEndpointVolume::SetMasterVolumeLevelScalar: E_NOTIMPL (0x80004001)"));
    }
    QElapsedTimer clock;
    clock.start();
    PlayAlarm(QStringLiteral("vol.wav"));
    const qint64 took = clock.elapsed();
    QVERIFY2(took >= 1200, qPrintable(QStringLiteral("returned after %1 ms, the sound lasts 1200 ms").arg(took)));
    const QString refused = QStringLiteral("SetControlDetails Error");
    QCOMPARE(boxes.messages, (QStringList{refused, refused}));
}

QTEST_GUILESS_MAIN(TestAudioWinmm)
#include "tst_audio_winmm.moc"
