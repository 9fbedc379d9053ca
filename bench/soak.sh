#!/usr/bin/env bash
# The monitor's memory over hours: the demo laboratory (hvi-labsim, a step
# every 5 s), the monitor under Xvfb with its three refresh fields set to 1 s
# and the three switches ticked, /metrics scraped every second, the metrics
# text file written, and a local chat robot (a small HTTP receiver on
# 127.0.0.1) told of every episode and reminded every minute. Its resident set
# (VmRSS) and anonymous memory (smaps_rollup: the heap and the threads'
# arenas) are sampled every SAMPLE seconds; after the warm-up, the least-
# squares slope of each in MiB per hour, and the mappings that grew most
# between the end of the warm-up and the end of the run.
#
#   bench/soak.sh [--build DIR] [--monitor PROGRAM] [--warmup SECONDS]
#                 [--seconds SECONDS] [--sample SECONDS] [--keep DIR]
#
# --build: where hvi-labsim is (default build/); --monitor: the program to
# measure (default DIR/app/hvi-lab-monitor); --warmup: left out of the slope
# (default 1800); --seconds: measured after the warm-up (default 14400);
# --sample: the sampling period (default 10); --keep: copy the samples, the
# logs and the robot's count there. The alarm plays into a PulseAudio null
# sink of the run's own (scripts/with-null-sink.sh) when pulseaudio is there.
set -eu

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$ROOT/build
MONITOR=''
WARMUP=1800
MEASURED=14400
SAMPLE=10
KEEP=''
while [ $# -gt 0 ]; do
  case $1 in
    --build) BUILD=$(cd "${2:?}" && pwd); shift ;;
    --monitor) MONITOR=${2:?}; shift ;;
    --warmup) WARMUP=${2:?}; shift ;;
    --seconds) MEASURED=${2:?}; shift ;;
    --sample) SAMPLE=${2:?}; shift ;;
    --keep) KEEP=${2:?}; shift ;;
    *) echo "soak.sh: unknown argument '$1'" >&2; exit 2 ;;
  esac
  shift
done
# Under a sound server of its own, unless one is given already.
if [ -z "${HVI_SOAK_SOUND:-}" ] && command -v pulseaudio >/dev/null && [ -x "$ROOT/scripts/with-null-sink.sh" ]; then
  HVI_SOAK_SOUND=1 exec "$ROOT/scripts/with-null-sink.sh" "$0" --build "$BUILD" ${MONITOR:+--monitor "$MONITOR"} \
    --warmup "$WARMUP" --seconds "$MEASURED" --sample "$SAMPLE" ${KEEP:+--keep "$KEEP"}
fi
MONITOR=${MONITOR:-$BUILD/app/hvi-lab-monitor}
LABSIM=$BUILD/demo/hvi-labsim
for f in "$MONITOR" "$LABSIM"; do
  [ -x "$f" ] || { echo "soak.sh: $f is missing (cmake --build $BUILD --target hvi-lab-monitor hvi-labsim)" >&2; exit 1; }
done
for tool in Xvfb xdotool curl python3; do
  command -v "$tool" >/dev/null || { echo "soak.sh: $tool is missing" >&2; exit 1; }
done

RUN_DIR=$(mktemp -d "${TMPDIR:-/tmp}/hvi-soak.XXXXXX")
XVFB_PID='' SIM_PID='' MON_PID='' ROBOT_PID='' SCRAPER=''
cleanup() {
  for pid in $SCRAPER $MON_PID $SIM_PID $ROBOT_PID $XVFB_PID; do kill "$pid" 2>/dev/null || true; done
  for pid in $SCRAPER $MON_PID $SIM_PID $ROBOT_PID $XVFB_PID; do wait "$pid" 2>/dev/null || true; done
  if [ -n "$KEEP" ]; then mkdir -p "$KEEP" && cp -r "$RUN_DIR"/. "$KEEP"/ 2>/dev/null || true; fi
  rm -rf "$RUN_DIR"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$RUN_DIR/display" 2>"$RUN_DIR/xvfb.log" &
XVFB_PID=$!
for _ in $(seq 100); do [ -s "$RUN_DIR/display" ] && break; sleep 0.1; done
[ -s "$RUN_DIR/display" ] || { echo "soak.sh: Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(head -n1 "$RUN_DIR/display") QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY

# The robot: answers every POST as a chat server does and counts them. Only
# on the loopback address.
cat >"$RUN_DIR/robot.py" <<'EOF'
import http.server, sys
count_file = sys.argv[2]
count = 0
class Robot(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        global count
        self.rfile.read(int(self.headers.get('Content-Length') or 0))
        body = b'{"errcode":0,"errmsg":"ok"}'
        self.send_response(200)
        self.send_header('Content-Type', 'application/json')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
        count += 1
        with open(count_file, 'w') as f:
            f.write(str(count))
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(('127.0.0.1', 0), Robot)
with open(sys.argv[1], 'w') as f:
    f.write(str(server.server_address[1]))
server.serve_forever()
EOF
python3 "$RUN_DIR/robot.py" "$RUN_DIR/robot.port" "$RUN_DIR/robot.count" &
ROBOT_PID=$!
for _ in $(seq 100); do [ -s "$RUN_DIR/robot.port" ] && break; sleep 0.1; done
[ -s "$RUN_DIR/robot.port" ] || { echo "soak.sh: the robot did not start" >&2; exit 1; }
echo 0 >"$RUN_DIR/robot.count"

DB=$RUN_DIR/lab.db
"$LABSIM" "$DB" --once --seed 17 >/dev/null
"$LABSIM" "$DB" --interval 5 --seed 17 >/dev/null &
SIM_PID=$!

PORT=$(( 20000 + RANDOM % 20000 ))
cat >"$RUN_DIR/connection.ini" <<EOF
[Database]
Driver=QSQLITE
Database=$DB
[Metrics]
MetricsPort=$PORT
TextFile=$RUN_DIR/hvi.prom
[Notify]
Lab=soak
RepeatMinutes=1
1\\Webhook=http://127.0.0.1:$(cat "$RUN_DIR/robot.port")/hook
1\\Kind=json
EOF
chmod 600 "$RUN_DIR/connection.ini"
HVI_MONITOR_CONFIG=$RUN_DIR/connection.ini XDG_STATE_HOME=$RUN_DIR/state "$MONITOR" >"$RUN_DIR/monitor.log" 2>&1 &
MON_PID=$!
WINDOW=$(timeout 30 xdotool search --sync --onlyvisible --name 'HVI' | head -n1) || true
[ -n "$WINDOW" ] || { echo "soak.sh: the monitor's window did not appear" >&2; cat "$RUN_DIR/monitor.log" >&2; exit 1; }
# Client-area positions (no window manager): the three refresh fields to 1 s,
# then the three switches (as bench/steady.sh does).
for field in "540 48" "684 48" "820 20"; do
  # shellcheck disable=SC2086
  xdotool mousemove --window "$WINDOW" $field click --repeat 3 1 key ctrl+a type 1
done
xdotool mousemove --window "$WINDOW" 21 72 click 1 mousemove --window "$WINDOW" 373 72 click 1 \
  mousemove --window "$WINDOW" 717 74 click 1 mousemove 0 0

( while sleep 1; do curl -s -o /dev/null "http://127.0.0.1:$PORT/metrics" || true; done ) &
SCRAPER=$!

# Seconds since start, VmRSS and Anonymous in KiB.
sample() {
  local rss anon
  rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$MON_PID/status")
  anon=$(awk '/^Anonymous:/ { print $2 }' "/proc/$MON_PID/smaps_rollup")
  echo "$1 $rss $anon"
}
# Each mapping's resident KiB, by its name ([heap], a file, or the start
# address of an anonymous one: a thread's malloc arena keeps its start as it
# grows).
mappings() {
  awk '/^[0-9a-f]+-[0-9a-f]+ / { split($1, range, "-"); name = ($6 != "") ? $6 : "anon:" range[1] }
       /^Rss:/ { rss[name] += $2 }
       END { for (n in rss) print n, rss[n] }' "/proc/$MON_PID/smaps" | sort
}
alive() { kill -0 "$MON_PID" 2>/dev/null || { echo "soak.sh: the monitor ended early" >&2; cat "$RUN_DIR/monitor.log" >&2; exit 1; }; }

start=$(date +%s)
: >"$RUN_DIR/samples"
echo "soak.sh: warm-up ${WARMUP} s, then ${MEASURED} s measured (samples in $RUN_DIR/samples)" >&2
while [ $(( $(date +%s) - start )) -lt "$WARMUP" ]; do
  alive; sample $(( $(date +%s) - start )) >>"$RUN_DIR/samples.warmup"; sleep "$SAMPLE"
done
alive
mappings >"$RUN_DIR/mappings.warm"
robot_warm=$(cat "$RUN_DIR/robot.count")
end=$(( start + WARMUP + MEASURED ))
while [ "$(date +%s)" -lt "$end" ]; do
  alive; sample $(( $(date +%s) - start )) >>"$RUN_DIR/samples"; sleep "$SAMPLE"
done
alive
mappings >"$RUN_DIR/mappings.end"
robot_end=$(cat "$RUN_DIR/robot.count")
[ -s "$RUN_DIR/hvi.prom" ] || { echo "soak.sh: the metrics text file was never written" >&2; exit 1; }
curl -s -f -o /dev/null "http://127.0.0.1:$PORT/metrics" || { echo "soak.sh: /metrics does not answer" >&2; exit 1; }

awk -v w="$WARMUP" -v m="$MEASURED" -v msgs="$(( robot_end - robot_warm ))" -v prog="$MONITOR" '
  { n++; x = $1 / 3600; sx += x; sxx += x * x
    for (i = 2; i <= 3; i++) { y = $i / 1024; sy[i] += y; sxy[i] += x * y; if (n == 1) first[i] = y; last[i] = y } }
  END {
    if (n < 3) { print "soak.sh: too few samples"; exit 1 }
    d = n * sxx - sx * sx
    printf "soak: three monitors at 1 s, /metrics every second, text file, a local robot (%s)\n", prog
    printf "  warm-up %d s left out; %d samples over %d s; the robot received %d messages meanwhile\n", w, n, m, msgs
    split("RSS anonymous", label, " ")
    for (i = 2; i <= 3; i++)
      printf "  %-9s %8.2f -> %8.2f MiB, slope %+.3f MiB/h\n", label[i - 1], first[i], last[i], (n * sxy[i] - sx * sy[i]) / d
  }' "$RUN_DIR/samples"
echo "  mappings that grew most after the warm-up (KiB resident):"
join -a1 -a2 -e 0 -o 0,1.2,2.2 "$RUN_DIR/mappings.warm" "$RUN_DIR/mappings.end" \
  | awk '{ d = $3 - $2; if (d > 0) printf "    %+7d  %s\n", d, $1 }' | sort -rn | head -8
# Which thread an arena serves is not in /proc; the threads by name help to
# tell: a database thread per logon, the history's, the chat's.
echo "  threads: $(ps -L -o comm= -p "$MON_PID" | sort | uniq -c | awk '{ n = $1; sub(/^ *[0-9]+ /, ""); printf "%s%s x%d", (NR > 1 ? ", " : ""), $0, n }')"
