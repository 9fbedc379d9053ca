// Quitting the monitor as a desk does it, on the real program: the window
// closed, the tray's "退出", SIGTERM (a desktop logout) and SIGINT (Ctrl-C),
// each while a database call hangs and while an alarm sounds, and the window
// closed while a tick waits in the queue, and the window closed while the
// lab's group chat has 16 robots that hang or refuse. The program ends within
// 2 s with exit code 0, puts the loudspeakers back as they were and writes no
// failure that did not happen; the chat's messages not delivered are kept in
// the history for the next start.

#include "eventhistory.h"
#include "realserver.h"
#include "pulseserver.h"
#include "webhookreceiver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>

#include <algorithm>
#include <memory>

using namespace hvi;
using namespace hvi::test;

class TestQuits : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void quitsPromptlyAndCleanly_data();
    void quitsPromptlyAndCleanly();

private:
    std::unique_ptr<RealServer> server;
    PulseServer pulse;
};

void TestQuits::initTestCase()
{
    if (const QString why = RealServer::missing(QStringLiteral("QPSQL")); !why.isEmpty())
        QSKIP(qPrintable(why));
    if (const QString why = PulseServer::missing(); !why.isEmpty())
        QSKIP(qPrintable(why));
    QVERIFY2(pulse.start(), qPrintable(pulse.errorString()));
    server = std::make_unique<RealServer>();
    QVERIFY2(server->start(), qPrintable(server->errorString()));
}

void TestQuits::cleanupTestCase()
{
    server.reset();
}

void TestQuits::quitsPromptlyAndCleanly_data()
{
    QTest::addColumn<QString>("how");    // "close", "tray", "queued-close", or a signal's number
    QTest::addColumn<QString>("during"); // "hung": a call hangs; "alarm": the alarm sounds; "idle" 
    QTest::addColumn<int>("robots");     // group-chat targets that hang or refuse
    const QList<std::pair<QString, QString>> hows{{QStringLiteral("window closed"), QStringLiteral("close")},
                                                  {QStringLiteral("tray 退出"), QStringLiteral("tray")},
                                                  {QStringLiteral("SIGTERM"), QString::number(SIGTERM)},
                                                  {QStringLiteral("SIGINT"), QString::number(SIGINT)}};
    for (const auto &[name, how] : hows) {
        QTest::addRow("%s during a hung call", qPrintable(name)) << how << QStringLiteral("hung") << 0;
        QTest::addRow("%s during an alarm", qPrintable(name)) << how << QStringLiteral("alarm") << 0;
    }
    // The tick's first wait must not swallow the quit.
    QTest::newRow("window closed while a tick is queued") << QStringLiteral("queued-close") << QStringLiteral("idle")
                                                          << 0;
    // Each robot's request under way is abandoned, whatever it does.
    QTest::newRow("window closed during an alarm, 16 failing robots")
        << QStringLiteral("close") << QStringLiteral("alarm") << 16;
}

void TestQuits::quitsPromptlyAndCleanly()
{
    QFETCH(QString, how);
    QFETCH(QString, during);
    QFETCH(int, robots);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString ini = dir.filePath(QStringLiteral("connection.ini"));
    // Robots that take the connection and never answer, and, one in four, a
    // port where nothing listens (refused, retried).
    WebhookReceiver hanging;
    QTcpServer closed;
    if (robots > 0) {
        QVERIFY(hanging.listen());
        hanging.setMode(WebhookReceiver::Mode::Hang);
        QVERIFY(closed.listen(QHostAddress::LocalHost));
    }
    const quint16 closedPort = closed.serverPort();
    closed.close();
    {
        QFile f(ini);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(server->settingsFile(QStringLiteral("QPSQL"), 30));
        if (robots > 0) {
            f.write("\n[Notify]\nRepeatMinutes=0\n");
            for (int n = 1; n <= robots; ++n) {
                const QString hook = n % 4 == 0 ? QStringLiteral("http://127.0.0.1:%1/robot%2").arg(closedPort).arg(n)
                                                : hanging.url(QStringLiteral("/robot%1").arg(n)).toString();
                f.write(QStringLiteral("%1\\Webhook=%2\n%1\\Kind=json\n").arg(n).arg(hook).toUtf8());
            }
        }
    }
    QVERIFY(QFile::setPermissions(ini, QFile::ReadOwner | QFile::WriteOwner));
    const QString state = dir.filePath(QStringLiteral("state"));
    pulse.setSink(QStringLiteral("30%"), true);
    const QList<long> volumesBefore = pulse.sinkVolumes();
    QCOMPARE(volumesBefore.size(), 2);
    const int logonsBefore = server->connectionCount();

    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(QLatin1String(name));
    const QProcessEnvironment sound = pulse.environment();
    for (const QString &key : sound.keys())
        env.insert(key, sound.value(key));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HVI_MONITOR_CONFIG"), ini);
    env.insert(QStringLiteral("XDG_STATE_HOME"), state);
    probe.setProcessEnvironment(env);
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    probe.start(QStringLiteral(HVI_QUIT_PROBE), {during});
    QVERIFY2(probe.waitForStarted(), qPrintable(probe.errorString()));
    QByteArray said;
    QElapsedTimer clock;
    clock.start();
    while (!said.contains("ready\n") && clock.elapsed() < 15000) {
        probe.waitForReadyRead(100);
        said += probe.readAllStandardOutput();
    }
    QVERIFY2(said.contains("ready\n"), said.constData());

    if (during == QLatin1String("hung")) {
        // A first tick answers (four logons), then the server stops answering
        // and the next tick's call hangs (the time-out is 30 s).
        QTRY_VERIFY_WITH_TIMEOUT(server->connectionCount() >= logonsBefore + 4, 10000);
        QVERIFY(server->freeze());
        QTest::qWait(1500);
    } else if (during == QLatin1String("idle")) {
        QTRY_VERIFY_WITH_TIMEOUT(server->connectionCount() >= logonsBefore + 4, 10000);
    } else {
        // The alarm has raised the level: the sound is about to play or plays.
        const QList<long> full{65536, 65536};
        QTRY_VERIFY_WITH_TIMEOUT(pulse.sinkVolumes() == full, 15000);
    }

    QElapsedTimer quitting;
    quitting.start();
    if (!how.front().isDigit())
        probe.write((how + QLatin1Char('\n')).toUtf8());
    else
        QCOMPARE(::kill(pid_t(probe.processId()), how.toInt()), 0);
    const bool ended = probe.waitForFinished(10000);
    const qint64 took = quitting.elapsed();
    if (!ended) {
        probe.kill();
        probe.waitForFinished();
    }
    QVERIFY(server->thaw());
    said += probe.readAllStandardOutput();
    qInfo("ended after %lld ms, exit code %d", took, probe.exitCode());

    QVERIFY2(ended && took <= 2000, qPrintable(QStringLiteral("%1 ms; said: %2").arg(took).arg(QString::fromUtf8(said))));
    QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
    QCOMPARE(probe.exitCode(), 0);
    QCOMPARE(pulse.sinkVolumes(), volumesBefore);
    QVERIFY(pulse.sinkMuted());

    HistoryQuery query;
    query.path = state + QStringLiteral("/hvi-lab-monitor/events.db");
    QList<HistoryEvent> events;
    QString error;
    QVERIFY2(readHistory(query, &events, &error), qPrintable(error));
    QVERIFY(!events.isEmpty()); // the switch at least
    for (const HistoryEvent &e : std::as_const(events))
        QVERIFY2(e.kind != EventKind::Failure, qPrintable(eventLogLine(e)));
    if (during == QLatin1String("alarm"))
        QVERIFY(std::any_of(events.cbegin(), events.cend(), [](const HistoryEvent &e) { return e.kind == EventKind::Alarm; }));
    if (robots > 0) {
        // The breach's start, kept for each robot.
        QList<UnsentMessage> kept;
        QVERIFY2(takeUnsentMessages(query.path, &kept, &error), qPrintable(error));
        QSet<int> targets;
        for (const UnsentMessage &m : std::as_const(kept))
            targets.insert(m.target);
        qInfo("%lld messages kept for %lld robots", qlonglong(kept.size()), qlonglong(targets.size()));
        QCOMPARE(targets.size(), robots);
    }
}

QTEST_GUILESS_MAIN(TestQuits)
#include "tst_quits.moc"
