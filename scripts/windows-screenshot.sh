#!/bin/sh
# Takes the README's screenshot of the Windows build: the monitor of
# build-windows/ run under Wine on a private Xvfb display (Qt's windows
# platform, Wine's own window system), on the demo laboratory that the Linux
# build's simulator keeps changing, with its three switches ticked.
#
#   scripts/windows-screenshot.sh [FILE]     default docs/windows-screenshot.png
set -eu
cd "$(dirname "$0")/.."
ROOT=$(pwd)
SHOT=${1:-$ROOT/docs/windows-screenshot.png}
BUILD=${HVI_BUILD_DIR:-build}
WINBUILD=${HVI_WINDOWS_BUILD_DIR:-build-windows}
case $BUILD in /*) ;; *) BUILD=$ROOT/$BUILD ;; esac
case $WINBUILD in /*) ;; *) WINBUILD=$ROOT/$WINBUILD ;; esac
for tool in Xvfb import xdotool; do
  command -v "$tool" >/dev/null || { echo "windows-screenshot: $tool is missing; run scripts/install-deps.sh" >&2; exit 1; }
done

RUN=$(mktemp -d "${TMPDIR:-/tmp}/hvi-windows-shot.XXXXXX")
XVFB_PID=""
SIM_PID=""
MON_PID=""
finish() {
  for pid in $MON_PID $SIM_PID $XVFB_PID; do kill "$pid" 2>/dev/null || true; done
  WINEPREFIX=$RUN/prefix /usr/lib/wine/wineserver -k 2>/dev/null || true
  rm -rf "$RUN"
}
trap finish EXIT

"$BUILD/demo/hvi-labsim" "$RUN/lab.db" --interval 2 >"$RUN/labsim.log" 2>&1 &
SIM_PID=$!
for _ in $(seq 100); do [ -s "$RUN/lab.db" ] && break; sleep 0.1; done
printf '[Database]\r\nDriver=QSQLITE\r\nDatabase=%s\r\n' "$RUN/lab.db" >"$RUN/lab.ini"

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$RUN/display" 2>"$RUN/xvfb.log" &
XVFB_PID=$!
for _ in $(seq 100); do [ -s "$RUN/display" ] && break; sleep 0.1; done
export DISPLAY=:$(head -n1 "$RUN/display")

# A Wine prefix of its own, with Qt's windows platform (the tests' prefix
# holds the offscreen one).
export HVI_WINEPREFIX=$RUN/prefix HVI_WINE_QT_QPA_PLATFORM=windows
"$WINBUILD/wine-run" cmd /c exit 0 >/dev/null 2>&1
# The window asks for 宋体 (SimSun), which every Chinese Windows has and Wine
# has not: Wine's stand-in for it leaves the edit fields' text outside their
# boxes. Debian's CJK font stands in for it, as fontconfig does on Linux.
for name in 宋体 SimSun; do
  LANG=C.UTF-8 WINEPREFIX=$RUN/prefix /usr/lib/wine/wine64 reg add 'HKCU\Software\Wine\Fonts\Replacements' \
    /v "$name" /d "WenQuanYi Zen Hei" /f >/dev/null 2>&1
done
"$WINBUILD/wine-run" "$WINBUILD/app/hvi-lab-monitor.exe" --config "$RUN/lab.ini" >"$RUN/monitor.log" 2>&1 &
MON_PID=$!
WINDOW=$(timeout 120 xdotool search --sync --onlyvisible --class 'hvi-lab-monitor' | head -n1) || true
[ -n "$WINDOW" ] || { echo "windows-screenshot: the window did not appear" >&2; cat "$RUN/monitor.log" >&2; exit 1; }
sleep 2
# The same places as scripts/run-demo.sh: the sensor refresh down to 5 s,
# then the three switches.
xdotool windowfocus --sync "$WINDOW" 2>/dev/null || true
xdotool mousemove --window "$WINDOW" 540 48 click --repeat 3 1 key ctrl+a type 5
xdotool mousemove --window "$WINDOW" 21 72 click 1
xdotool mousemove --window "$WINDOW" 373 72 click 1
xdotool mousemove --window "$WINDOW" 717 74 click 1
xdotool mousemove 0 0
sleep 25
import -display "$DISPLAY" -window "$WINDOW" "png:$SHOT"
echo "windows-screenshot: $SHOT"

# Then the operator closes the window (Alt+F4): the program must end.
for _ in 1 2; do
  xdotool windowfocus --sync "$WINDOW" 2>/dev/null || true
  xdotool key --window "$WINDOW" alt+F4
  for _ in $(seq 100); do kill -0 "$MON_PID" 2>/dev/null || break; sleep 0.2; done
  kill -0 "$MON_PID" 2>/dev/null || break
done
if kill -0 "$MON_PID" 2>/dev/null; then
  echo "windows-screenshot: the program did not end within 40 s of Alt+F4" >&2
  exit 1
fi
code=0
wait "$MON_PID" || code=$?
MON_PID=""
echo "windows-screenshot: closed with Alt+F4, the program ended with exit code $code"
