#pragma once
// How long until what this process has written to the sound server is heard.
//
// ALSA's "default" device is usually PulseAudio (or PipeWire in its place)
// through ALSA's pulse plugin, whose delay counts only what waits in the
// plugin's own stream, not the latency of the sink behind it: a sink that
// buffers two seconds (an idle one, a network or Bluetooth sink) plays the
// last sample two seconds after the stream has drained. The sound server
// itself knows both, per stream; this asks it. libpulse is loaded at the
// first need, as libsndfile is, and never waited for beyond a limit.

#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace hvi {

// The longest time, in microseconds, until the last sample that this
// process's playback streams have been given is heard (the stream's buffer
// and its sink's latency, as the sound server sees them); empty when there
// is no sound server, no stream of this process, or no answer within
// timeoutMs.
[[nodiscard]] std::optional<qint64> soundServerPlaybackLatencyUs(int timeoutMs);

// The sound server remembers each program's stream volume (PulseAudio's
// module-stream-restore, PipeWire's equivalent) and starts every later
// stream of the program at it: an operator who once turned "the monitor"
// down in the desktop's volume mixer would hear every alarm at that level,
// however loud the sink. This sets every playback stream of this process to
// 100 % and unmutes it; the player calls it once its stream exists and
// before the first sample is written.
struct OwnStreamsFull
{
    int found = 0; // streams of this process the server listed
    int set = 0;   // of them, set to full and unmuted
};
[[nodiscard]] OwnStreamsFull setOwnStreamsFull(int timeoutMs);

// The server's sinks, as its volume control shows them, and the default.
struct SoundServerSink
{
    QString name;        // "alsa_output.usb-...analog-stereo"
    QString description; // "USB Headset Analog Stereo"
};
struct SoundServerSinks
{
    QList<SoundServerSink> sinks;
    QString defaultSink;
};
// Empty when there is no sound server or it did not answer in time.
[[nodiscard]] std::optional<SoundServerSinks> soundServerSinks(int timeoutMs);

} // namespace hvi
