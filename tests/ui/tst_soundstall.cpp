// A sound server that stops answering in the middle of an alarm, through the
// real window, the real mixer and the real player: the test's own PulseAudio
// server (with a null sink, ALSA routed to it) is stopped by its pid for 25 s
// while the sampling monitor ticks every second.

#include "UnMain.h"
#include "Un_MyDM.h"
#include "alsaplayer.h"
#include "funVolume.h"
#include "deskrig.h"
#include "labelededit.h"
#include "pulseserver.h"
#include "schedulingnoise.h"
#include "soundbound.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace hvi;
using namespace hvi::test;

namespace {

// The real player, which stops the sound server a moment after a sound has
// started (from the thread that plays, since the window's thread may be
// waiting).
class StallingPlayer : public SoundPlayer
{
public:
    explicit StallingPlayer(qint64 serverPid) : m_pid(serverPid) { setSoundPlayer(this); }
    ~StallingPlayer() override
    {
        setSoundPlayer(nullptr);
        if (m_stopper.joinable())
            m_stopper.join();
    }
    bool play(const QString &path) override
    {
        if (!m_armed.exchange(false))
            return m_real.play(path);
        m_stopper = std::thread([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            ::kill(pid_t(m_pid), SIGSTOP);
            stoppedAt = std::chrono::steady_clock::now().time_since_epoch().count();
        });
        return m_real.play(path);
    }
    void stop() override { m_real.stop(); }

    // When the server was stopped (steady clock ticks), 0 until then.
    std::atomic<qint64> stoppedAt{0};

private:
    AlsaSoundPlayer m_real;
    qint64 m_pid;
    std::atomic<bool> m_armed{true};
    std::thread m_stopper;
};

qint64 steadyMs(qint64 ticks)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::duration(ticks)).count();
}

qint64 steadyNowMs()
{
    return steadyMs(std::chrono::steady_clock::now().time_since_epoch().count());
}

} // namespace

class TestSoundStall : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void stalledSoundServerStopsNoMonitor();

private:
    PulseServer pulse;
};

void TestSoundStall::initTestCase()
{
    if (const QString why = PulseServer::missing(); !why.isEmpty())
        QSKIP(qPrintable(why));
    // Before anything in this process touches ALSA.
    QVERIFY2(pulse.start(), qPrintable(pulse.errorString()));
}

void TestSoundStall::stalledSoundServerStopsNoMonitor()
{
    pulse.setSink(QStringLiteral("30%"), true);
    const QList<long> volumesBefore = pulse.sinkVolumes();
    QCOMPARE(volumesBefore.size(), 2);
    QVERIFY(pulse.sinkMuted());

    // The real mixer, and the real player through the test's sound server.
    StallingPlayer player(pulse.pid());
    // Every watched sensor's latest reading is out of tolerance: "取消"
    // sounds wsd.wav. Five lots wait for their check, under the limit of 32.
    DeskRig rig({.pendingChecks = 5,
                 .readings = parseReadings(everyWatchedSensor(QStringLiteral("0/1"))),
                 .fakeAudio = false});
    QVERIFY(rig.lab->ok());
    TfrmMain &w = rig.window();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.ledtCJSX->setText(QStringLiteral("1"));
    w.ledtCJSXChange();
    w.cbAutoLot->click();
    QTRY_COMPARE_WITH_TIMEOUT(w.ledtAutoLotNum->text(), QStringLiteral("5"), 5000);

    const std::optional<int> soundMs = soundLengthMs(soundPath(QStringLiteral("wsd.wav")));
    QVERIFY(soundMs);
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longestGap = 0;
    qint64 changedAt = -1;
    qint64 shownAt = -1;
    bool thawed = false;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    connect(&probe, &QTimer::timeout, this, [&] {
        const qint64 now = clock.elapsed();
        longestGap = std::max(longestGap, now - last);
        last = now;
        const qint64 stopped = player.stoppedAt.load();
        if (stopped == 0)
            return;
        if (changedAt < 0) {
            // The sound server has stopped; the laboratory goes on.
            rig.lab->setPendingChecks(9);
            changedAt = steadyNowMs();
        }
        if (shownAt < 0 && w.ledtAutoLotNum->text() == QLatin1String("9"))
            shownAt = steadyNowMs();
        if (!thawed && steadyNowMs() - steadyMs(stopped) >= 25000) {
            QVERIFY(pulse.thaw());
            thawed = true;
        }
    });
    // What the machine's load alone costs the threads of this process.
    SchedulingNoise noise;
    clock.start();
    probe.start(20);
    QTimer::singleShot(0, w.Button2, &QPushButton::click);
    QTRY_VERIFY_WITH_TIMEOUT(thawed, 40000);
    // Once the server answers again, the level the alarm raised is put back.
    QTRY_VERIFY_WITH_TIMEOUT(pulse.sinkVolumes() == volumesBefore && pulse.sinkMuted(), 10000);
    probe.stop();
    w.cbAutoLot->click();

    const qint64 shownAfter = shownAt < 0 ? -1 : shownAt - changedAt;
    const qint64 late = noise.longestLateMs();
    qInfo("sound %d ms, margin %d ms: the changed count showed %lld ms after the change; longest gap %lld ms; "
          "the machine's load kept a thread waiting up to %lld ms",
          *soundMs, soundMarginMs, shownAfter, longestGap, late);
    QVERIFY(changedAt > 0);
    // The program's own bounds, plus what the load was seen to cost.
    QVERIFY2(shownAt > 0 && shownAfter <= *soundMs + soundMarginMs + 2000 + 2 * late,
             qPrintable(QStringLiteral("shown %1 ms after the change").arg(shownAfter)));
    QVERIFY2(longestGap <= 200 + late, qPrintable(QStringLiteral("longest gap %1 ms").arg(longestGap)));
    QCOMPARE(rig.boxes->messages, QStringList());
    QCOMPARE(rig.boxes->errors, QStringList());
}

QTEST_MAIN(TestSoundStall)
#include "tst_soundstall.moc"
