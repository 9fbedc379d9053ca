// The Windows mixer over Core Audio, with a stand-in for the endpoint's and
// the session's volumes (the COM calls themselves run under Wine, in
// tst_audio_winmm): the alarm raises the loudspeakers themselves and the
// program's own session, puts the loudspeakers back, puts back a level a
// crash left raised, and a refusal shows the mixer's message, names the call
// and its code, and never keeps the sound from playing.

#include "corevolume.h"
#include "fakeaudio.h"
#include "funVolume.h"
#include "levelmemory.h"
#include "recordingdialogs.h"
#include "standincoreaudio.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace hvi;

namespace {

// 5 %, as a scalar and as the mixer's level.
constexpr float fivePercent = 0.05f;
const quint16 fivePercentLevel = quint16(std::lround(0.05 * 65535));

struct Sounding
{
    float master = -1;
    bool masterMuted = true;
    float session = -1;
    bool sessionMuted = true;
};

Sounding now(StandInCoreAudioState &s)
{
    const std::lock_guard lock(s.mutex);
    return {s.master.level, s.master.muted, s.session.level, s.session.muted};
}

} // namespace

class TestCoreAudioMixer : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void raisedForTheSoundAndPutBack();
    void linesOfTheEndpoint_data();
    void linesOfTheEndpoint();
    void leftRaisedByACrashIsPutBack();
    void refusedAlarmStillSounds_data();
    void refusedAlarmStillSounds();
    void refusalNamesTheCall_data();
    void refusalNamesTheCall();
    void noEndpoint();
};

// The operator left the loudspeakers at 5 % and muted, and the program's own
// session at 10 % and muted: the sound plays at full and unmuted on both,
// and the loudspeakers are back at 5 % and muted afterwards.
void TestCoreAudioMixer::raisedForTheSoundAndPutBack()
{
    StandInCoreAudioMixer core;
    core.state->master = {fivePercent, true};
    core.state->session = {0.1f, true};
    const RecordingDialogs boxes;
    RecordingSoundPlayer player;
    Sounding during;
    player.onCall = [&](const QString &call) {
        if (call.startsWith(QLatin1String("play")))
            during = now(*core.state);
    };
    PlayAlarm(QStringLiteral("jcs.wav"));

    QCOMPARE(player.played.size(), 1);
    QCOMPARE(during.master, 1.0f);
    QCOMPARE(during.masterMuted, false);
    QCOMPARE(during.session, 1.0f);
    QCOMPARE(during.sessionMuted, false);
    const Sounding after = now(*core.state);
    QCOMPARE(std::lround(after.master * 65535), long(fivePercentLevel));
    QCOMPARE(after.masterMuted, true);
    // The session is the alarm's own: it stays where the alarm needs it.
    QCOMPARE(after.session, 1.0f);
    QCOMPARE(after.sessionMuted, false);
    QCOMPARE(boxes.messages, QStringList());
    QVERIFY(!volumeRestorePending());
}

void TestCoreAudioMixer::linesOfTheEndpoint_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("sounding");
    QTest::newRow("loudspeakers: the endpoint") << int(MixerLineKind::Speakers) << 13107 << false;
    QTest::newRow("wave output: the program's session") << int(MixerLineKind::WaveOut) << 52428 << true;
    QTest::newRow("microphone: none") << int(MixerLineKind::Microphone) << -1 << false;
    QTest::newRow("synthesizer: none") << int(MixerLineKind::Synthesizer) << -1 << false;
}

// Each line's level and switch as the endpoint holds them; a line it does
// not have is silent, as a missing line always was.
void TestCoreAudioMixer::linesOfTheEndpoint()
{
    QFETCH(int, kind);
    QFETCH(int, level);
    QFETCH(bool, sounding);
    StandInCoreAudioMixer core;
    core.state->master = {0.2f, true};
    core.state->session = {0.8f, false};
    const RecordingDialogs boxes;
    const auto line = MixerLineKind(kind);
    const std::optional<quint16> read = GetVolume(line);
    QCOMPARE(read ? int(*read) : -1, level);
    QCOMPARE(GetPlaybackSwitch(line), level < 0 ? std::nullopt : std::optional<bool>(sounding));
    if (level >= 0) {
        SetVolume(line, 21845);
        QCOMPARE(GetVolume(line), std::optional<quint16>(21845));
    }
    QCOMPARE(boxes.messages, QStringList());
}

// A desk raised the loudspeakers from 5 % muted and crashed: the next start
// finds the level remembered under the endpoint's id and puts it back.
void TestCoreAudioMixer::leftRaisedByACrashIsPutBack()
{
    QTemporaryDir state;
    QTemporaryDir shared;
    setLevelMemoryFolders(state.path(), shared.path());
    const auto forget = qScopeGuard([] { setLevelMemoryFolders(QString(), QString()); });
    StandInCoreAudioMixer core;
    const RecordingDialogs boxes;
    const QString device = core.mixer.deviceName(0);
    QCOMPARE(device, QStringLiteral("coreaudio ") + core.state->id);

    (void)rememberBeforeRaising(device, QStringLiteral("vol.wav"), [] {
        SavedLevel found;
        found.level = fivePercentLevel;
        found.muted = true;
        return found;
    });
    core.state->master = {1.0f, false};

    const QList<SavedLevel> restored = restoreLevelsLeftRaised(2000);
    QCOMPARE(restored.size(), 1);
    QCOMPARE(restored.at(0).level, std::optional<quint16>(fivePercentLevel));
    const Sounding after = now(*core.state);
    QCOMPARE(std::lround(after.master * 65535), long(fivePercentLevel));
    QCOMPARE(after.masterMuted, true);
    QVERIFY(levelsLeftRaised().isEmpty());
    QCOMPARE(boxes.messages, QStringList());
}

void TestCoreAudioMixer::refusedAlarmStillSounds_data()
{
    QTest::addColumn<qint32>("setLevelAnswer");
    QTest::addColumn<qint32>("setMutedAnswer");
    QTest::addColumn<int>("goneAtSetLevel");
    QTest::addColumn<QStringList>("messages");
    const QString setFailed = QStringLiteral("SetControlDetails Error");
    // Wine 8.0: the level is refused, the mute answers S_FALSE and stays.
    QTest::newRow("E_NOTIMPL, as Wine") << hresult::notImplemented << hresult::falseOk << 0
                                        << QStringList{setFailed, setFailed};
    // The endpoint goes (a headset pulled) between opening and raising; no
    // endpoint is left to put the level back on.
    QTest::newRow("device gone while raising") << hresult::ok << hresult::ok << 1 << QStringList{setFailed};
    // It goes during the sound, after the restoring call opened it.
    QTest::newRow("device gone while putting back") << hresult::ok << hresult::ok << 2 << QStringList{setFailed};
}

// A refused level shows the mixer's message where the write fails, and the
// sound plays all the same.
void TestCoreAudioMixer::refusedAlarmStillSounds()
{
    QFETCH(qint32, setLevelAnswer);
    QFETCH(qint32, setMutedAnswer);
    QFETCH(int, goneAtSetLevel);
    QFETCH(QStringList, messages);
    StandInCoreAudioMixer core;
    core.state->master = {fivePercent, true, setLevelAnswer, setMutedAnswer};
    int setLevels = 0;
    core.state->goneAt = [&](const QString &call) { return call == QLatin1String("setLevel") && ++setLevels == goneAtSetLevel; };
    const RecordingDialogs boxes;
    RecordingSoundPlayer player;
    PlayAlarm(QStringLiteral("wsd.wav"));

    QCOMPARE(player.played.size(), 1);
    QVERIFY(player.played.at(0).endsWith(QLatin1String("wsd.wav")));
    QCOMPARE(boxes.messages, messages);
    // A refusal is not retried: nothing waits to be put back.
    QVERIFY(!volumeRestorePending());
}

void TestCoreAudioMixer::refusalNamesTheCall_data()
{
    QTest::addColumn<qint32>("setLevelAnswer");
    QTest::addColumn<qint32>("setMutedAnswer");
    QTest::addColumn<qint32>("sessionSetLevelAnswer");
    QTest::addColumn<bool>("gone");
    QTest::addColumn<QString>("refusal");
    const qint32 ok = hresult::ok;
    QTest::newRow("raised and read back full") << ok << ok << ok << false << QString();
    QTest::newRow("level E_NOTIMPL (Wine)")
        << hresult::notImplemented << hresult::falseOk << ok << false
        << "IAudioEndpointVolume::SetMasterVolumeLevelScalar: E_NOTIMPL (0x80004001)";
    QTest::newRow("mute S_FALSE, still muted (Wine)")
        << ok << hresult::falseOk << ok << false << "IAudioEndpointVolume::SetMute: S_FALSE (0x00000001), still muted";
    QTest::newRow("level S_FALSE, unchanged")
        << hresult::falseOk << ok << ok << false
        << "IAudioEndpointVolume::SetMasterVolumeLevelScalar: S_FALSE (0x00000001), level 3277 read back";
    QTest::newRow("session refused")
        << ok << ok << hresult::fail << false << "ISimpleAudioVolume::SetMasterVolume: E_FAIL (0x80004005)";
    QTest::newRow("device gone")
        << ok << ok << ok << true
        << "IAudioEndpointVolume::SetMasterVolumeLevelScalar: AUDCLNT_E_DEVICE_INVALIDATED (0x88890004)";
}

// Raising the muted loudspeakers as an alarm does: each write that did not
// take names its call and code; one that did leaves nothing.
void TestCoreAudioMixer::refusalNamesTheCall()
{
    QFETCH(qint32, setLevelAnswer);
    QFETCH(qint32, setMutedAnswer);
    QFETCH(qint32, sessionSetLevelAnswer);
    QFETCH(bool, gone);
    QFETCH(QString, refusal);
    StandInCoreAudioMixer core;
    core.state->master = {fivePercent, true, setLevelAnswer, setMutedAnswer};
    core.state->session.setLevelAnswer = sessionSetLevelAnswer;
    core.state->goneAt = [gone](const QString &call) { return gone && call == QLatin1String("setLevel"); };

    Mixer &m = core.mixer;
    QCOMPARE(m.deviceCount(), 1);
    const std::unique_ptr<MixerDevice> device = m.open(0);
    QVERIFY(device);
    const std::optional<MixerLineId> line = device->line(MixerLineKind::Speakers);
    QVERIFY(line);
    const std::optional<MixerControlId> control = device->volumeControl(*line);
    QVERIFY(control);
    const bool raised = device->setVolume(*control, 65535);
    QString said = device->lastRefusal();
    if (raised) {
        QVERIFY2(said.isEmpty(), qPrintable(said));
        QVERIFY(device->setPlaybackSwitch(*line, true) || !refusal.isEmpty());
        said = device->lastRefusal();
    }
    QCOMPARE(said, refusal);
    QCOMPARE(raised && said.isEmpty(), refusal.isEmpty());
}

// No default endpoint: no device, nothing shown, the sound still plays.
void TestCoreAudioMixer::noEndpoint()
{
    StandInCoreAudioMixer core;
    core.state->goAway();
    const RecordingDialogs boxes;
    RecordingSoundPlayer player;
    QCOMPARE(core.mixer.deviceCount(), 0);
    QCOMPARE(GetVolume(MixerLineKind::Speakers), std::nullopt);
    PlayAlarm(QStringLiteral("vol.wav"));
    QCOMPARE(player.played.size(), 1);
    QCOMPARE(boxes.messages, QStringList());
}

QTEST_GUILESS_MAIN(TestCoreAudioMixer)
#include "tst_coreaudiomixer.moc"
