#!/usr/bin/env bash
# Start-up of the monitor against a bare Qt Widgets window with the same kinds
# of widgets (hvi-bare-window): each program is started, shows its window, is
# ended by libhvi-firstpaint.so right after its first paint, and exits. Run in
# pairs (the order alternating), timed from the shell (wall) and by
# /usr/bin/time (peak RSS); medians and their ratios, then the shared
# libraries each had mapped at its first paint.
#
#   bench/startup.sh [--build DIR] [--monitor PROGRAM] [--runs N] [--offscreen]
#
# --build: where hvi-bare-window and libhvi-firstpaint.so are (default
# build/); --monitor: the program to measure (default DIR/app/hvi-lab-monitor),
# for instance one built from an older commit. Under Xvfb (xcb) unless
# --offscreen or Xvfb is missing. The monitor reads a settings file of the
# run's own (an SQLite laboratory that start-up never opens) and keeps its
# history in the run's folder.
set -eu

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$ROOT/build
MONITOR=''
RUNS=11
PLATFORM=xcb
while [ $# -gt 0 ]; do
  case $1 in
    --build) BUILD=$(cd "${2:?}" && pwd); shift ;;
    --monitor) MONITOR=${2:?}; shift ;;
    --runs) RUNS=${2:?}; shift ;;
    --offscreen) PLATFORM=offscreen ;;
    *) echo "startup.sh: unknown argument '$1'" >&2; exit 2 ;;
  esac
  shift
done
MONITOR=${MONITOR:-$BUILD/app/hvi-lab-monitor}
BARE=$BUILD/bench/hvi-bare-window
SHIM=$BUILD/bench/libhvi-firstpaint.so
for f in "$MONITOR" "$BARE" "$SHIM" /usr/bin/time; do
  [ -e "$f" ] || { echo "startup.sh: $f is missing (cmake --build $BUILD --target hvi-bare-window hvi-firstpaint)" >&2; exit 1; }
done
command -v Xvfb >/dev/null || PLATFORM=offscreen

RUN_DIR=$(mktemp -d "${TMPDIR:-/tmp}/hvi-startup.XXXXXX")
XVFB_PID=''
RUNTIME_DIR=''
cleanup() {
  if [ -n "$XVFB_PID" ]; then kill "$XVFB_PID" 2>/dev/null || true; wait "$XVFB_PID" 2>/dev/null || true; fi
  rm -rf "$RUN_DIR"
  [ -z "$RUNTIME_DIR" ] || rm -rf "$RUNTIME_DIR"
}
trap cleanup EXIT
# A login session's runtime folder is on tmpfs (/run/user/UID). Without one
# (a shell over ssh, CI) Qt falls back to /tmp/runtime-USER, which may be on
# disk, where the single-desk lock file's sync costs the monitor tens of
# milliseconds that no desk pays: the run gets a tmpfs folder of its own.
if [ -z "${XDG_RUNTIME_DIR:-}" ] && [ -d /dev/shm ]; then
  RUNTIME_DIR=$(mktemp -d /dev/shm/hvi-startup-runtime.XXXXXX)
  chmod 700 "$RUNTIME_DIR"
  export XDG_RUNTIME_DIR=$RUNTIME_DIR
fi

if [ "$PLATFORM" = xcb ]; then
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$RUN_DIR/display" 2>"$RUN_DIR/xvfb.log" &
  XVFB_PID=$!
  for _ in $(seq 100); do [ -s "$RUN_DIR/display" ] && break; sleep 0.1; done
  [ -s "$RUN_DIR/display" ] || { echo "startup.sh: Xvfb did not start" >&2; exit 1; }
  export DISPLAY=:$(head -n1 "$RUN_DIR/display")
fi
export QT_QPA_PLATFORM=$PLATFORM
unset WAYLAND_DISPLAY
printf '[Database]\nDriver=QSQLITE\nDatabase=%s/lab.db\n' "$RUN_DIR" >"$RUN_DIR/connection.ini"
chmod 600 "$RUN_DIR/connection.ini"
export HVI_MONITOR_CONFIG=$RUN_DIR/connection.ini XDG_STATE_HOME=$RUN_DIR/state

# One start; appends "wall_ms rss_kib" to $2.
run() {
  local program=$1 results=$2 maps=$3
  local start end
  start=$(date +%s%N)
  HVI_FIRSTPAINT_MAPS=$maps LD_PRELOAD=$SHIM /usr/bin/time -f '%M' -o "$RUN_DIR/rss" "$program" \
    >/dev/null 2>>"$RUN_DIR/stderr" || { echo "startup.sh: $program failed" >&2; cat "$RUN_DIR/stderr" >&2; exit 1; }
  end=$(date +%s%N)
  echo "$(( (end - start) / 1000 )) $(tail -n1 "$RUN_DIR/rss")" >>"$results"
}

# Warm the page cache and the font cache once, unmeasured.
run "$MONITOR" "$RUN_DIR/warm" "$RUN_DIR/monitor.maps"
run "$BARE" "$RUN_DIR/warm" "$RUN_DIR/bare.maps"
: >"$RUN_DIR/monitor" ; : >"$RUN_DIR/bare"
for i in $(seq "$RUNS"); do
  if [ $((i % 2)) = 1 ]; then
    run "$MONITOR" "$RUN_DIR/monitor" "$RUN_DIR/monitor.maps"; run "$BARE" "$RUN_DIR/bare" "$RUN_DIR/bare.maps"
  else
    run "$BARE" "$RUN_DIR/bare" "$RUN_DIR/bare.maps"; run "$MONITOR" "$RUN_DIR/monitor" "$RUN_DIR/monitor.maps"
  fi
done

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
mw=$(cut -d' ' -f1 "$RUN_DIR/monitor" | median); bw=$(cut -d' ' -f1 "$RUN_DIR/bare" | median)
mr=$(cut -d' ' -f2 "$RUN_DIR/monitor" | median); br=$(cut -d' ' -f2 "$RUN_DIR/bare" | median)
# Each pair's own ratio too: the machine's load changes from pair to pair.
pair=$(paste -d' ' "$RUN_DIR/monitor" "$RUN_DIR/bare" | awk '{ print $1 / $3 }' | median)

echo "start-up, exec to first paint to exit, $RUNS pairs on $PLATFORM ($MONITOR):"
awk -v mw="$mw" -v bw="$bw" -v mr="$mr" -v br="$br" -v pair="$pair" 'BEGIN {
  printf "  monitor      wall %7.1f ms   peak RSS %7.1f MiB\n", mw / 1000, mr / 1024
  printf "  bare window  wall %7.1f ms   peak RSS %7.1f MiB\n", bw / 1000, br / 1024
  printf "  monitor / bare: wall %.2f (median of the ratios of the pairs %.2f), peak RSS %.2f\n", mw / bw, pair, mr / br
}'
echo "  pairs (wall ms, RSS KiB): monitor | bare"
paste -d' ' "$RUN_DIR/monitor" "$RUN_DIR/bare" | awk '{ printf "    %7.1f %7d | %7.1f %7d\n", $1 / 1000, $2, $3 / 1000, $4 }'

libs() { sed 's|.*/||' "$1" | sort -u; }
echo "libraries mapped at the first paint: monitor $(libs "$RUN_DIR/monitor.maps" | wc -l), bare window $(libs "$RUN_DIR/bare.maps" | wc -l)"
echo "  the monitor's beyond the bare window's:"
comm -23 <(libs "$RUN_DIR/monitor.maps") <(libs "$RUN_DIR/bare.maps") | sed 's/^/    /'
missing=$(comm -13 <(libs "$RUN_DIR/monitor.maps") <(libs "$RUN_DIR/bare.maps"))
[ -z "$missing" ] || { echo "  the bare window's that the monitor has not:"; echo "$missing" | sed 's/^/    /'; }
