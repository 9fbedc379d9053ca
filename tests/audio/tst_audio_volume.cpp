// The volume functions and the alarm sequence over a stand-in mixer and a
// recording player: every failure a mixer can have, and what the operator
// sees of it. The real mixer and player are tested in tst_audio_pulse.

#include "audiothreads.h"
#include "funVolume.h"
#include "levelmapping.h"
#include "quit.h"
#include "fakeaudio.h"
#include "recordingdialogs.h"
#include "schedulingnoise.h"
#include "soundbound.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtEndian>

#include <cmath>

using namespace hvi;

using Step = FakeMixer::Step;
Q_DECLARE_METATYPE(FakeMixer::Step)

namespace {

constexpr int noValue = -1;

int orNoValue(std::optional<quint16> level)
{
    return level ? int(*level) : noValue;
}

int orNoValue(std::optional<bool> on)
{
    return on ? int(*on) : noValue;
}

std::optional<bool> switchFrom(int value)
{
    if (value == noValue)
        return std::nullopt;
    return value != 0;
}

// A WAV file of silence, ms long (16-bit mono at 8000 Hz), with a chunk
// before its samples as some editors write.
bool writeWav(const QString &path, int ms)
{
    const quint32 rate = 8000;
    const quint32 bytes = rate * 2 * quint32(ms) / 1000;
    QByteArray wav;
    const auto u32 = [&wav](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        wav.append(b, 4);
    };
    const auto u16 = [&wav](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        wav.append(b, 2);
    };
    wav.append("RIFF");
    u32(4 + 8 + 16 + 8 + 4 + 8 + bytes);
    wav.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    wav.append("LIST");
    u32(4);
    wav.append("INFO");
    wav.append("data");
    u32(bytes);
    wav.append(QByteArray(int(bytes), '\0'));
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(wav) == wav.size();
}

// The steps of one volume call up to its volume control, as FakeMixer logs
// them.
QStringList upToControl()
{
    return {"count", "open", "line 0", "control"};
}

} // namespace

class TestAudioVolume : public QObject
{
    Q_OBJECT

private slots:
    void levelMapping_data();
    void levelMapping();
    void levelMappingClamps();

    void volumeCall_data();
    void volumeCall();

    void alarmSteps();
    void alarm_data();
    void alarm();
    void soundPathIsBesideTheExecutable();

    void soundLengthFromTheHeader();
    void mixerStepThatHangsEndsTheCall();
    void soundThatHangsIsGivenUp();
    void levelNotPutBackIsRetriedUntilItIs();
    void quitDuringAnAlarmLeavesTheLevelToTheWayOut();
};

void TestAudioVolume::levelMapping_data()
{
    QTest::addColumn<long>("min");
    QTest::addColumn<long>("max");
    // PulseAudio's "Master" runs from 0 to 65536 (100 %); cards have a few
    // dozen or a few hundred steps, some with a negative minimum.
    QTest::newRow("PulseAudio 0..65536") << 0L << 65536L;
    QTest::newRow("exactly 0..65535") << 0L << 65535L;
    QTest::newRow("wide 0..1000000") << 0L << 1000000L;
    QTest::newRow("card 0..31") << 0L << 31L;
    QTest::newRow("card 0..255") << 0L << 255L;
    QTest::newRow("negative -6400..0") << -6400L << 0L;
    QTest::newRow("offset 10..97") << 10L << 97L;
}

void TestAudioVolume::levelMapping()
{
    QFETCH(long, min);
    QFETCH(long, max);
    QCOMPARE(levelToRaw(0, min, max), min);
    QCOMPARE(levelToRaw(65535, min, max), max);
    QCOMPARE(rawToLevel(min, min, max), quint16(0));
    QCOMPARE(rawToLevel(max, min, max), quint16(65535));

    // A level that was read comes back as the same level when it is written
    // and read again. The element's own value comes back too when the range
    // has no more steps than there are levels; otherwise it moves by less
    // than one level.
    const qint64 steps = qint64(max) - min;
    const long oneLevel = long((steps + 65534) / 65535);
    for (long raw = min; raw <= max; ++raw) {
        const quint16 level = rawToLevel(raw, min, max);
        const long back = levelToRaw(level, min, max);
        if (rawToLevel(back, min, max) != level)
            QFAIL(qPrintable(QStringLiteral("level %1 of raw %2 does not come back").arg(level).arg(raw)));
        if (steps <= 65535 ? back != raw : qAbs(back - raw) > oneLevel)
            QFAIL(qPrintable(QStringLiteral("raw %1 comes back as %2").arg(raw).arg(back)));
    }
    // With at least as many steps as levels, every level can be written and
    // read back.
    if (steps >= 65535) {
        for (int level = 0; level <= 65535; ++level) {
            if (rawToLevel(levelToRaw(quint16(level), min, max), min, max) != level)
                QFAIL(qPrintable(QStringLiteral("level %1 does not come back").arg(level)));
        }
    }
    // Linear, to the nearest step.
    for (const int level : {1, 19661, 32768, 65534})
        QVERIFY(std::abs(levelToRaw(quint16(level), min, max) - (min + double(level) * steps / 65535)) <= 0.5);
}

void TestAudioVolume::levelMappingClamps()
{
    QCOMPARE(rawToLevel(70000, 0, 65536), quint16(65535));
    QCOMPARE(rawToLevel(-5, 0, 31), quint16(0));
    // PulseAudio at 30 % reads 19661 and is written back as 19661; its 50 %
    // lies between two levels and is written back one step higher.
    QCOMPARE(rawToLevel(19661, 0, 65536), quint16(19661));
    QCOMPARE(levelToRaw(19661, 0, 65536), 19661L);
    QCOMPARE(levelToRaw(rawToLevel(32768, 0, 65536), 0, 65536), 32769L);
    // An element without a range has one value.
    QCOMPARE(levelToRaw(40000, 5, 5), 5L);
    QCOMPARE(rawToLevel(5, 5, 5), quint16(0));
}

void TestAudioVolume::volumeCall_data()
{
    QTest::addColumn<bool>("reading");
    QTest::addColumn<Step>("failAt");
    QTest::addColumn<QStringList>("journal"); // with "box <text>" where a box opens
    QTest::addColumn<int>("result"); // GetVolume's result, or the level after SetVolume

    const QStringList none;
    const QStringList read = upToControl() << "read";
    const QStringList write = upToControl() << "write 40000";

    QTest::newRow("get: reads the level") << true << Step::None << (read + QStringList{"close"}) << 12345;
    QTest::newRow("get: no mixer device") << true << Step::Count << QStringList{"count"} << noValue;
    QTest::newRow("get: open fails, nothing to close")
            << true << Step::Open << QStringList{"count", "open"} << noValue;
    QTest::newRow("get: no line of the kind, silent")
            << true << Step::Line << QStringList{"count", "open", "line 0", "close"} << noValue;
    QTest::newRow("get: no volume control")
            << true << Step::Control << (upToControl() << "box GetLineInfo Error" << "close") << noValue;
    QTest::newRow("get: read fails")
            << true << Step::Read << (read + QStringList{"box GetControlDetails Error", "close"}) << noValue;

    QTest::newRow("set: writes the level") << false << Step::None << (write + QStringList{"close"}) << 40000;
    QTest::newRow("set: no mixer device") << false << Step::Count << QStringList{"count"} << 12345;
    QTest::newRow("set: open fails, nothing to close")
            << false << Step::Open << QStringList{"count", "open"} << 12345;
    QTest::newRow("set: no line of the kind, silent")
            << false << Step::Line << QStringList{"count", "open", "line 0", "close"} << 12345;
    QTest::newRow("set: no volume control")
            << false << Step::Control << (upToControl() << "box GetLineInfo Error" << "close") << 12345;
    QTest::newRow("set: write fails")
            << false << Step::Write << (write + QStringList{"box SetControlDetails Error", "close"}) << 12345;
}

void TestAudioVolume::volumeCall()
{
    QFETCH(bool, reading);
    QFETCH(Step, failAt);
    QFETCH(QStringList, journal);
    QFETCH(int, result);

    FakeMixer mixer({.level = 12345, .failAt = failAt});
    RecordingDialogs dialogs;
    // The box is logged as it opens, so the journal shows that it opens
    // while the device is still open, and that the device closes afterwards.
    dialogs.whileOpen = [&] {
        QCOMPARE(mixer.openDevices, 1);
        mixer.journal.append("box " + dialogs.messages.last());
    };

    if (reading) {
        QCOMPARE(orNoValue(GetVolume(MixerLineKind::Speakers)), result);
    } else {
        SetVolume(MixerLineKind::Speakers, 40000);
        QCOMPARE(int(mixer.level), result);
    }
    QCOMPARE(mixer.journal, journal);
    QCOMPARE(mixer.openDevices, 0);
    QVERIFY(dialogs.errors.isEmpty());
}

void TestAudioVolume::alarmSteps()
{
    FakeMixer mixer({.level = 12345, .switchOn = false});
    RecordingDialogs dialogs;
    RecordingSoundPlayer player;
    player.onCall = [&](const QString &call) { mixer.journal.append(call); };

    PlayAlarm("jcs.wav");

    const QString path = QCoreApplication::applicationDirPath() + "/jcs.wav";
    const QStringList expected{
            // 1. save the level, and whether the line was muted
            "count", "open", "line 0", "control", "read", "close",
            "count", "open", "line 0", "read switch", "close",
            // 2. full volume, switched on
            "count", "open", "line 0", "control", "write 65535", "close",
            "count", "open", "line 0", "write switch on", "close",
            // 3. to 5. stop any sound, then play this one to its end
            "stop", "play " + path,
            // 6. the saved level back, muted again
            "count", "open", "line 0", "control", "write 12345", "close",
            "count", "open", "line 0", "write switch off", "close"};
    QCOMPARE(mixer.journal, expected);
    QVERIFY(dialogs.messages.isEmpty());
}

void TestAudioVolume::alarm_data()
{
    QTest::addColumn<Step>("failAt");
    QTest::addColumn<int>("switchBefore"); // 1 on, 0 muted, noValue: no switch
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<int>("boxesBeforeSound");
    QTest::addColumn<int>("levelDuringSound");
    QTest::addColumn<int>("switchDuringSound");
    QTest::addColumn<int>("levelAfter");

    const QString lineInfo = "GetLineInfo Error";
    QTest::newRow("full volume for the sound, then the level back")
            << Step::None << 1 << QStringList() << 0 << 65535 << 1 << 12345;
    QTest::newRow("muted line is switched on for the sound")
            << Step::None << 0 << QStringList() << 0 << 65535 << 1 << 12345;
    QTest::newRow("line without a playback switch")
            << Step::None << noValue << QStringList() << 0 << 65535 << noValue << 12345;
    QTest::newRow("no mixer device: silent, sound still plays")
            << Step::Count << 1 << QStringList() << 0 << 12345 << 1 << 12345;
    QTest::newRow("open fails: silent") << Step::Open << 1 << QStringList() << 0 << 12345 << 1 << 12345;
    QTest::newRow("no loudspeaker line: silent") << Step::Line << 1 << QStringList() << 0 << 12345 << 1 << 12345;
    // Three calls would each show the box, but the read gave no level, so the
    // restoring write is skipped: two boxes, both before the sound.
    QTest::newRow("no volume control: two boxes, no restore")
            << Step::Control << 1 << QStringList{lineInfo, lineInfo} << 2 << 12345 << 1 << 12345;
    // Nothing read, nothing written back: the line stays at full volume
    // rather than being set to a level nobody saw.
    QTest::newRow("read fails: full volume stays")
            << Step::Read << 1 << QStringList{"GetControlDetails Error"} << 1 << 65535 << 1 << 65535;
    QTest::newRow("write fails: both writes show it")
            << Step::Write << 1 << QStringList{"SetControlDetails Error", "SetControlDetails Error"} << 1 << 12345 << 1
            << 12345;
    QTest::newRow("switch cannot be read: left alone")
            << Step::Switch << 0 << QStringList() << 0 << 65535 << 0 << 12345;
}

void TestAudioVolume::alarm()
{
    QFETCH(Step, failAt);
    QFETCH(int, switchBefore);
    QFETCH(QStringList, boxes);
    QFETCH(int, boxesBeforeSound);
    QFETCH(int, levelDuringSound);
    QFETCH(int, switchDuringSound);
    QFETCH(int, levelAfter);

    FakeMixer mixer({.level = 12345, .failAt = failAt, .switchOn = switchFrom(switchBefore)});
    RecordingDialogs dialogs;
    RecordingSoundPlayer player;
    qsizetype boxesHeldSound = noValue;
    int levelHeard = noValue;
    int switchHeard = noValue;
    player.onCall = [&](const QString &call) {
        if (call.startsWith("play ")) {
            levelHeard = mixer.level;
            switchHeard = orNoValue(mixer.switchOn);
            boxesHeldSound = dialogs.messages.size();
        }
    };

    PlayAlarm("wsd.wav");

    QCOMPARE(dialogs.messages, boxes);
    QVERIFY(dialogs.errors.isEmpty());
    QCOMPARE(player.played, QStringList{QCoreApplication::applicationDirPath() + "/wsd.wav"});
    QCOMPARE(player.stops, 1);
    QCOMPARE(levelHeard, levelDuringSound);
    QCOMPARE(switchHeard, switchDuringSound);
    QCOMPARE(int(mixer.level), levelAfter);
    QCOMPARE(orNoValue(mixer.switchOn), switchBefore);
    QCOMPARE(mixer.openDevices, 0);
    // The boxes of the read and the raise come before the sound.
    QCOMPARE(boxesHeldSound, qsizetype(boxesBeforeSound));
}

void TestAudioVolume::soundPathIsBesideTheExecutable()
{
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(elsewhere.path()));
    FakeMixer mixer;
    RecordingSoundPlayer player;

    PlayAlarm("vol.wav");

    QVERIFY(QDir::setCurrent(previous));
    const QString expected = QCoreApplication::applicationDirPath() + "/vol.wav";
    QCOMPARE(player.played, QStringList{expected});
    QCOMPARE(soundPath("vol.wav"), expected);
    QVERIFY(QDir::isAbsolutePath(expected));
}

void TestAudioVolume::soundLengthFromTheHeader()
{
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("a.wav"));
    QVERIFY(writeWav(wav, 1250));
    QCOMPARE(soundLengthMs(wav), std::optional<int>(1250));
    QCOMPARE(soundBoundMs(wav), 1250 + soundMarginMs);
    // The program's own sounds: 1.6, 1.2 and 1.37 s.
    QCOMPARE(soundLengthMs(soundPath(QStringLiteral("jcs.wav"))), std::optional<int>(1600));
    QCOMPARE(soundLengthMs(soundPath(QStringLiteral("vol.wav"))), std::optional<int>(1200));
    QCOMPARE(soundLengthMs(soundPath(QStringLiteral("wsd.wav"))), std::optional<int>(1370));
    // No WAV file: the length of the default sound that plays instead is
    // not known, so a generous one is assumed.
    QFile text(dir.filePath(QStringLiteral("b.wav")));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("not a sound");
    text.close();
    QCOMPARE(soundLengthMs(text.fileName()), std::nullopt);
    QCOMPARE(soundLengthMs(dir.filePath(QStringLiteral("missing.wav"))), std::nullopt);
    QCOMPARE(soundBoundMs(dir.filePath(QStringLiteral("missing.wav"))), unknownSoundMs + soundMarginMs);
}

void TestAudioVolume::mixerStepThatHangsEndsTheCall()
{
    FakeMixer mixer({.level = 12345});
    RecordingDialogs dialogs;
    mixer.hangWhen = [](const QString &entry) { return entry == QLatin1String("read"); };
    hvi::test::SchedulingNoise noise;
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(GetVolume(MixerLineKind::Speakers), std::nullopt);
    const qint64 first = clock.elapsed();
    QVERIFY2(first >= mixerStepMs - 50 && first < mixerStepMs + 1000 + noise.longestLateMs(),
             qPrintable(QString::number(first)));
    // Until the step returns, every call fails at once, and shows nothing.
    clock.restart();
    QCOMPARE(GetVolume(MixerLineKind::Speakers), std::nullopt);
    SetVolume(MixerLineKind::Speakers, 40000);
    QVERIFY2(clock.elapsed() < 100 + noise.longestLateMs(), qPrintable(QString::number(clock.elapsed())));
    QVERIFY(MixerThread::hung());
    QVERIFY(dialogs.messages.isEmpty());
    // The server answers again: the hung step ends, its device is closed,
    // and the next call works.
    mixer.hangWhen = nullptr;
    mixer.hang.release();
    QTRY_VERIFY(!MixerThread::hung());
    QTRY_COMPARE(mixer.openDevices, 0);
    QCOMPARE(GetVolume(MixerLineKind::Speakers), std::optional<quint16>(12345));
    QCOMPARE(mixer.level, quint16(12345));
}

void TestAudioVolume::soundThatHangsIsGivenUp()
{
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("short.wav"));
    QVERIFY(writeWav(wav, 100));
    RecordingSoundPlayer player;
    player.hang.close();
    hvi::test::SchedulingNoise noise;
    QElapsedTimer clock;
    // Each sound that hangs is given up after its bound; its thread is left.
    for (int i = 1; i <= maxHungSounds; ++i) {
        clock.restart();
        QCOMPARE(playBounded(wav), PlayEnd::GivenUp);
        const qint64 took = clock.elapsed();
        QVERIFY2(took >= soundBoundMs(wav) - 50 && took < soundBoundMs(wav) + 1000 + noise.longestLateMs(),
                 qPrintable(QString::number(took)));
        QCOMPARE(hungSounds(), i);
    }
    // Then no further sound is tried, until one of them ends.
    clock.restart();
    QCOMPARE(playBounded(wav), PlayEnd::NotTried);
    QVERIFY(clock.elapsed() < 100 + noise.longestLateMs());
    QCOMPARE(player.played.size(), maxHungSounds);
    // Each was stopped when it was given up, besides the stop before each.
    QCOMPARE(player.stops, 2 * maxHungSounds + 1);
    player.hang.release();
    QTRY_COMPARE(hungSounds(), 0);
    bool played = false;
    QCOMPARE(playBounded(wav, &played), PlayEnd::Played);
    QVERIFY(played);
}

void TestAudioVolume::levelNotPutBackIsRetriedUntilItIs()
{
    FakeMixer mixer({.level = 12345, .switchOn = false});
    RecordingDialogs dialogs;
    RecordingSoundPlayer player;
    // The sound server stops answering as the level is put back.
    mixer.hangWhen = [](const QString &entry) { return entry == QLatin1String("write 12345"); };
    hvi::test::SchedulingNoise noise;
    QElapsedTimer clock;
    clock.start();
    PlayAlarm(QStringLiteral("vol.wav"));
    QVERIFY2(clock.elapsed() < mixerStepMs + 1000 + noise.longestLateMs(), qPrintable(QString::number(clock.elapsed())));
    QVERIFY(volumeRestorePending());
    QCOMPARE(player.played.size(), 1);
    // A second alarm meanwhile keeps the level to put back (not the full
    // volume it would read now), plays, and leaves it pending too.
    mixer.hangWhen = nullptr;
    PlayAlarm(QStringLiteral("vol.wav"));
    QCOMPARE(player.played.size(), 2);
    QVERIFY(volumeRestorePending());
    // Once the server answers, it is put back within moments, muted again.
    mixer.hang.release();
    QTRY_VERIFY_WITH_TIMEOUT(!volumeRestorePending(), 3000);
    QCOMPARE(mixer.level, quint16(12345));
    QCOMPARE(mixer.switchOn, std::optional<bool>(false));
    QTRY_COMPARE(mixer.openDevices, 0);
    QVERIFY(dialogs.messages.isEmpty());
}

void TestAudioVolume::quitDuringAnAlarmLeavesTheLevelToTheWayOut()
{
    FakeMixer mixer({.level = 12345});
    RecordingDialogs dialogs;
    RecordingSoundPlayer player;
    player.hang.close();
    hvi::test::SchedulingNoise noise;
    QTimer::singleShot(300, [] { requestQuit(); });
    QElapsedTimer clock;
    clock.start();
    PlayAlarm(QStringLiteral("jcs.wav"));
    QVERIFY2(clock.elapsed() < 1000 + noise.longestLateMs(), qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(mixer.level, quint16(65535));
    QVERIFY(volumeRestorePending());
    // On the way out, waiting blocking: the level goes back.
    QVERIFY(restoreAlarmVolume(500));
    QCOMPARE(mixer.level, quint16(12345));
    QVERIFY(!volumeRestorePending());
    resetQuitRequest();
    player.hang.release();
    QTRY_COMPARE(hungSounds(), 0);
}

QTEST_GUILESS_MAIN(TestAudioVolume)
#include "tst_audio_volume.moc"
