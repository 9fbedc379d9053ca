#pragma once

#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

namespace hvi::test {

// A PulseAudio server of the test's own with one null sink, "alarm", and
// ALSA's default PCM and control device routed to it: a machine without a
// sound card gets a real "Master" element and playback at real speed.
//
// start() points this process at the server (XDG_RUNTIME_DIR, PULSE_SERVER,
// ALSA_CONFIG_PATH), so it must run before ALSA is first used: ALSA reads its
// configuration once per process. environment() gives a child process the
// same. The destructor stops the server by its own pid.
class PulseServer
{
public:
    PulseServer() = default;
    ~PulseServer();
    PulseServer(const PulseServer &) = delete;
    PulseServer &operator=(const PulseServer &) = delete;

    // What is missing to run it (empty when everything is there).
    [[nodiscard]] static QString missing();

    // Before start(): the sink "alarm" plays latencyMs behind what it is
    // given, and reports it, as a sink with a long latency does (an idle
    // timer-scheduled sink, a network or Bluetooth one). It is then a tunnel
    // to a null sink of the same server, whose stream buffers that long; what
    // is heard comes out on heardSource(). 0: a plain null sink.
    void setSinkLatencyMs(int latencyMs) { m_latencyMs = latencyMs; }
    // Before start(): the server remembers each program's stream volume and
    // gives it to the program's next stream (module-stream-restore), as a
    // desktop's server does.
    void setStreamRestore(bool on) { m_streamRestore = on; }

    bool start();
    [[nodiscard]] QString errorString() const { return m_error; }
    [[nodiscard]] qint64 pid() const { return m_server.processId(); }
    [[nodiscard]] QProcessEnvironment environment() const;

    // Stops (SIGSTOP) or continues (SIGCONT) the server: while stopped it
    // answers nothing, as a sound server that hangs.
    bool freeze();
    bool thaw();

    [[nodiscard]] static QString sink() { return QStringLiteral("alarm"); }
    // The source that records what the loudspeakers play: the sink's
    // monitor, or with a latency the monitor of the sink behind the tunnel.
    [[nodiscard]] QString heardSource() const;
    // pactl with args; empty output when it failed.
    QString pactl(const QStringList &args) const;
    // The raw volume of each channel of the sink (65536 is 100 %).
    [[nodiscard]] QList<long> sinkVolumes() const;
    [[nodiscard]] bool sinkMuted() const;
    void setSink(const QString &volume, bool muted) const;
    // Streams playing into the sink now.
    [[nodiscard]] int sinkInputs() const;

    // After start(): another null sink, with the description the desktop's
    // volume control would show.
    bool addSink(const QString &name, const QString &description) const;
    // As above, for the sink of that name.
    [[nodiscard]] QList<long> sinkVolumes(const QString &name) const;
    [[nodiscard]] bool sinkMuted(const QString &name) const;
    void setSink(const QString &name, const QString &volume, bool muted) const;

private:
    QTemporaryDir m_runtime;
    QProcess m_server;
    QString m_pactl;
    QString m_error;
    bool m_frozen = false;
    int m_latencyMs = 0;
    bool m_streamRestore = false;
};

} // namespace hvi::test
