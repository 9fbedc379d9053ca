#!/bin/sh
# An alarm of the Windows build heard on the sound server: the probe
# (hvi-alarm-probe.exe) and the sound are put into a folder with Chinese
# characters and a space in the Wine prefix, as an installation into such a
# folder puts them, and sound the alarm COUNT times in a row under the ANSI
# code page of LOCALE, while the null sink's monitor is recorded. Every alarm
# must be heard for at least 80 % of the sound's length.
#
#   alarm-heard.sh WINE_RUN PREFIX PROBE_EXE SOUND_FILE LOCALE CODE_PAGE COUNT
# Needs the PulseAudio null sink "alarm" of scripts/with-null-sink.sh.
set -eu
WINE_RUN=$1 PREFIX=$2 PROBE=$3 SOUND=$4 LOCALE=$5 CODE_PAGE=$6 COUNT=$7
if ! pactl info >/dev/null 2>&1; then
  echo "alarm-heard: no sound server: run under scripts/test-windows.sh, which starts a PulseAudio null sink"
  echo "alarm-heard: 0 passed, 0 failed, 1 skipped"
  exit 0
fi
WORK=$(mktemp -d "${TMPDIR:-/tmp}/hvi-alarm-heard.XXXXXX")
REC_PID=""
KEEP_PID=""
finish() {
  for pid in $REC_PID $KEEP_PID; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap finish EXIT

# The prefix exists once wine-run has run something in it.
"$WINE_RUN" cmd /c exit 0 >/dev/null 2>&1
FOLDER_UNIX="$PREFIX/drive_c/实验室 监测/HVI Lab"
FOLDER='C:\实验室 监测\HVI Lab'
mkdir -p "$FOLDER_UNIX"
cp "$PROBE" "$SOUND" "$FOLDER_UNIX/"
name=$(basename "$SOUND")

# Silence played into the sink all along: an idle null sink renders nothing,
# so its monitor would start recording only with the first sound, and cut
# that sound's start.
pacat -p -d alarm --raw --format=s16le --rate=44100 --channels=2 </dev/zero &
KEEP_PID=$!
parec -d alarm.monitor --format=s16le --rate=44100 --channels=2 --latency-msec=20 >"$WORK/sink.raw" &
REC_PID=$!
sleep 0.5
code=0
LANG=$LOCALE LC_ALL=$LOCALE "$WINE_RUN" "$FOLDER\\hvi-alarm-probe.exe" "$name" "$COUNT" >"$WORK/probe.out" 2>&1 || code=$?
# What the sink still has in its buffers reaches the monitor within moments.
sleep 2.5
kill "$REC_PID" 2>/dev/null || true
wait "$REC_PID" 2>/dev/null || true
REC_PID=""
tr -d '\r' <"$WORK/probe.out" >"$WORK/probe.txt"
cat "$WORK/probe.txt"
[ "$code" = 0 ] || { echo "alarm-heard: FAIL: the probe ended with $code"; exit 1; }
grep -q "^code page $CODE_PAGE\$" "$WORK/probe.txt" ||
  { echo "alarm-heard: FAIL: the probe did not run under code page $CODE_PAGE"; exit 1; }

python3 - "$WORK/sink.raw" "$SOUND" "$COUNT" <<'PY'
import array, sys, wave
raw, sound, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
with wave.open(sound) as w:
    length = w.getnframes() / w.getframerate()
samples = array.array('h')
with open(raw, 'rb') as f:
    data = f.read()
samples.frombytes(data[: len(data) // 4 * 4])
rate, window = 44100, 441  # 10 ms
active = []
for start in range(0, len(samples) // 2 - window, window):
    chunk = samples[2 * start: 2 * (start + window)]
    active.append(max(abs(min(chunk)), abs(max(chunk))) > 1000)
# Runs of sound; a gap of up to 30 ms inside one is the sound's own. Runs
# less than 200 ms apart belong to one alarm (the probe pauses 400 ms between
# two): a dropout of the sound server inside an alarm is not heard, and the
# alarm is heard for the sum of its runs.
# Each run of sound as [first, last) 10 ms windows.
spans, start, inside = [], 0, False
for i, a in enumerate(active + [False]):
    if a and not inside:
        start, inside = i, True
    elif not a and inside:
        spans.append([start, i])
        inside = False
merged = []
for s, e in spans:
    if merged and s - merged[-1][1] <= 3:
        merged[-1][1] = e
    else:
        merged.append([s, e])
alarms = []
for s, e in merged:
    if alarms and s - alarms[-1][-1][1] < 20:
        alarms[-1].append((s, e))
    else:
        alarms.append([(s, e)])
heard = [sum(e - s for s, e in a) / 100 for a in alarms]
print("alarm-heard: sound %.2f s; %d alarms heard for: %s" % (length, len(heard), " ".join("%.2f" % h for h in heard)))
short = [h for h in heard if h < 0.8 * length]
dropouts = sum(len(a) - 1 for a in alarms)
if dropouts:
    print("alarm-heard: %d dropouts of the sound server inside alarms" % dropouts)
if short or len(heard) != count:
    print("alarm-heard: FAIL: %d alarms sounded, %d heard, %d of them for less than 80 %% of the sound"
          % (count, len(heard), len(short)))
    sys.exit(1)
print("alarm-heard: %d passed, 0 failed: every alarm heard for at least 80 %% of %.2f s" % (count, length))
PY
