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

#include <QtGlobal>

#include <optional>

namespace hvi {

// The longest time, in microseconds, until the last sample that this
// process's playback streams have been given is heard (the stream's buffer
// and its sink's latency, as the sound server sees them); empty when there
// is no sound server, no stream of this process, or no answer within
// timeoutMs.
[[nodiscard]] std::optional<qint64> soundServerPlaybackLatencyUs(int timeoutMs);

} // namespace hvi
