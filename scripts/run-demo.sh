#!/usr/bin/env bash
# Runs the monitor against the demo laboratory (hvi-labsim on a fresh SQLite
# database). With a display it shows the window; without one it runs the
# window under Xvfb, ticks the three monitor switches and saves a screenshot
# every few seconds. Ctrl-C or SIGTERM stops everything this script started.
# The build goes to $HVI_BUILD_DIR, or build/ in the repository.
set -eu

usage() {
  cat <<'USAGE'
scripts/run-demo.sh [--headless] [--screenshot FILE] [--every SECONDS]
                    [--interval SECONDS] [--no-switches]

  --headless       use Xvfb even when a display is there
  --screenshot F   where the screenshot goes (default ${XDG_RUNTIME_DIR:-/tmp}/hvi-lab-monitor-screenshot.png)
  --every S        seconds between screenshots (default 5)
  --interval S     seconds between the simulator's steps (default 5)
  --no-switches    under Xvfb, leave the switches as the program starts them
USAGE
}

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${HVI_BUILD_DIR:-$ROOT/build}
RUNTIME=${XDG_RUNTIME_DIR:-/tmp}
SHOT=$RUNTIME/hvi-lab-monitor-screenshot.png
EVERY=5
INTERVAL=5
HEADLESS=0
SWITCHES=1

while [ $# -gt 0 ]; do
  case $1 in
    --headless) HEADLESS=1 ;;
    --screenshot) SHOT=${2:?--screenshot wants a file}; shift ;;
    --every) EVERY=${2:?--every wants seconds}; shift ;;
    --interval) INTERVAL=${2:?--interval wants seconds}; shift ;;
    --no-switches) SWITCHES=0 ;;
    -h|--help) usage; exit 0 ;;
    *) echo "run-demo: unknown argument '$1'" >&2; usage >&2; exit 2 ;;
  esac
  shift
done
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then HEADLESS=1; NODISPLAY=1; else NODISPLAY=0; fi

# Build only what the demo runs; an up-to-date tree costs a second.
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  cmake -S "$ROOT" -B "$BUILD"
fi
cmake --build "$BUILD" -j"$(nproc)" --target hvi-lab-monitor hvi-labsim
MONITOR=$BUILD/app/hvi-lab-monitor
LABSIM=$BUILD/demo/hvi-labsim

RUN_DIR=$(mktemp -d "$RUNTIME/hvi-demo.XXXXXX")
DB=$RUN_DIR/lab.db
INI=$RUN_DIR/connection.ini
SIM_PID='' MON_PID='' XVFB_PID='' SLEEP_PID=''

stop() {
  trap - INT TERM EXIT
  # The monitor first, so it never sees its display or database vanish.
  for pid in $MON_PID $SLEEP_PID $SIM_PID $XVFB_PID; do
    kill -TERM "$pid" 2>/dev/null || true
  done
  for pid in $MON_PID $SLEEP_PID $SIM_PID $XVFB_PID; do
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$RUN_DIR"
}
trap 'stop; exit 130' INT
trap 'stop; exit 143' TERM
trap stop EXIT

# Create and seed the database before the monitor looks at it.
"$LABSIM" "$DB" --once >/dev/null
"$LABSIM" "$DB" --interval "$INTERVAL" &
SIM_PID=$!

umask 077
printf '[Database]\nDriver=QSQLITE\nDatabase=%s\n' "$DB" >"$INI"
export HVI_MONITOR_CONFIG=$INI

# The demo's alarms go to a history of their own, kept between demos, never
# into the desk's: the monitor keeps it under $XDG_STATE_HOME.
case ${XDG_STATE_HOME:-} in /*) STATE_BASE=$XDG_STATE_HOME ;; *) STATE_BASE=$HOME/.local/state ;; esac
export XDG_STATE_HOME=$STATE_BASE/hvi-lab-monitor-demo
mkdir -p "$XDG_STATE_HOME"
echo "run-demo: the demo's history is $XDG_STATE_HOME/hvi-lab-monitor/events.db" \
  "(read it with: XDG_STATE_HOME=$XDG_STATE_HOME $MONITOR --history)"

if [ "$HEADLESS" = 0 ]; then
  "$MONITOR" &
  MON_PID=$!
  echo "run-demo: the monitor is open; tick its three switches to watch the laboratory. Ctrl-C stops the demo."
  wait "$MON_PID" || true
  MON_PID=''
  exit 0
fi

if [ "$NODISPLAY" = 1 ]; then
  echo "run-demo: no display (neither DISPLAY nor WAYLAND_DISPLAY is set): running the window under Xvfb."
fi
for tool in Xvfb import xdotool; do
  command -v "$tool" >/dev/null || { echo "run-demo: $tool is missing; run scripts/install-deps.sh" >&2; exit 1; }
done

# Xvfb picks a free display number itself and writes it to descriptor 3 once it accepts clients.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$RUN_DIR/display" 2>"$RUN_DIR/xvfb.log" &
XVFB_PID=$!
for _ in $(seq 100); do
  [ -s "$RUN_DIR/display" ] && break
  kill -0 "$XVFB_PID" 2>/dev/null || { cat "$RUN_DIR/xvfb.log" >&2; exit 1; }
  sleep 0.1
done
[ -s "$RUN_DIR/display" ] || { echo "run-demo: Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(head -n1 "$RUN_DIR/display")
unset WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb

"$MONITOR" &
MON_PID=$!
WINDOW=$(timeout 20 xdotool search --sync --onlyvisible --name 'HVI' | head -n1) || true
if [ -z "$WINDOW" ]; then
  echo "run-demo: the monitor's window did not appear" >&2
  exit 1
fi

if [ "$SWITCHES" = 1 ]; then
  # Positions inside the window: with no window manager the window has no
  # frame, so these are the client area's. The sensor refresh goes down to
  # 5 s so the list fills soon; then the three switches are ticked.
  xdotool windowfocus --sync "$WINDOW" 2>/dev/null || true
  xdotool mousemove --window "$WINDOW" 540 48 click --repeat 3 1 key ctrl+a type 5
  xdotool mousemove --window "$WINDOW" 21 72 click 1     # CheckBox2: connection pool
  xdotool mousemove --window "$WINDOW" 373 72 click 1    # CheckBox3: temperature and humidity
  xdotool mousemove --window "$WINDOW" 717 74 click 1    # cbAutoLot: pending checks
  xdotool mousemove 0 0
fi

echo "run-demo: the window runs on display $DISPLAY; a screenshot every $EVERY s goes to $SHOT"
echo "run-demo: Ctrl-C stops the demo."
while kill -0 "$MON_PID" 2>/dev/null; do
  sleep "$EVERY" &
  SLEEP_PID=$!
  wait "$SLEEP_PID" || true
  SLEEP_PID=''
  # Written beside the target and renamed, so a viewer never sees half a file.
  if import -display "$DISPLAY" -window root "png:$SHOT.part" 2>/dev/null; then
    mv -f "$SHOT.part" "$SHOT"
  fi
  kill -0 "$SIM_PID" 2>/dev/null || { echo "run-demo: the simulator has stopped" >&2; exit 1; }
done
MON_PID=''
