// A machine without sound: real ALSA finds no mixer and no playback device,
// and an alarm passes without a sound, a box or an exception, at once.

#include "alsamixer.h"
#include "alsaplayer.h"
#include "funVolume.h"
#include "recordingdialogs.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace hvi;

class TestAudioNoSound : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void alarmSoundsLoadNoDecoder();
    void alarmIsSilent_data();
    void alarmIsSilent();

private:
    QTemporaryDir m_dir;
};

void TestAudioNoSound::initTestCase()
{
    QVERIFY(m_dir.isValid());
    if (!QFile::exists("/usr/share/alsa/alsa.conf"))
        QSKIP("ALSA's configuration is not at /usr/share/alsa/alsa.conf");
    // The sound server's runtime directory holds no server, and PulseAudio is
    // told where its server would be, so that none is found or started.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_dir.path()));
    qputenv("PULSE_SERVER", QFile::encodeName("unix:" + m_dir.filePath("no-server")));
}

void TestAudioNoSound::alarmIsSilent_data()
{
    QTest::addColumn<QByteArray>("devices");
    // ALSA routed to a sound server that is not running, as on a desktop
    // whose PulseAudio or PipeWire has gone.
    QTest::newRow("no sound server") << QByteArray("pcm.!default { type pulse }\n"
                                                   "ctl.!default { type pulse }\n");
    // ALSA routed to a card that is not there, as on a machine without one.
    QTest::newRow("no sound card") << QByteArray("pcm.!default { type hw card NoSuchCard }\n"
                                                 "ctl.!default { type hw card NoSuchCard }\n");
}

void TestAudioNoSound::alarmIsSilent()
{
    QFETCH(QByteArray, devices);
    // ALSA rereads its configuration when the list of files changes, so each
    // row gets a file of its own.
    const QString config = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-') + ".conf");
    QFile file(config);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(devices);
    file.close();
    qputenv("ALSA_CONFIG_PATH", QFile::encodeName("/usr/share/alsa/alsa.conf:" + config));
    RecordingDialogs dialogs;

    QCOMPARE(AlsaMixer().deviceCount(), 0);
    QVERIFY(!AlsaSoundPlayer().play(soundPath("jcs.wav")));
    QElapsedTimer timer;
    timer.start();
    try {
        PlayAlarm("jcs.wav");
    } catch (...) {
        QFAIL("PlayAlarm threw");
    }
    const qint64 elapsed = timer.elapsed();

    QVERIFY(dialogs.messages.isEmpty());
    QVERIFY(dialogs.errors.isEmpty());
    QCOMPARE(GetVolume(MixerLineKind::Speakers), std::nullopt);
    // Not a speed goal: a device that waits for a server or a card would hold
    // the program for seconds or for ever; an alarm that plays nothing must
    // not hold it at all. Well under the 1.6 s the sound would take.
    QVERIFY2(elapsed < 1000, qPrintable(QStringLiteral("PlayAlarm took %1 ms").arg(elapsed)));
}

void TestAudioNoSound::alarmSoundsLoadNoDecoder()
{
    // The alarm sounds are plain PCM WAV files, which the player reads
    // itself: no decoder library is loaded for them. ALSA is given a
    // configuration of its own and no other: the system's loads the
    // PulseAudio plug-in's configuration hook, whose libraries bring
    // libsndfile themselves. (Run first, before any of that is loaded.)
    const auto mapped = [](const char *name) {
        QFile maps(QStringLiteral("/proc/self/maps"));
        return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(name);
    };
    const QString config = m_dir.filePath(QStringLiteral("no-card-no-decoder.conf"));
    QFile file(config);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("pcm.!default { type hw card NoSuchCard }\nctl.!default { type hw card NoSuchCard }\n");
    file.close();
    qputenv("ALSA_CONFIG_PATH", QFile::encodeName(config));
    if (mapped("libsndfile"))
        QSKIP("libsndfile is loaded already");
    for (const char *name : {"jcs.wav", "vol.wav", "wsd.wav"})
        QVERIFY(!AlsaSoundPlayer().play(soundPath(QString::fromLatin1(name))));
    QVERIFY(!mapped("libsndfile"));
    // A missing one falls back to the desktop's default sound, which needs it.
    if (defaultSoundPaths().isEmpty())
        QSKIP("no default sound installed (sound-theme-freedesktop)");
    QVERIFY(!AlsaSoundPlayer().play(m_dir.filePath(QStringLiteral("no-such-alarm.wav"))));
    QVERIFY(mapped("libsndfile"));
}

QTEST_GUILESS_MAIN(TestAudioNoSound)
#include "tst_audio_nosound.moc"
