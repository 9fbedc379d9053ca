// A desk killed (SIGKILL) in the middle of a breach, on the real program (the
// quit probe runs start-up as the program does, every tick breaching), a
// real PulseAudio sink, a real history file and a local group-chat robot:
// the chat hears the breach start with its first alarm counted; at the next
// start the episode is ended in the history at the killed desk's last sign
// of life, with the alarms it sounded, and the chat hears it is over, saying
// that the monitor stopped.

#include "alarmepisode.h"
#include "eventhistory.h"
#include "labdatabase.h"
#include "pulseserver.h"
#include "webhookreceiver.h"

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

class TestKilledDesk : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void killedDesksEpisodeIsToldOverAtTheNextStart();

private:
    std::unique_ptr<QProcess> start(bool alarm);
    QList<HistoryEvent> events();

    PulseServer m_pulse;
    std::unique_ptr<LabDatabase> m_lab;
    QTemporaryDir m_dir;
    WebhookReceiver m_receiver;
    QString m_ini;
};

namespace {

QJsonObject bodyOf(const WebhookReceiver::Request &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

bool ready(QProcess &probe)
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

} // namespace

void TestKilledDesk::initTestCase()
{
    if (const QString why = PulseServer::missing(); !why.isEmpty())
        QSKIP(qPrintable(why));
    QVERIFY2(m_pulse.start(), qPrintable(m_pulse.errorString()));
    m_lab = std::make_unique<LabDatabase>();
    QVERIFY(m_lab->ok());
    // At or above the probe's limit of 0 when it asks for alarms; below the
    // default 210 otherwise.
    m_lab->setProcesses(180);
    m_lab->setSessions(200);
    m_lab->setPendingChecks(20);
    QVERIFY(m_receiver.listen());
    m_ini = m_dir.filePath(QStringLiteral("connection.ini"));
    QFile f(m_ini);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("[Database]\nDriver=QSQLITE\nDatabase=%1\n\n[Notify]\nLab=Lab 1\n"
                           "1\\Webhook=%2\n1\\Kind=json\n")
                .arg(m_lab->path(), m_receiver.url(QStringLiteral("/hook")).toString())
                .toUtf8());
}

std::unique_ptr<QProcess> TestKilledDesk::start(bool alarm)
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
    env.insert(QStringLiteral("XDG_STATE_HOME"), m_dir.filePath(QStringLiteral("state")));
    probe->setProcessEnvironment(env);
    probe->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    probe->start(QStringLiteral(HVI_QUIT_PROBE), alarm ? QStringList{QStringLiteral("alarm")} : QStringList{});
    return probe;
}

QList<HistoryEvent> TestKilledDesk::events()
{
    HistoryQuery query;
    query.path = m_dir.filePath(QStringLiteral("state/hvi-lab-monitor/events.db"));
    QList<HistoryEvent> out;
    QString error;
    if (!readHistory(query, &out, &error))
        qWarning("%s", qPrintable(error));
    return out;
}

void TestKilledDesk::killedDesksEpisodeIsToldOverAtTheNextStart()
{
    std::unique_ptr<QProcess> first = start(true);
    QVERIFY(ready(*first));
    // Told at its start, with the alarm of that tick.
    QTRY_VERIFY_WITH_TIMEOUT(!m_receiver.answered.isEmpty(), 15000);
    const QJsonObject started = bodyOf(m_receiver.answered.first());
    QCOMPARE(started.value(QStringLiteral("event")).toString(), QStringLiteral("start"));
    QCOMPARE(started.value(QStringLiteral("alarms")).toInt(), 1);
    const auto alarms = [this] {
        const QList<HistoryEvent> all = events();
        return std::count_if(all.cbegin(), all.cend(), [](const HistoryEvent &e) { return e.kind == EventKind::Alarm; });
    };
    // Two alarms sounded, and a heartbeat or so went by.
    QTRY_VERIFY_WITH_TIMEOUT(alarms() >= 2, 20000);
    first->kill(); // SIGKILL to our own probe
    QVERIFY(first->waitForFinished());
    const qsizetype sounded = alarms();
    const qsizetype toldBefore = m_receiver.answered.size();

    std::unique_ptr<QProcess> next = start(false);
    QVERIFY(ready(*next));
    QTRY_VERIFY_WITH_TIMEOUT(m_receiver.answered.size() > toldBefore, 15000);
    const QJsonObject over = bodyOf(m_receiver.answered.last());
    QCOMPARE(over.value(QStringLiteral("event")).toString(), QStringLiteral("end"));
    QCOMPARE(over.value(QStringLiteral("monitor")).toString(), QStringLiteral("pool"));
    QCOMPARE(over.value(QStringLiteral("start")).toString(), started.value(QStringLiteral("start")).toString());
    QCOMPARE(over.value(QStringLiteral("alarms")).toInt(), int(sounded));
    const QString text = over.value(QStringLiteral("text")).toString();
    QVERIFY2(text.contains(QStringLiteral("the monitor stopped unexpectedly")), qPrintable(text));
    ::kill(pid_t(next->processId()), SIGTERM); // our own probe
    QVERIFY(next->waitForFinished(10000));

    HistoryQuery query;
    query.path = m_dir.filePath(QStringLiteral("state/hvi-lab-monitor/events.db"));
    QList<AlarmEpisode> episodes;
    QString error;
    QVERIFY2(readEpisodes(query, &episodes, &error), qPrintable(error));
    QCOMPARE(episodes.size(), 1);
    const AlarmEpisode &e = episodes.first();
    QCOMPARE(e.endCause, EpisodeEnd::DeskStopped);
    QCOMPARE(e.alarms, int(sounded));
    QVERIFY(e.end >= e.start);
    QVERIFY2(e.lengthMs >= 1000, qPrintable(QString::number(e.lengthMs)));
    // Nothing is told twice.
    QTest::qWait(500);
    QCOMPARE(std::count_if(m_receiver.answered.cbegin(), m_receiver.answered.cend(),
                           [](const WebhookReceiver::Request &r) {
                               return bodyOf(r).value(QStringLiteral("event")).toString() == QLatin1String("end");
                           }),
             1);
}

QTEST_MAIN(TestKilledDesk)
#include "tst_killeddesk.moc"
