#!/bin/sh
# Runs a command with a working sound card on a machine that has none: a
# PulseAudio server of its own with a null sink, ALSA's default PCM and mixer
# routed to it. The server is stopped by its pid when the command ends.
# The null sink does not rewind: a rewind re-renders samples its monitor has
# already handed to a recorder, so a recording of the sink (the alarm tests)
# would lose or repeat parts of a sound whose stream ran short for a moment.
#
#   scripts/with-null-sink.sh COMMAND [ARGUMENTS...]
set -eu
[ $# -ge 1 ] || { echo "usage: $0 COMMAND [ARGUMENTS...]" >&2; exit 2; }
command -v pulseaudio >/dev/null || { echo "with-null-sink: pulseaudio is missing; run scripts/install-deps.sh" >&2; exit 1; }
RUNTIME=$(mktemp -d)
chmod 700 "$RUNTIME"
export XDG_RUNTIME_DIR=$RUNTIME
export PULSE_SERVER=unix:$RUNTIME/pulse/native
cleanup() {
  pid=$(cat "$RUNTIME/pulse/pid" 2>/dev/null || true)
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  rm -rf "$RUNTIME"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
pulseaudio -D --exit-idle-time=-1 --disallow-exit -n --use-pid-file=yes \
  --load="module-null-sink norewinds=1 sink_name=alarm" --load="module-native-protocol-unix auth-anonymous=1" >/dev/null 2>&1
for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl set-default-sink alarm
printf 'pcm.!default { type pulse }\nctl.!default { type pulse }\n' >"$RUNTIME/asoundrc"
export ALSA_CONFIG_PATH=/usr/share/alsa/alsa.conf:$RUNTIME/asoundrc
"$@"
