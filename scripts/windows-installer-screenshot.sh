#!/bin/sh
# Takes the README's picture of the setup program at a Chinese desk: the
# setup program of build-windows/ (scripts/build-windows.sh --package) run
# under Wine on a private Xvfb display, in a fresh Wine prefix whose language
# is Chinese (LANG=zh_CN.UTF-8), its first page captured. With --english, the
# same at an English desk (LANG=en_US.UTF-8), for comparison.
#
#   scripts/windows-installer-screenshot.sh [--english] [FILE]   default docs/windows-installer-zh.png
set -eu
cd "$(dirname "$0")/.."
ROOT=$(pwd)
LOCALE=zh_CN.UTF-8
if [ "${1:-}" = --english ]; then LOCALE=en_US.UTF-8; shift; fi
SHOT=${1:-$ROOT/docs/windows-installer-zh.png}
WINBUILD=${HVI_WINDOWS_BUILD_DIR:-build-windows}
case $WINBUILD in /*) ;; *) WINBUILD=$ROOT/$WINBUILD ;; esac
SETUP=$(ls "$WINBUILD"/hvi-lab-monitor-*-win64.exe 2>/dev/null | head -n1)
[ -n "$SETUP" ] || { echo "windows-installer-screenshot: no setup program; run scripts/build-windows.sh --package" >&2; exit 1; }
for tool in Xvfb import xdotool; do
  command -v "$tool" >/dev/null || { echo "windows-installer-screenshot: $tool is missing; run scripts/install-deps.sh" >&2; exit 1; }
done

RUN=$(mktemp -d "${TMPDIR:-/tmp}/hvi-installer-shot.XXXXXX")
XVFB_PID="" SETUP_PID=""
finish() {
  for pid in $SETUP_PID $XVFB_PID; do kill "$pid" 2>/dev/null || true; done
  WINEPREFIX=$RUN/prefix /usr/lib/wine/wineserver -k 2>/dev/null || true
  rm -rf "$RUN"
}
trap finish EXIT

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$RUN/display" 2>"$RUN/xvfb.log" &
XVFB_PID=$!
for _ in $(seq 100); do [ -s "$RUN/display" ] && break; sleep 0.1; done
export DISPLAY=:$(head -n1 "$RUN/display")
export WINEPREFIX=$RUN/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LANG=$LOCALE LC_ALL=$LOCALE
/usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1
/usr/lib/wine/wine64 "$SETUP" >"$RUN/setup.log" 2>&1 &
SETUP_PID=$!
WINDOW=$(timeout 120 xdotool search --sync --onlyvisible --name 'HVI Lab Monitor' | head -n1) || true
[ -n "$WINDOW" ] || { echo "windows-installer-screenshot: the setup program's window did not appear" >&2; exit 1; }
sleep 3
import -display "$DISPLAY" -window "$WINDOW" "png:$SHOT"
echo "windows-installer-screenshot: $SHOT ($(xdotool getwindowname "$WINDOW"))"
