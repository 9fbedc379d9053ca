// --check's loudspeaker row on real ALSA and a real PulseAudio server of the
// test's own with two null sinks: it reads the level and mute, raises them
// and puts them back, on the device [Alarm] Device= names.
#include "checkconnection.h"
#include "connectionsettings.h"
#include "mixer.h"
#include "outputdevice.h"
#include "pulseserver.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace hvi;
using namespace hvi::test;

namespace {

// Runs the loudspeaker row of the check against a private PulseAudio server that holds its default
// null sink plus a second sink named by room. initTestCase starts that server once and adds the
// sink; each test then sets both sinks' levels and mute through the server, writes the [Alarm]
// Device= setting, calls checkMixer on mixer() and reads the sinks back through pactl. sinkChanges
// wraps a call in a pactl subscribe listener and counts the change events for one sink, which
// shows which sink the check touched and which it left alone. cleanup clears the setting, so every
// test starts from the default output.
const QString room = QStringLiteral("room");

// The changes of a sink that the server announces while run runs.
int sinkChanges(const PulseServer &pulse, const QString &sink, const std::function<void()> &run)
{
    // `pactl list short sinks` prints one tab-separated line per sink, index first and name
    // second; the filter keeps the line with the name between tabs and section 0 takes its index.
    // If no line matches, the index is empty.
    const QString index = pulse.pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")})
                              .split(QLatin1Char('\n'))
                              .filter(QRegularExpression(QStringLiteral("\\t%1\\t").arg(sink)))
                              .value(0)
                              .section(QLatin1Char('\t'), 0, 0);
    QProcess subscribe;
    // Returning -1 makes both callers' checks fail: it is not 0 and not at least 2.
    subscribe.start(QStandardPaths::findExecutable(QStringLiteral("pactl")), {QStringLiteral("subscribe")});
    if (!subscribe.waitForStarted())
        return -1;
    // The first wait lets subscribe start listening before run acts; the second lets the server's
    // events for run reach the output before the listener is stopped.
    QTest::qWait(200);
    run();
    QTest::qWait(300);
    subscribe.terminate();
    subscribe.waitForFinished(3000);
    // The trailing newline keeps sink #1 from also counting the events of sink #12.
    return int(QString::fromLocal8Bit(subscribe.readAllStandardOutput())
                   .count(QStringLiteral("'change' on sink #%1\n").arg(index)));
}

} // namespace

class TestCheckLoudspeakers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void raisesReadsBackAndPutsBack_data();
    void raisesReadsBackAndPutsBack();
    void deviceMatchingNothingFailsTheRow();
    void reportListsTheDevices();

private:
    // One server for all tests, started in initTestCase and shared by every test function.
    PulseServer m_pulse;
};

void TestCheckLoudspeakers::initTestCase()
{
    // A non-empty reason from missing() skips the whole test program instead of failing it.
    if (const QString why = PulseServer::missing(); !why.isEmpty())
        QSKIP(qPrintable(why));
    QVERIFY2(m_pulse.start(), qPrintable(m_pulse.errorString()));
    // The description "Room Loudspeakers" is what the report shows in brackets after the name
    // room.
    QVERIFY(m_pulse.addSink(room, QStringLiteral("Room Loudspeakers")));
}

void TestCheckLoudspeakers::cleanup()
{
    setAlarmDeviceSetting(QString());
}

void TestCheckLoudspeakers::raisesReadsBackAndPutsBack_data()
{
    QTest::addColumn<QString>("setting"); // [Alarm] Device=
    QTest::addColumn<bool>("muted");
    QTest::newRow("default output, 30 %") << QString() << false;
    QTest::newRow("default output, 30 % and muted") << QString() << true;
    // The setting "Room" differs in case from the sink name room, yet room is still expected to be
    // the chosen sink.
    QTest::newRow("Device=room, 30 % and muted") << "Room" << true;
}

void TestCheckLoudspeakers::raisesReadsBackAndPutsBack()
{
    QFETCH(QString, setting);
    QFETCH(bool, muted);
    const QString chosen = setting.isEmpty() ? PulseServer::sink() : room;
    const QString other = setting.isEmpty() ? room : PulseServer::sink();
    // 19661 of the server's full 65536 is 30 %, the level the row must report; the other sink gets
    // 45875, about 70 %, so a change to it would show.
    m_pulse.setSink(chosen, QStringLiteral("19661"), muted);
    m_pulse.setSink(other, QStringLiteral("45875"), false);
    setAlarmDeviceSetting(setting);

    CheckRow row;
    // Both listeners run during checkMixer: the inner one counts events on the chosen sink and the
    // outer one on the other sink, which must stay at zero.
    const int otherChanges = sinkChanges(m_pulse, other, [&] {
        const int changes = sinkChanges(m_pulse, chosen, [&] { row = checkMixer(mixer()); });
        // Raised (and switched on), then put back.
        QVERIFY2(changes >= 2, qPrintable(QString::number(changes)));
    });

    QVERIFY2(row.ok, qPrintable(row.result));
    // The row names the sink first, followed by a space or a colon.
    QVERIFY2(row.result.startsWith(chosen + QLatin1Char(' ')) || row.result.startsWith(chosen + QLatin1Char(':')),
             qPrintable(row.result));
    QVERIFY2(row.result.contains(muted ? QStringLiteral("level 30 %, muted; raised to 100 % and put back")
                                       : QStringLiteral("level 30 %; raised to 100 % and put back")),
             qPrintable(row.result));
    QVERIFY2(row.ms >= 0 && row.ms < 500, qPrintable(QString::number(row.ms)));
    // Both channels read 19661 again, so the level was restored exactly and not merely rounded to
    // 30 %.
    QCOMPARE(m_pulse.sinkVolumes(chosen), QList<long>({19661, 19661}));
    QCOMPARE(m_pulse.sinkMuted(chosen), muted);
    QCOMPARE(otherChanges, 0);
    QCOMPARE(m_pulse.sinkVolumes(other), QList<long>({45875, 45875}));
    QVERIFY(!m_pulse.sinkMuted(other));
}

// A Device= value that matches no sink must fail the row without touching the default sink's
// level.
void TestCheckLoudspeakers::deviceMatchingNothingFailsTheRow()
{
    m_pulse.setSink(PulseServer::sink(), QStringLiteral("19661"), false);
    setAlarmDeviceSetting(QStringLiteral("USB Headset"));
    const CheckRow row = checkMixer(mixer());
    QVERIFY(!row.ok);
    QVERIFY2(row.result.contains(QStringLiteral("[Alarm] Device=USB Headset matches no output device")),
             qPrintable(row.result));
    QCOMPARE(m_pulse.sinkVolumes(PulseServer::sink()), QList<long>({19661, 19661}));
}

void TestCheckLoudspeakers::reportListsTheDevices()
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("connection.ini"));
    QFile file(ini);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Device=loudspeakers is expected to select room, whose description "Room Loudspeakers"
    // contains that word, while the null sink stays marked as the default.
    file.write("[Database]\nDriver=QSQLITE\nDatabase=" + QFile::encodeName(dir.filePath("lab.db"))
               + "\n[Alarm]\nDevice=loudspeakers\n");
    file.close();
    // Owner-only mode, the same mode writeSettings in the command-line tests gives a settings
    // file.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    setConnectionSettingsPath(ini);

    const CheckReport report = runCheck(QStringLiteral("--config"));
    const QString text = formatReport(report);
    QVERIFY2(report.outputDevices.contains(PulseServer::sink() + QStringLiteral(" (Null Output)  [default]")),
             qPrintable(text));
    QVERIFY2(report.outputDevices.contains(QStringLiteral("room (Room Loudspeakers)  [Device=loudspeakers]")),
             qPrintable(text));
    QCOMPARE(report.alarmDevice, QStringLiteral("room (Room Loudspeakers)"));
    QVERIFY2(text.contains(QRegularExpression(QStringLiteral("\nalarm plays on: +room \\(Room Loudspeakers\\)\n"))),
             qPrintable(text));
    // The last row is the loudspeaker row, as the whole-check test of the command line shows, and
    // it passes on room.
    QVERIFY2(report.rows.constLast().ok, qPrintable(text));
}

QTEST_GUILESS_MAIN(TestCheckLoudspeakers)
#include "tst_checkloudspeakers.moc"
