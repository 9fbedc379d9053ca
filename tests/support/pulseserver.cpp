/*
 * Runs a private PulseAudio server for tests in a temporary runtime directory, and drives and
 * inspects it through the pactl tool. start() checks the prerequisites, writes an ALSA
 * configuration that points at PulseAudio, exports the client environment into this process and
 * launches pulseaudio with a null sink. It then polls `pactl info` until the server answers, and
 * when a latency is set it loads a tunnel sink that feeds a second null sink. Every query and
 * setter runs one pactl call through pactl(), which returns empty output on any failure. freeze()
 * and thaw() stop and continue the server's pid, and the destructor thaws before terminating.
 */
#include "pulseserver.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <signal.h>

namespace hvi::test {

namespace {

// environment() lists this file ahead of the private asoundrc in ALSA_CONFIG_PATH, and missing()
// requires it to exist.
const QString alsaConf = QStringLiteral("/usr/share/alsa/alsa.conf");
// The null sink behind the tunnel of a sink with a latency.
const QString heardSink = QStringLiteral("alarm-heard");

} // namespace

PulseServer::~PulseServer()
{
    if (m_server.state() == QProcess::NotRunning)
        return;
    // A stopped process leaves SIGTERM pending, so without thawing the wait below would run its
    // full five seconds and end in kill().
    if (m_frozen)
        thaw();
    // Our own server, by its own process: terminate() signals its pid.
    m_server.terminate();
    if (!m_server.waitForFinished(5000)) {
        m_server.kill();
        m_server.waitForFinished(5000);
    }
}

// Returns the first missing prerequisite as a readable reason, or an empty string when all three
// programs and ALSA's configuration exist; start() reports it as its error.
QString PulseServer::missing()
{
    for (const char *program : {"pulseaudio", "pactl", "parec"}) {
        if (QStandardPaths::findExecutable(QLatin1String(program)).isEmpty())
            return QStringLiteral("%1 is not installed; scripts/install-deps.sh installs it").arg(QLatin1String(program));
    }
    if (!QFile::exists(alsaConf))
        return QStringLiteral("ALSA's configuration is not at %1").arg(alsaConf);
    return {};
}

bool PulseServer::start()
{
    if (const QString why = missing(); !why.isEmpty()) {
        m_error = why;
        return false;
    }
    // Resolved once here and reused by the readiness poll and by every pactl() call.
    m_pactl = QStandardPaths::findExecutable(QStringLiteral("pactl"));
    // A private runtime directory: the server's socket lies there, and no
    // other server can be reached from this process.
    if (!m_runtime.isValid()) {
        m_error = m_runtime.errorString();
        return false;
    }
    const QString dir = m_runtime.path();
    // Owner-only access (0700), which the XDG base-directory rules require of a runtime directory.
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile asoundrc(dir + QStringLiteral("/asoundrc"));
    if (!asoundrc.open(QIODevice::WriteOnly)) {
        m_error = asoundrc.errorString();
        return false;
    }
    // Routes ALSA's default PCM and mixer to PulseAudio, so ALSA clients that use this
    // configuration reach the private server.
    asoundrc.write("pcm.!default { type pulse }\nctl.!default { type pulse }\n");
    asoundrc.close();
    // Set in this process itself, so code under test that reads these variables finds the private
    // server; QProcess children such as pactl inherit them.
    const QProcessEnvironment env = environment();
    for (const QString &name : {QStringLiteral("XDG_RUNTIME_DIR"), QStringLiteral("PULSE_SERVER"),
                                QStringLiteral("ALSA_CONFIG_PATH")})
        qputenv(name.toLatin1().constData(), QFile::encodeName(env.value(name)));

    // Read after the qputenv calls, so it already carries the private XDG_RUNTIME_DIR and
    // PULSE_SERVER.
    QProcessEnvironment serverEnv = QProcessEnvironment::systemEnvironment();
    // The server keeps its cookie and state under the private directory too.
    serverEnv.insert(QStringLiteral("HOME"), dir);
    serverEnv.insert(QStringLiteral("XDG_CONFIG_HOME"), dir + QStringLiteral("/config"));
    serverEnv.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir);
    // The tunnel is a client of the server itself: libpulse gives its stream
    // a buffer of this length.
    if (m_latencyMs > 0)
        serverEnv.insert(QStringLiteral("PULSE_LATENCY_MSEC"), QString::number(m_latencyMs));
    else
        serverEnv.remove(QStringLiteral("PULSE_LATENCY_MSEC"));
    m_server.setProcessEnvironment(serverEnv);
    // Merged so that readAll() after a failed start returns the server's stderr log.
    m_server.setProcessChannelMode(QProcess::MergedChannels);
    // Rewinds off: with them, the start of a new stream is mixed into
    // samples that the monitor has already handed out.
    QStringList modules;
    if (m_streamRestore)
        modules << QStringLiteral("--load=module-stream-restore");
    // -n skips the default script, so only the listed modules load. With a latency the null sink
    // is named heardSink and sink() becomes the tunnel loaded below; otherwise the null sink
    // itself is sink().
    m_server.start(QStandardPaths::findExecutable(QStringLiteral("pulseaudio")),
                   modules + QStringList{QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                    QStringLiteral("--disallow-exit"), QStringLiteral("-n"), QStringLiteral("--use-pid-file=no"),
                    QStringLiteral("--realtime=no"), QStringLiteral("--high-priority=no"),
                    QStringLiteral("--log-target=stderr"),
                    QStringLiteral("--load=module-null-sink norewinds=1 sink_name=")
                        + (m_latencyMs > 0 ? heardSink : sink()),
                    QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1")});
    if (!m_server.waitForStarted()) {
        m_error = m_server.errorString();
        return false;
    }
    // Polls every 50 ms and gives up after about 10 s; a single `pactl info` may wait up to 5 s,
    // so the bound can overshoot. It fails early if the process has exited.
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (m_server.state() != QProcess::Running) {
            m_error = QStringLiteral("PulseAudio did not start: ") + QString::fromLocal8Bit(m_server.readAll());
            return false;
        }
        QProcess info;
        info.start(m_pactl, {QStringLiteral("info")});
        if (info.waitForFinished(5000) && info.exitStatus() == QProcess::NormalExit && info.exitCode() == 0)
            break;
        if (clock.elapsed() > 10000) {
            m_error = QStringLiteral("PulseAudio does not answer");
            return false;
        }
        QThread::msleep(50);
    }
    // Empty output counts as failure, since a successful load-module prints the module's index.
    if (m_latencyMs > 0
        && pactl({QStringLiteral("load-module"), QStringLiteral("module-tunnel-sink-new"),
                  QStringLiteral("server=unix:") + dir + QStringLiteral("/pulse/native"),
                  QStringLiteral("sink=") + heardSink, QStringLiteral("sink_name=") + sink()})
               .isEmpty()) {
        m_error = QStringLiteral("the tunnel sink could not be loaded");
        return false;
    }
    // Result ignored; a failure only logs a warning.
    pactl({QStringLiteral("set-default-sink"), sink()});
    return true;
}

// The monitor of the sink that actually receives audio: with a latency, sound played on sink()
// reaches "alarm-heard.monitor" after the tunnel's buffer.
QString PulseServer::heardSource() const
{
    return (m_latencyMs > 0 ? heardSink : sink()) + QStringLiteral(".monitor");
}

QProcessEnvironment PulseServer::environment() const
{
    QProcessEnvironment env;
    const QString dir = m_runtime.path();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir);
    env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + dir + QStringLiteral("/pulse/native"));
    env.insert(QStringLiteral("ALSA_CONFIG_PATH"), alsaConf + QStringLiteral(":") + dir + QStringLiteral("/asoundrc"));
    return env;
}

bool PulseServer::freeze()
{
    // Fails without touching m_frozen when the server is not running or the signal cannot be sent.
    if (m_server.state() != QProcess::Running || ::kill(pid_t(pid()), SIGSTOP) != 0)
        return false;
    m_frozen = true;
    return true;
}

bool PulseServer::thaw()
{
    if (m_server.state() != QProcess::Running || ::kill(pid_t(pid()), SIGCONT) != 0)
        return false;
    m_frozen = false;
    return true;
}

// Waits up to 10 s and kills a child still running, so the QProcess is never destroyed while it
// runs. Callers cannot tell a failure from empty output.
QString PulseServer::pactl(const QStringList &args) const
{
    QProcess p;
    p.start(m_pactl, args);
    if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished();
        }
        qWarning() << "pactl" << args << "failed:" << p.readAllStandardError();
        return {};
    }
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

QList<long> PulseServer::sinkVolumes() const
{
    return sinkVolumes(sink());
}

QList<long> PulseServer::sinkVolumes(const QString &name) const
{
    QList<long> volumes;
    // Captures every number followed by " / ", one per channel. For example, "front-left: 65536 /
    // 100% / 0.00 dB, front-right: 65536 / 100% / ..." gives {65536, 65536}, because "100%" has no
    // digit before its " / ". A failed call gives an empty list.
    static const QRegularExpression raw(QStringLiteral(R"((\d+) / )"));
    for (const QRegularExpressionMatch &m : raw.globalMatch(pactl({QStringLiteral("get-sink-volume"), name})))
        volumes.append(m.captured(1).toLong());
    return volumes;
}

bool PulseServer::sinkMuted() const
{
    return sinkMuted(sink());
}

bool PulseServer::sinkMuted(const QString &name) const
{
    // Matches output such as "Mute: yes"; a failed call reads as not muted.
    return pactl({QStringLiteral("get-sink-mute"), name}).contains(QLatin1String("yes"));
}

void PulseServer::setSink(const QString &volume, bool muted) const
{
    setSink(sink(), volume, muted);
}

void PulseServer::setSink(const QString &name, const QString &volume, bool muted) const
{
    // Two independent calls; volume is passed as pactl accepts it, e.g. "50%" or "65536".
    pactl({QStringLiteral("set-sink-volume"), name, volume});
    pactl({QStringLiteral("set-sink-mute"), name, muted ? QStringLiteral("1") : QStringLiteral("0")});
}

// True when load-module printed a module index.
bool PulseServer::addSink(const QString &name, const QString &description) const
{
    // Quoted twice: once for the module's arguments, once for the property list.
    return !pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"), QStringLiteral("norewinds=1"),
                   QStringLiteral("sink_name=") + name,
                   QStringLiteral("sink_properties='device.description=\"%1\"'").arg(description)})
                .isEmpty();
}

int PulseServer::sinkInputs() const
{
    const QString list = pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")});
    // The short listing holds one line per sink input; a failed call counts 0.
    return int(list.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size());
}

} // namespace hvi::test
