// The loudspeakers' level against the faults a desk meets, on the real
// program (the quit probe runs start-up as the program does) and a real
// PulseAudio sink at 30 % and muted: a desk killed in the middle of an alarm
// (its level is put back by the next start, and the history says so); a
// second desk started beside the first (it hands over and ends); two users'
// desks whose alarms overlap on one sound device (the level comes back to
// what the first found, whichever quits first).

#include "eventhistory.h"
#include "labdatabase.h"
#include "pulseserver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>

#include <memory>

using namespace hvi;
using namespace hvi::test;

namespace {

const QList<long> full{65536, 65536};

// A desk: the probe with its own folders.
struct Desk
{
    QString state;   // XDG_STATE_HOME
    QString runtime; // XDG_RUNTIME_DIR: one per user session
};

} // namespace

class TestDeskFaults : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void levelBackAfterAKill();
    void secondDeskHandsOver_data();
    void secondDeskHandsOver();
    void twoUsersShareOneDevice_data();
    void twoUsersShareOneDevice();
    void commandLineRunsBesideADesk_data();
    void commandLineRunsBesideADesk();

private:
    std::unique_ptr<QProcess> start(const Desk &desk, bool alarm);
    // Waits for "ready" on the probe's standard output.
    bool ready(QProcess &probe);
    bool quit(QProcess &probe, qint64 *tookMs = nullptr);
    QList<HistoryEvent> history(const Desk &desk);
    QStringList rememberedLevels(const Desk &desk);

    PulseServer m_pulse;
    std::unique_ptr<LabDatabase> m_lab;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_ini;
    QString m_shared; // TMPDIR: where the desks of every user meet
    QString m_pulseRuntime;
    QList<long> m_before;
};

void TestDeskFaults::initTestCase()
{
    if (const QString why = PulseServer::missing(); !why.isEmpty())
        QSKIP(qPrintable(why));
    QVERIFY2(m_pulse.start(), qPrintable(m_pulse.errorString()));
    m_pulseRuntime = m_pulse.environment().value(QStringLiteral("XDG_RUNTIME_DIR"));
    m_lab = std::make_unique<LabDatabase>();
    QVERIFY(m_lab->ok());
    // 180 processes: at or above a limit of 0 (the probe's "alarm"), below
    // the default 210.
    m_lab->setProcesses(180);
    m_lab->setSessions(200);
    m_lab->setPendingChecks(20);
}

void TestDeskFaults::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_ini = m_dir->filePath(QStringLiteral("connection.ini"));
    QFile f(m_ini);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("[Database]\nDriver=QSQLITE\nDatabase=%1\n").arg(m_lab->path()).toUtf8());
    f.close();
    m_shared = m_dir->filePath(QStringLiteral("tmp"));
    QVERIFY(QDir().mkpath(m_shared));
    m_pulse.setSink(QStringLiteral("30%"), true);
    m_before = m_pulse.sinkVolumes();
    QCOMPARE(m_before.size(), 2);
}

std::unique_ptr<QProcess> TestDeskFaults::start(const Desk &desk, bool alarm)
{
    auto probe = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(QLatin1String(name));
    const QProcessEnvironment sound = m_pulse.environment();
    for (const QString &key : sound.keys())
        env.insert(key, sound.value(key));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HVI_MONITOR_CONFIG"), m_ini);
    env.insert(QStringLiteral("XDG_STATE_HOME"), desk.state);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), desk.runtime);
    env.insert(QStringLiteral("TMPDIR"), m_shared);
    probe->setProcessEnvironment(env);
    probe->start(QStringLiteral(HVI_QUIT_PROBE), alarm ? QStringList{QStringLiteral("alarm")} : QStringList{});
    return probe;
}

bool TestDeskFaults::ready(QProcess &probe)
{
    QByteArray said;
    QElapsedTimer clock;
    clock.start();
    while (!said.contains("ready\n") && clock.elapsed() < 15000 && probe.state() != QProcess::NotRunning) {
        probe.waitForReadyRead(50);
        said += probe.readAllStandardOutput();
    }
    return said.contains("ready\n");
}

bool TestDeskFaults::quit(QProcess &probe, qint64 *tookMs)
{
    QElapsedTimer clock;
    clock.start();
    ::kill(pid_t(probe.processId()), SIGTERM); // our own probe
    const bool ended = probe.waitForFinished(10000);
    if (tookMs)
        *tookMs = clock.elapsed();
    if (!ended) {
        probe.kill();
        probe.waitForFinished();
    }
    return ended && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
}

QList<HistoryEvent> TestDeskFaults::history(const Desk &desk)
{
    HistoryQuery query;
    query.path = desk.state + QStringLiteral("/hvi-lab-monitor/events.db");
    QList<HistoryEvent> events;
    QString error;
    if (!readHistory(query, &events, &error))
        qWarning("%s", qPrintable(error));
    return events;
}

// The levels a desk keeps in its state folder (raw, 0..65535).
QStringList TestDeskFaults::rememberedLevels(const Desk &desk)
{
    QStringList levels;
    const QDir dir(desk.state + QStringLiteral("/hvi-lab-monitor"));
    for (const QString &name : dir.entryList({QStringLiteral("raised-level-*.json")}, QDir::Files)) {
        QFile f(dir.filePath(name));
        if (f.open(QIODevice::ReadOnly))
            levels << QJsonDocument::fromJson(f.readAll()).object().value(QStringLiteral("level")).toVariant().toString();
    }
    return levels;
}

void TestDeskFaults::levelBackAfterAKill()
{
    const Desk desk{m_dir->filePath(QStringLiteral("state")), m_pulseRuntime};
    std::unique_ptr<QProcess> first = start(desk, true);
    QVERIFY(ready(*first));
    // In the middle of an alarm: raised and switched on.
    QTRY_VERIFY_WITH_TIMEOUT(m_pulse.sinkVolumes() == full && !m_pulse.sinkMuted(), 15000);
    QCOMPARE(rememberedLevels(desk).size(), 1);
    first->kill(); // SIGKILL to our own probe
    QVERIFY(first->waitForFinished());
    // Nothing of the desk is left to put it back.
    QTest::qWait(500);
    QCOMPARE(m_pulse.sinkVolumes(), full);

    QElapsedTimer clock;
    clock.start();
    std::unique_ptr<QProcess> next = start(desk, false);
    QTRY_VERIFY_WITH_TIMEOUT(m_pulse.sinkVolumes() == m_before && m_pulse.sinkMuted(), 5000);
    const qint64 took = clock.elapsed();
    qInfo("the level was back %lld ms after the new start", took);
    QVERIFY(ready(*next));
    QVERIFY(rememberedLevels(desk).isEmpty());
    QVERIFY(quit(*next));
    const QString log = QString::fromUtf8(next->readAllStandardError());
    QVERIFY2(log.contains(QStringLiteral("left the loudspeakers at full volume; their level, 30 %, muted, was put back")),
             qPrintable(log));

    const QList<HistoryEvent> events = history(desk);
    const auto restored = std::find_if(events.cbegin(), events.cend(),
                                       [](const HistoryEvent &e) { return e.kind == EventKind::LevelRestored; });
    QVERIFY(restored != events.cend());
    QCOMPARE(restored->monitor, Monitor::Pool);
    QCOMPARE(restored->value, QStringLiteral("30 %"));
    QCOMPARE(restored->sound, QStringLiteral("jcs.wav"));
    QCOMPARE(restored->detailCode, EventDetail::LevelPutBackMuted);
}

void TestDeskFaults::secondDeskHandsOver_data()
{
    QTest::addColumn<int>("afterMs");
    for (int ms : {500, 1000, 1600})
        QTest::addRow("second start %d ms after the first", ms) << ms;
}

void TestDeskFaults::secondDeskHandsOver()
{
    QFETCH(int, afterMs);
    const Desk desk{m_dir->filePath(QStringLiteral("state")), m_pulseRuntime};
    QElapsedTimer clock;
    clock.start();
    std::unique_ptr<QProcess> first = start(desk, true);
    QVERIFY(first->waitForStarted());
    QTest::qWait(int(std::max<qint64>(0, afterMs - clock.elapsed())));
    std::unique_ptr<QProcess> second = start(desk, true);
    QVERIFY(second->waitForFinished(15000));
    const QString said = QString::fromUtf8(second->readAllStandardError());
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 0);
    QVERIFY2(said.contains(QStringLiteral("The monitor already runs in this session (process %1)")
                               .arg(first->processId())),
             qPrintable(said));
    QVERIFY(!second->readAllStandardOutput().contains("ready"));

    // The first goes on sounding its alarms; it quits in the middle of one.
    QVERIFY(ready(*first));
    QTRY_VERIFY_WITH_TIMEOUT(m_pulse.sinkVolumes() == full, 15000);
    qint64 took = 0;
    QVERIFY(quit(*first, &took));
    QVERIFY2(took <= 2000, qPrintable(QString::number(took)));
    QCOMPARE(m_pulse.sinkVolumes(), m_before);
    QVERIFY(m_pulse.sinkMuted());
    // One desk wrote the history: one switch ticked.
    const QList<HistoryEvent> events = history(desk);
    QCOMPARE(std::count_if(events.cbegin(), events.cend(),
                           [](const HistoryEvent &e) { return e.kind == EventKind::SwitchOn; }),
             qsizetype(1));
}

void TestDeskFaults::twoUsersShareOneDevice_data()
{
    QTest::addColumn<bool>("firstQuitsFirst");
    QTest::newRow("the first to raise quits first") << true;
    QTest::newRow("the second to raise quits first") << false;
}

void TestDeskFaults::twoUsersShareOneDevice()
{
    QFETCH(bool, firstQuitsFirst);
    // Two sessions of their own (runtime and state folders), one sound
    // device, one folder every user sees.
    const QString otherRuntime = m_dir->filePath(QStringLiteral("runtime-b"));
    QVERIFY(QDir().mkpath(otherRuntime));
    QFile::setPermissions(otherRuntime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const Desk a{m_dir->filePath(QStringLiteral("state-a")), m_pulseRuntime};
    const Desk b{m_dir->filePath(QStringLiteral("state-b")), otherRuntime};

    std::unique_ptr<QProcess> first = start(a, true);
    QVERIFY(ready(*first));
    QTRY_VERIFY_WITH_TIMEOUT(m_pulse.sinkVolumes() == full, 15000);
    std::unique_ptr<QProcess> second = start(b, true);
    QVERIFY(ready(*second));
    // Both alarm every second, so their alarms overlap for a while; the
    // second never remembers the first's full volume.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 5000) {
        for (const Desk *desk : {&a, &b}) {
            for (const QString &level : rememberedLevels(*desk))
                QVERIFY2(level.toInt() < 65535, qPrintable(level));
        }
        QTest::qWait(100);
    }
    QVERIFY(!rememberedLevels(b).isEmpty() || !rememberedLevels(a).isEmpty());

    QProcess &one = firstQuitsFirst ? *first : *second;
    QProcess &other = firstQuitsFirst ? *second : *first;
    QVERIFY(quit(one));
    QVERIFY(quit(other));
    QCOMPARE(m_pulse.sinkVolumes(), m_before);
    QVERIFY(m_pulse.sinkMuted());
    QVERIFY(rememberedLevels(a).isEmpty());
    QVERIFY(rememberedLevels(b).isEmpty());
}

void TestDeskFaults::commandLineRunsBesideADesk_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("says"); // on standard output
    QTest::newRow("--help") << QStringList{QStringLiteral("--help")} << "--history";
    QTest::newRow("--version") << QStringList{QStringLiteral("--version")} << "hvi-lab-monitor 1.0";
    QTest::newRow("--history") << QStringList{QStringLiteral("--history")} << "switch-on";
    QTest::newRow("--check") << QStringList{QStringLiteral("--check")} << "Check passed";
}

void TestDeskFaults::commandLineRunsBesideADesk()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, says);
    const Desk desk{m_dir->filePath(QStringLiteral("state")), m_pulseRuntime};
    std::unique_ptr<QProcess> running = start(desk, false);
    QVERIFY(ready(*running));
    // The desk writes its history behind its log line, so --history may run
    // before the desk's first event is in the file: it is asked again then.
    QString out;
    QString err;
    QElapsedTimer asking;
    asking.start();
    for (;;) {
        QProcess p;
        p.setProcessEnvironment(running->processEnvironment());
        p.start(QStringLiteral(HVI_MONITOR_EXECUTABLE), arguments);
        QVERIFY(p.waitForFinished(30000));
        out = QString::fromUtf8(p.readAllStandardOutput());
        err = QString::fromUtf8(p.readAllStandardError());
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QVERIFY2(p.exitCode() == 0, qPrintable(out + err));
        if (out.contains(says) || asking.elapsed() > 15000)
            break;
        QTest::qWait(250);
    }
    QVERIFY2(out.contains(says), qPrintable(out + err));
    QVERIFY2(!err.contains(QStringLiteral("already runs")), qPrintable(err));
    QVERIFY(quit(*running));
}

QTEST_GUILESS_MAIN(TestDeskFaults)
#include "tst_deskfaults.moc"
