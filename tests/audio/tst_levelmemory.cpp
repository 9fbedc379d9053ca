// The level an alarm raised, remembered outside the process (real files, a
// stand-in mixer): kept in the state folder and the shared marker while the
// alarm sounds and gone after it; put back at the next start when a desk
// left it; and, while another desk (another process) holds the device
// raised, taken from what that desk remembered and left for the last one to
// put back.

#include "fakeaudio.h"
#include "funVolume.h"
#include "levelmemory.h"
#include "recordingdialogs.h"
#include "sharedfile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using namespace hvi;

namespace {

const QString device = QStringLiteral("mixer 0");

QString fileName(const QString &name)
{
    return QStringLiteral("raised-level-")
           + QString::fromLatin1(QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha1).toHex().left(16))
           + QStringLiteral(".json");
}

QJsonObject readJson(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

} // namespace

class TestLevelMemory : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void rememberedWhileRaised();
    void leftRaisedIsPutBackAtStart();
    void anotherDeskHoldsTheDevice();

private:
    QString statePath() const { return m_state.path() + QLatin1Char('/') + fileName(device); }
    QString markerPath() const { return m_shared.path() + QLatin1Char('/') + fileName(device); }

    QTemporaryDir m_state;
    QTemporaryDir m_shared;
};

void TestLevelMemory::init()
{
    setLevelMemoryFolders(m_state.path(), m_shared.path());
}

void TestLevelMemory::cleanup()
{
    setLevelMemoryFolders(QString(), QString());
    QDir(m_state.path()).removeRecursively();
    QDir().mkpath(m_state.path());
    QFile::remove(markerPath());
}

void TestLevelMemory::rememberedWhileRaised()
{
    FakeMixer mixer;
    mixer.level = 12345;
    mixer.switchOn = false;
    RecordingDialogs dialogs;
    RecordingSoundPlayer player;
    QJsonObject kept;
    QJsonObject marker;
    player.onCall = [&](const QString &call) {
        if (call.startsWith(QLatin1String("play"))) {
            kept = readJson(statePath());
            marker = readJson(markerPath());
        }
    };
    PlayAlarm(QStringLiteral("vol.wav"));

    // While it sounded: the level and mute it found, in both places.
    QCOMPARE(kept.value(QStringLiteral("level")).toInt(), 12345);
    QCOMPARE(kept.value(QStringLiteral("muted")).toBool(), true);
    QCOMPARE(kept.value(QStringLiteral("sound")).toString(), QStringLiteral("vol.wav"));
    QCOMPARE(marker.value(QStringLiteral("saved")).toObject().value(QStringLiteral("level")).toInt(), 12345);
    const QJsonArray holders = marker.value(QStringLiteral("holders")).toArray();
    QCOMPARE(holders.size(), 1);
    QCOMPARE(qint64(holders.at(0).toObject().value(QStringLiteral("pid")).toDouble()), currentProcessId());
    // Afterwards: put back, and nothing kept.
    QCOMPARE(mixer.level, quint16(12345));
    QCOMPARE(mixer.switchOn, std::optional<bool>(false));
    QVERIFY(!QFile::exists(statePath()));
    QCOMPARE(QFileInfo(markerPath()).size(), 0);
    QVERIFY(dialogs.messages.isEmpty());
}

void TestLevelMemory::leftRaisedIsPutBackAtStart()
{
    FakeMixer mixer;
    RecordingDialogs dialogs;
    // A desk remembered 20000 and muted, raised the level, and ended there.
    (void)rememberBeforeRaising(device, QStringLiteral("wsd.wav"), [] {
        SavedLevel found;
        found.level = 20000;
        found.muted = true;
        return found;
    });
    // One remembered for a device that is no longer the one in use.
    (void)rememberBeforeRaising(QStringLiteral("a card that is gone"), QStringLiteral("jcs.wav"), [] {
        SavedLevel found;
        found.level = 1000;
        return found;
    });
    mixer.level = 65535;
    mixer.switchOn = true;
    QCOMPARE(levelsLeftRaised().size(), 2);

    const QList<SavedLevel> restored = restoreLevelsLeftRaised(2000);

    QCOMPARE(restored.size(), 1);
    QCOMPARE(restored.at(0).device, device);
    QCOMPARE(restored.at(0).level, std::optional<quint16>(20000));
    QVERIFY(restored.at(0).muted);
    QCOMPARE(restored.at(0).sound, QStringLiteral("wsd.wav"));
    QCOMPARE(mixer.level, quint16(20000));
    QCOMPARE(mixer.switchOn, std::optional<bool>(false));
    QVERIFY(levelsLeftRaised().isEmpty());
    QVERIFY(QDir(m_state.path()).entryList(QDir::Files).isEmpty());
    QVERIFY(dialogs.messages.isEmpty());
}

void TestLevelMemory::anotherDeskHoldsTheDevice()
{
    // Another desk (a process of its own) found 11111 and holds the device
    // raised.
    QProcess other;
    other.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--hold"), QStringLiteral("60000")});
    QVERIFY(other.waitForStarted());
    const qint64 otherPid = other.processId();
    QTRY_VERIFY(!processStartToken(otherPid).isEmpty());
    {
        SharedFile marker(markerPath());
        QVERIFY(marker.isOpen() && marker.lock(1000));
        const QJsonObject saved{{QStringLiteral("device"), device},
                                {QStringLiteral("level"), 11111},
                                {QStringLiteral("muted"), false},
                                {QStringLiteral("sound"), QStringLiteral("jcs.wav")},
                                {QStringLiteral("since"), QStringLiteral("2024-05-01T05:00:00.000Z")}};
        const QJsonObject holder{{QStringLiteral("pid"), double(otherPid)},
                                 {QStringLiteral("start"), processStartToken(otherPid)}};
        QVERIFY(marker.write(QJsonDocument(QJsonObject{{QStringLiteral("saved"), saved},
                                                       {QStringLiteral("holders"), QJsonArray{holder}}})
                                 .toJson(QJsonDocument::Compact)));
    }
    FakeMixer mixer;
    mixer.level = 65535;
    RecordingDialogs dialogs;
    RecordingSoundPlayer player;
    QJsonObject kept;
    player.onCall = [&](const QString &call) {
        if (call.startsWith(QLatin1String("play")))
            kept = readJson(statePath());
    };

    // This desk's alarm overlaps: it takes the remembered level, not the
    // full volume it would read, and leaves the level to the other.
    PlayAlarm(QStringLiteral("vol.wav"));
    QCOMPARE(kept.value(QStringLiteral("level")).toInt(), 11111);
    QCOMPARE(mixer.level, quint16(65535));
    QVERIFY(!QFile::exists(statePath()));
    QJsonArray holders = readJson(markerPath()).value(QStringLiteral("holders")).toArray();
    QCOMPARE(holders.size(), 1);
    QCOMPARE(qint64(holders.at(0).toObject().value(QStringLiteral("pid")).toDouble()), otherPid);

    // The other desk ends without letting go: the next alarm here is the
    // last to hold the device, and puts back what the other found.
    other.kill();
    QVERIFY(other.waitForFinished());
    PlayAlarm(QStringLiteral("vol.wav"));
    QCOMPARE(kept.value(QStringLiteral("level")).toInt(), 11111);
    QCOMPARE(mixer.level, quint16(11111));
    QCOMPARE(QFileInfo(markerPath()).size(), 0);
    QVERIFY(dialogs.messages.isEmpty());
}

int main(int argc, char **argv)
{
    // The other desk of anotherDeskHoldsTheDevice: a process that lives a while.
    if (argc == 3 && qstrcmp(argv[1], "--hold") == 0) {
        QThread::msleep(QByteArray(argv[2]).toULong());
        return 0;
    }
    QCoreApplication app(argc, argv);
    TestLevelMemory test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_levelmemory.moc"
