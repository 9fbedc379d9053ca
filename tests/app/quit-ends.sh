#!/bin/sh
# The Windows build ends when it is told to quit, under Wine: the probe
# (hvi-winquit-probe.exe) sounds an alarm at every tick and quits in the
# middle of one, in the way MODE names; the process must be gone within 2 s
# of its "quitting" line, with exit code 0 and the loudspeakers' level put
# back. "logoff" runs on Qt's windows platform under a private Xvfb display
# (the messages go to a real window); "ctrl-c" in a terminal of its own, into
# which Ctrl+C is typed (tests/app/ctrlc-in-terminal.py); the others on the
# offscreen platform. "close-metrics" closes the window while the metrics
# plug-in serves /metrics (a scrape first, then a connection left idle, which
# must not hold the quit).
#
#   quit-ends.sh WINE_RUN PROBE_EXE MODE
set -eu
WINE_RUN=$1 PROBE=$2 MODE=$3
WORK=$(mktemp -d "${TMPDIR:-/tmp}/hvi-quit-ends.XXXXXX")
PROBE_PID="" XVFB_PID=""
finish() {
  for pid in $PROBE_PID $XVFB_PID ${IDLE_PID:-}; do kill "$pid" 2>/dev/null || true; done
  if [ -d "$WORK/prefix" ]; then WINEPREFIX="$WORK/prefix" /usr/lib/wine/wineserver64 -k 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap finish EXIT
HERE=$(dirname "$0")
if [ "$MODE" = ctrl-c ]; then
  python3 "$HERE/ctrlc-in-terminal.py" "$WINE_RUN" "$PROBE" ctrl-c >"$WORK/out" 2>&1 || true
  cat "$WORK/out"
  # The terminal's rendering leaves out the spaces.
  before=$(sed -n 's/^level *before *\([0-9-]*\).*/\1/p' "$WORK/out")
  after=$(sed -n 's/^level *after *\([0-9-]*\).*/\1/p' "$WORK/out")
  ms=$(sed -n 's/^ended \([0-9]*\) ms after Ctrl+C, exit code .*/\1/p' "$WORK/out")
  code=$(sed -n 's/^ended .* exit code \(-*[0-9]*\)$/\1/p' "$WORK/out")
  echo "quit-ends: ctrl-c: ended ${ms:-?} ms after Ctrl+C, exit code ${code:-?}, level $before before, $after after"
  if [ "$code" = 0 ] && [ -n "$ms" ] && [ "$ms" -le 2000 ] && [ -n "$after" ] && [ "$after" = "$before" ]; then
    echo "quit-ends: 1 passed, 0 failed"
    exit 0
  fi
  echo "quit-ends: FAIL: ctrl-c"
  exit 1
fi
set --
if [ "$MODE" = logoff ]; then
  # A Wine prefix of its own: in the build's prefix a session that an earlier
  # test started may still be running, with the desktop it made without a
  # display, and the window could then not be made on this one.
  export HVI_WINEPREFIX="$WORK/prefix"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$WORK/display" 2>"$WORK/xvfb.log" &
  XVFB_PID=$!
  for _ in $(seq 100); do [ -s "$WORK/display" ] && break; sleep 0.1; done
  export DISPLAY=:$(head -n1 "$WORK/display")
  set -- -platform windows
fi
if [ "$MODE" = close-metrics ]; then
  HVI_METRICS_PORT=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  export HVI_METRICS_PORT
fi
"$WINE_RUN" "$PROBE" "$MODE" "$@" >"$WORK/out" 2>&1 &
PROBE_PID=$!
IDLE_PID=""
if [ "$MODE" = close-metrics ]; then
  for _ in $(seq 600); do grep -q '^metrics port' "$WORK/out" && break; kill -0 "$PROBE_PID" 2>/dev/null || break; sleep 0.05; done
  port=$(tr -d '\r' <"$WORK/out" | sed -n 's/^metrics port //p')
  if [ "$port" != "$HVI_METRICS_PORT" ]; then
    tr -d '\r' <"$WORK/out"
    echo "quit-ends: FAIL: $MODE: no metrics on port $HVI_METRICS_PORT"
    exit 1
  fi
  python3 - "$port" <<'PY' || { echo "quit-ends: FAIL: $MODE: the scrape"; exit 1; }
import http.client, sys
c = http.client.HTTPConnection("127.0.0.1", int(sys.argv[1]), timeout=10)
c.request("GET", "/metrics")
r = c.getresponse()
body = r.read()
print("scrape: %d %s, %d bytes, %s" % (r.status, r.getheader("Content-Type"), len(body),
      [l for l in body.decode().splitlines() if l.startswith("hvi_lab_monitor_on")]))
sys.exit(0 if r.status == 200 and b"hvi_lab_monitor_on" in body else 1)
PY
  # A client that connects and sends nothing, still connected at the quit.
  python3 -c 'import socket, sys, time; s = socket.create_connection(("127.0.0.1", int(sys.argv[1]))); time.sleep(30)' \
    "$port" &
  IDLE_PID=$!
fi
quit_at=""
for _ in $(seq 1200); do
  if [ -z "$quit_at" ] && grep -q '^quitting' "$WORK/out"; then quit_at=$(date +%s%N); fi
  kill -0 "$PROBE_PID" 2>/dev/null || break
  if [ -n "$quit_at" ] && [ $((($(date +%s%N) - quit_at) / 1000000)) -gt 10000 ]; then break; fi
  sleep 0.05
done
ended_at=$(date +%s%N)
if kill -0 "$PROBE_PID" 2>/dev/null; then
  tr -d '\r' <"$WORK/out"
  echo "quit-ends: FAIL: $MODE: the process was still there 10 s after it quit"
  exit 1
fi
code=0
wait "$PROBE_PID" || code=$?
PROBE_PID=""
tr -d '\r' <"$WORK/out"
[ -n "$quit_at" ] || { echo "quit-ends: FAIL: $MODE: the probe never quit (exit code $code)"; exit 1; }
ms=$(((ended_at - quit_at) / 1000000))
before=$(tr -d '\r' <"$WORK/out" | sed -n 's/^level before //p')
after=$(tr -d '\r' <"$WORK/out" | sed -n 's/^level after //p')
# A session's end ends the process in its handler: the level it leaves is the
# last one it set.
[ -n "$after" ] || after=$(tr -d '\r' <"$WORK/out" | sed -n 's/^level set //p' | tail -n1)
echo "quit-ends: $MODE: ended $ms ms after it quit, exit code $code, level $before before, $after after"
if [ "$code" = 0 ] && [ "$ms" -le 2000 ] && [ -n "$after" ] && [ "$after" = "$before" ]; then
  echo "quit-ends: 1 passed, 0 failed"
else
  echo "quit-ends: FAIL: $MODE"
  exit 1
fi
