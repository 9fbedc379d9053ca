#!/usr/bin/env bash
# The monitor's steady cost: the demo laboratory (hvi-labsim, a step every
# 5 s), the monitor under Xvfb with its three refresh fields set to 1 s and
# the three switches ticked (as an operator does it, with xdotool), its CPU
# time (user and system, from /proc) over SECONDS; then the same statements
# at the same rate through plain Qt SQL (hvi-statements-floor) over the same
# time, and the ratio of the two.
#
#   bench/steady.sh [--build DIR] [--monitor PROGRAM] [--seconds S] [--scrape]
#
# --build: where hvi-labsim and hvi-statements-floor are (default build/);
# --monitor: the program to measure (default DIR/app/hvi-lab-monitor), for
# instance one built from an older commit; --scrape: metrics on, and
# /metrics fetched once a second while the monitor is measured.
set -eu

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$ROOT/build
MONITOR=''
SECONDS_MEASURED=120
SCRAPE=0
while [ $# -gt 0 ]; do
  case $1 in
    --build) BUILD=$(cd "${2:?}" && pwd); shift ;;
    --monitor) MONITOR=${2:?}; shift ;;
    --seconds) SECONDS_MEASURED=${2:?}; shift ;;
    --scrape) SCRAPE=1 ;;
    *) echo "steady.sh: unknown argument '$1'" >&2; exit 2 ;;
  esac
  shift
done
MONITOR=${MONITOR:-$BUILD/app/hvi-lab-monitor}
LABSIM=$BUILD/demo/hvi-labsim
FLOOR=$BUILD/bench/hvi-statements-floor
for f in "$MONITOR" "$LABSIM" "$FLOOR"; do
  [ -x "$f" ] || { echo "steady.sh: $f is missing (cmake --build $BUILD --target hvi-labsim hvi-statements-floor)" >&2; exit 1; }
done
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "steady.sh: $tool is missing" >&2; exit 1; }
done
[ "$SCRAPE" = 0 ] || command -v curl >/dev/null || { echo "steady.sh: curl is missing" >&2; exit 1; }

RUN_DIR=$(mktemp -d "${TMPDIR:-/tmp}/hvi-steady.XXXXXX")
XVFB_PID='' SIM_PID='' MON_PID=''
cleanup() {
  for pid in $MON_PID $SIM_PID $XVFB_PID; do kill "$pid" 2>/dev/null || true; done
  for pid in $MON_PID $SIM_PID $XVFB_PID; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$RUN_DIR"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$RUN_DIR/display" 2>"$RUN_DIR/xvfb.log" &
XVFB_PID=$!
for _ in $(seq 100); do [ -s "$RUN_DIR/display" ] && break; sleep 0.1; done
[ -s "$RUN_DIR/display" ] || { echo "steady.sh: Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(head -n1 "$RUN_DIR/display") QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY

DB=$RUN_DIR/lab.db
"$LABSIM" "$DB" --once --seed 17 >/dev/null
"$LABSIM" "$DB" --interval 5 --seed 17 >/dev/null &
SIM_PID=$!

PORT=''
printf '[Database]\nDriver=QSQLITE\nDatabase=%s\n' "$DB" >"$RUN_DIR/connection.ini"
if [ "$SCRAPE" = 1 ]; then
  PORT=$(( 20000 + RANDOM % 20000 ))
  printf '[Metrics]\nMetricsPort=%s\n' "$PORT" >>"$RUN_DIR/connection.ini"
fi
chmod 600 "$RUN_DIR/connection.ini"
HVI_MONITOR_CONFIG=$RUN_DIR/connection.ini XDG_STATE_HOME=$RUN_DIR/state "$MONITOR" >"$RUN_DIR/monitor.log" 2>&1 &
MON_PID=$!
WINDOW=$(timeout 30 xdotool search --sync --onlyvisible --name 'HVI' | head -n1) || true
[ -n "$WINDOW" ] || { echo "steady.sh: the monitor's window did not appear" >&2; cat "$RUN_DIR/monitor.log" >&2; exit 1; }

# Client-area positions (no window manager, so no frame): the three refresh
# fields to 1 s, then the three switches.
for field in "540 48" "684 48" "820 20"; do
  # shellcheck disable=SC2086
  xdotool mousemove --window "$WINDOW" $field click --repeat 3 1 key ctrl+a type 1
done
xdotool mousemove --window "$WINDOW" 21 72 click 1 mousemove --window "$WINDOW" 373 72 click 1 \
  mousemove --window "$WINDOW" 717 74 click 1 mousemove 0 0

cpu() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
TICKS=$(getconf CLK_TCK)
sleep 5
SCRAPER=''
if [ "$SCRAPE" = 1 ]; then
  ( while sleep 1; do curl -s -o /dev/null "http://127.0.0.1:$PORT/metrics" || true; done ) &
  SCRAPER=$!
fi
before=$(cpu "$MON_PID")
sleep "$SECONDS_MEASURED"
after=$(cpu "$MON_PID")
[ -z "$SCRAPER" ] || { kill "$SCRAPER"; wait "$SCRAPER" 2>/dev/null || true; }
kill -0 "$MON_PID" 2>/dev/null || { echo "steady.sh: the monitor ended early" >&2; cat "$RUN_DIR/monitor.log" >&2; exit 1; }
kill "$MON_PID"; wait "$MON_PID" 2>/dev/null || true; MON_PID=''
# The three switches were ticked: their events are in the monitor's history.
switched=$(HVI_MONITOR_CONFIG=$RUN_DIR/connection.ini XDG_STATE_HOME=$RUN_DIR/state "$MONITOR" --history 2>/dev/null \
             | grep -c ' switch-on ' || true)
[ "$switched" = 3 ] || { echo "steady.sh: $switched of the three switches were ticked" >&2; exit 1; }

floor=$("$FLOOR" "$DB" --seconds "$SECONDS_MEASURED" | awk '{ print $2 }')
awk -v b="$before" -v a="$after" -v t="$TICKS" -v f="$floor" -v s="$SECONDS_MEASURED" -v m="$MONITOR" \
    -v scrape="$SCRAPE" 'BEGIN {
  cpu = (a - b) / t
  printf "steady state, three monitors at 1 s for %d s on the demo laboratory%s (%s):\n", s, scrape ? ", /metrics scraped every second" : "", m
  printf "  monitor %.2f s CPU (%.1f %%), the statements alone %.2f s (%.1f %%): monitor / floor %.2f\n", cpu, 100 * cpu / s, f, 100 * f / s, cpu / f
}'
