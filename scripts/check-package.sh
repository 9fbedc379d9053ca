#!/bin/sh
# Builds the Debian package, installs it with apt-get as a laboratory's IT
# person would, and checks the installed program from its installed paths:
# the files, the validators on the desktop entry and the metainfo, the setup
# script, --version, and --check against a demo SQLite laboratory (every row
# ok, exit 0) and against a database that cannot be reached (an error on
# every row, exit 1, the password nowhere in the output), the copyright file,
# and the metrics plug-in loaded by the installed program when a port is set
# (its /metrics scraped). Run after
# scripts/test.sh, on the build in $HVI_BUILD_DIR, or build/ in the
# repository. Installs the package system-wide (sudo when not root).
#
# The mixer row of --check needs a sound server: like the audio tests, the
# script starts a PulseAudio server of its own with a null sink, in a private
# runtime folder, and stops it by its own pid at the end.
set -eu
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD=${HVI_BUILD_DIR:-build}
case $BUILD in /*) ;; *) BUILD=$ROOT/$BUILD ;; esac
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi

passed=0
failed=0
pass() { passed=$((passed + 1)); echo "check-package: ok: $1"; }
fail() { failed=$((failed + 1)); echo "check-package: FAILED: $1" >&2; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/hvi-check-package.XXXXXX")
PULSE_PID=""
MONITOR_PID=""
finish() {
  if [ -n "$MONITOR_PID" ]; then
    kill -TERM "$MONITOR_PID" 2>/dev/null || true
    wait "$MONITOR_PID" 2>/dev/null || true
  fi
  if [ -n "$PULSE_PID" ]; then
    kill -TERM "$PULSE_PID" 2>/dev/null || true
    wait "$PULSE_PID" 2>/dev/null || true
  fi
  rm -rf "$WORK"
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# --- build and install the package -------------------------------------------
cmake --build "$BUILD" -j"$(nproc)"
rm -f "$BUILD"/hvi-lab-monitor_*.deb
(cd "$BUILD" && cpack -G DEB)
VERSION=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD/CMakeCache.txt")
DEB=$BUILD/hvi-lab-monitor_${VERSION}_$(dpkg --print-architecture).deb
[ -f "$DEB" ] || { echo "check-package: no package at $DEB" >&2; exit 1; }
# --reinstall: a package of the same version built earlier is replaced too.
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get -o DPkg::Lock::Timeout=600 install -y --reinstall "$DEB"
pass "installed $(basename "$DEB") with apt-get"

# --- installed files ---------------------------------------------------------
PREFIX=/usr
PROGRAM=$PREFIX/bin/hvi-lab-monitor
for f in lib/hvi-lab-monitor/hvi-lab-monitor lib/hvi-lab-monitor/jcs.wav lib/hvi-lab-monitor/vol.wav \
         lib/hvi-lab-monitor/wsd.wav share/hvi-lab-monitor/connection.ini share/hvi-lab-monitor/setup-config.sh \
         share/applications/hvi-lab-monitor.desktop share/icons/hicolor/scalable/apps/hvi-lab-monitor.svg \
         share/metainfo/org.hvilab.HviLabMonitor.metainfo.xml lib/hvi-lab-monitor/libhvi-metrics.so lib/hvi-lab-monitor/libhvi-notify.so \
         share/doc/hvi-lab-monitor/copyright; do
  [ -f "$PREFIX/$f" ] || fail "missing $PREFIX/$f"
done
if [ "$(readlink -f "$PROGRAM")" = "$PREFIX/lib/hvi-lab-monitor/hvi-lab-monitor" ]; then
  pass "$PROGRAM links to $PREFIX/lib/hvi-lab-monitor/hvi-lab-monitor, beside its sounds"
else
  fail "$PROGRAM does not link to the program beside its sounds"
fi
if grep -q '^Password=$' "$PREFIX/share/hvi-lab-monitor/connection.ini"; then
  pass "the installed settings template holds no password"
else
  fail "the installed settings template holds a password"
fi
COPYRIGHT=$PREFIX/share/doc/hvi-lab-monitor/copyright
if head -n1 "$COPYRIGHT" | grep -q -x 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' &&
   grep -q -x 'License: Expat' "$COPYRIGHT" && grep -q '^Copyright: 2026 the HVI Lab Monitor developers$' "$COPYRIGHT" &&
   grep -q -F ' THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND' "$COPYRIGHT"; then
  pass "$COPYRIGHT: machine-readable, the MIT (Expat) licence of LICENSE"
else
  fail "$COPYRIGHT is not the machine-readable copyright file of LICENSE"
fi
if dpkg -L hvi-lab-monitor | grep -q -E 'tst_|hvi-bench|hvi-labsim'; then
  fail "the package holds tests, the benchmark or the simulator"
fi

desktop-file-validate "$PREFIX/share/applications/hvi-lab-monitor.desktop" &&
  pass "desktop-file-validate" || fail "desktop-file-validate"
appstreamcli validate --no-net "$PREFIX/share/metainfo/org.hvilab.HviLabMonitor.metainfo.xml" &&
  pass "appstreamcli validate" || fail "appstreamcli validate"

# --- the program, started as from a terminal without any display ---------------
# At an English desk, whatever this machine's language: the checks below read
# the program's English words.
run() {
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u LANGUAGE -u LC_ALL -u LC_MESSAGES LANG=C.UTF-8 \
    "$PROGRAM" "$@"
}

version=$(run --version) || true
[ "$version" = "hvi-lab-monitor $VERSION" ] && pass "--version: $version" || fail "--version said '$version'"

# The installed setup script makes a copy of the template, mode 600; without
# a terminal it asks nothing.
"$PREFIX/share/hvi-lab-monitor/setup-config.sh" "$WORK/setup/connection.ini" </dev/null >/dev/null
if [ "$(stat -c %a "$WORK/setup/connection.ini")" = 600 ] &&
   cmp -s "$WORK/setup/connection.ini" "$PREFIX/share/hvi-lab-monitor/connection.ini"; then
  pass "setup-config.sh from the installed template"
else
  fail "setup-config.sh from the installed template"
fi

# A password that must never show; SQLite ignores it.
SECRET="Hv1-check-$(od -An -N6 -tx1 /dev/urandom | tr -d ' \n')"
umask 077
"$BUILD/demo/hvi-labsim" "$WORK/lab.db" --once >/dev/null
printf '[Database]\nDriver=QSQLITE\nDatabase=%s\nPassword=%s\n' "$WORK/lab.db" "$SECRET" >"$WORK/lab.ini"
printf '[Database]\nDriver=QSQLITE\nDatabase=%s\nPassword=%s\n' "$WORK/absent/lab.db" "$SECRET" >"$WORK/absent.ini"
# The production driver's path: QODBC through unixODBC, here with the SQLite
# ODBC driver, and a password inside the connection string too.
printf '[Database]\nDriver=QODBC\nDatabase="DRIVER=SQLite3;Database=%s;PWD=%s"\nPassword=%s\n' \
  "$WORK/lab.db" "$SECRET" "$SECRET" >"$WORK/lab-odbc.ini"
printf '[Database]\nDriver=QODBC\nDatabase="DRIVER=SQLite3;Database=%s;PWD=%s"\nPassword=%s\n' \
  "$WORK/absent/lab.db" "$SECRET" "$SECRET" >"$WORK/absent-odbc.ini"
chmod 600 "$WORK"/*.ini

# A sound server with a null sink, reached only through this private folder.
RUNTIME=$WORK/runtime
mkdir -m 700 "$RUNTIME"
printf 'pcm.!default { type pulse }\nctl.!default { type pulse }\n' >"$RUNTIME/asoundrc"
export XDG_RUNTIME_DIR=$RUNTIME
export PULSE_SERVER=unix:$RUNTIME/pulse/native
export ALSA_CONFIG_PATH=/usr/share/alsa/alsa.conf:$RUNTIME/asoundrc
HOME=$RUNTIME XDG_CONFIG_HOME=$RUNTIME/config pulseaudio --daemonize=no --exit-idle-time=-1 --disallow-exit -n \
  --use-pid-file=no --realtime=no --high-priority=no --log-target=stderr \
  --load="module-null-sink sink_name=alarm" --load="module-native-protocol-unix auth-anonymous=1" \
  2>"$WORK/pulseaudio.log" &
PULSE_PID=$!
for _ in $(seq 100); do
  pactl info >/dev/null 2>&1 && break
  kill -0 "$PULSE_PID" 2>/dev/null || break
  sleep 0.1
done
if pactl set-default-sink alarm 2>/dev/null; then
  pass "PulseAudio with a null sink for the mixer"
else
  cat "$WORK/pulseaudio.log" >&2
  fail "PulseAudio did not start"
fi

reachable() { # name, settings file
  echo "check-package: $PROGRAM --config <$1> --check"
  code=0
  run --config "$2" --check >"$2.out" 2>"$2.err" || code=$?
  cat "$2.out" "$2.err"
  rows=$(grep -c -E '  (ok|FAILED)(:|$)' "$2.out" || true)
  if [ "$code" = 0 ] && [ "$rows" -ge 14 ] && ! grep -q 'FAILED' "$2.out"; then
    pass "--check on $1: all $rows rows ok, exit 0"
  else
    fail "--check on $1: exit $code"
  fi
}
reachable "the demo laboratory" "$WORK/lab.ini"
reachable "the demo laboratory through QODBC" "$WORK/lab-odbc.ini"

unreachable() { # name, settings file
  echo "check-package: $PROGRAM --config <$1> --check"
  code=0
  run --config "$2" --check >"$2.out" 2>"$2.err" || code=$?
  cat "$2.out" "$2.err"
  errors=0
  for name in logon "max processes" "max sessions" "current processes" "current sessions" "pending checks" \
              "readings N=2" "aggregation N=2"; do
    grep -q -E "^$name +- +[0-9]+  FAILED: cannot log on: .{10,}" "$2.out" || errors=$((errors + 1))
  done
  if [ "$code" = 1 ] && [ "$errors" = 0 ]; then
    pass "--check on $1: an error on every database row, exit 1"
  else
    fail "--check on $1: exit $code, $errors rows without their error"
  fi
}
unreachable "an unreachable SQLite database" "$WORK/absent.ini"
unreachable "an unreachable database through QODBC" "$WORK/absent-odbc.ini"

# --- /metrics: the installed plug-in, loaded only because a port is set -------
# The window on the offscreen platform, its history in the run's folder; a
# port chosen at random, tried again if it is taken.
metrics_served() { # port
  printf '[Database]\nDriver=QSQLITE\nDatabase=%s\n[Metrics]\nMetricsPort=%s\nMetricsAddress=127.0.0.1\n' \
    "$WORK/lab.db" "$1" >"$WORK/metrics.conf"
  chmod 600 "$WORK/metrics.conf"
  env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen XDG_STATE_HOME="$WORK/state" LANG=C.UTF-8 \
    "$PROGRAM" --config "$WORK/metrics.conf" >"$WORK/metrics.log" 2>&1 &
  MONITOR_PID=$!
  served=1
  for _ in $(seq 150); do
    if curl -sf "http://127.0.0.1:$1/metrics" >"$WORK/metrics.txt" 2>/dev/null; then
      grep -q -F "$PREFIX/lib/hvi-lab-monitor/libhvi-metrics.so" "/proc/$MONITOR_PID/maps" && served=0
      break
    fi
    kill -0 "$MONITOR_PID" 2>/dev/null || break
    sleep 0.1
  done
  kill -TERM "$MONITOR_PID" 2>/dev/null || true
  wait "$MONITOR_PID" 2>/dev/null || true
  MONITOR_PID=""
  return $served
}
served=""
for _ in 1 2 3; do
  port=$((20000 + $(od -An -N2 -tu2 /dev/urandom) % 40000))
  if metrics_served "$port"; then served=$port; break; fi
done
if [ -n "$served" ] && grep -q -F 'hvi_lab_monitor_on{monitor="pool"} 0' "$WORK/metrics.txt"; then
  pass "/metrics served on port $served by the installed plug-in ($PREFIX/lib/hvi-lab-monitor/libhvi-metrics.so)"
else
  cat "$WORK/metrics.log" >&2
  fail "the installed program serves no /metrics with MetricsPort set"
fi

if cat "$WORK"/*.ini.out "$WORK"/*.ini.err | grep -q -F "$SECRET"; then
  fail "the password appears in the output of --check"
else
  pass "the password appears nowhere in the output of --check"
fi

echo "check-package: $passed passed, $failed failed"
[ "$failed" = 0 ]
