#!/bin/sh
# Builds exitrace.exe with MinGW-w64 (the posix thread model, as the
# monitor's build) and runs it RUNS times (default 100) under Wine in each
# mode, in a Wine prefix of its own; a run that has not ended within 15 s
# counts as hung (and is killed).
#
#   scripts/exit-race/run.sh [RUNS]
#
# What it showed (see README, "Windows desks"): detached threads still in
# their thread-local clean-up when exit() runs make the process hang in the
# run-time's teardown; joined ones never do.
set -eu
HERE=$(cd "$(dirname "$0")" && pwd)
RUNS=${1:-100}
WINE=$(command -v wine64 || echo /usr/lib/wine/wine64)
WORK=$(mktemp -d "${TMPDIR:-/tmp}/hvi-exit-race.XXXXXX")
trap 'WINEPREFIX=$WORK/prefix "${WINE%/*}/wineserver" -k 2>/dev/null || true; rm -rf "$WORK"' EXIT
x86_64-w64-mingw32-g++-posix -std=c++20 -O2 -Wall -Wextra -o "$WORK/exitrace.exe" "$HERE/exitrace.cpp"
cp /usr/lib/gcc/x86_64-w64-mingw32/*-posix/libstdc++-6.dll /usr/lib/gcc/x86_64-w64-mingw32/*-posix/libgcc_s_seh-1.dll \
   /usr/x86_64-w64-mingw32/lib/libwinpthread-1.dll "$WORK/"
export WINEPREFIX=$WORK/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
"$WINE" wineboot -i >/dev/null 2>&1
cd "$WORK"
for mode in detach join; do
  ended=0 hung=0
  for _ in $(seq "$RUNS"); do
    if timeout -s KILL 15 "$WINE" ./exitrace.exe "$mode" 4 >/dev/null 2>&1; then
      ended=$((ended + 1))
    else
      hung=$((hung + 1))
    fi
  done
  echo "exit-race: $mode: $RUNS runs, $ended ended, $hung hung"
done
