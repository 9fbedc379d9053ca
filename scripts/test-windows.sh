#!/bin/sh
# Builds the Windows monitor (scripts/build-windows.sh) and runs its tests
# under Wine, as CI does after the Linux tests:
#   - a PulseAudio server with a null sink is Wine's sound device (the winmm
#     mixer and PlaySoundA tests need it);
#   - the tests of the pool and sampling monitors start a private PostgreSQL
#     server beside Wine, in a folder of this run's own, and reach it through
#     Wine's ODBC (unixODBC with Debian's psqlODBC driver);
#   - widgets run on Qt's offscreen platform (set in the build's Wine prefix,
#     since Wine does not pass QT_* variables on).
# The build goes to $HVI_WINDOWS_BUILD_DIR, or build-windows/.
set -eu
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD=${HVI_WINDOWS_BUILD_DIR:-build-windows}
case $BUILD in /*) ;; *) BUILD=$ROOT/$BUILD ;; esac
export HVI_WINDOWS_BUILD_DIR=$BUILD

./scripts/build-windows.sh

PGROOT=$(mktemp -d "${TMPDIR:-/tmp}/hvi-wine-tests.XXXXXX")
# The postgres user must reach the server's folder.
chmod 755 "$PGROOT"
finish() {
  # A server that a crashed test left behind is stopped by its own folder.
  for dir in "$PGROOT"/hvi-pgwine-*; do
    [ -d "$dir/pg" ] && "$ROOT/tests/support/pgserver-host.sh" destroy "$dir" || true
  done
  rm -rf "$PGROOT"
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
export HVI_PGWINE_ROOT=$PGROOT
export HVI_TEST_SOUND_SERVER=1

cd "$BUILD"
"$ROOT/scripts/with-null-sink.sh" ctest --output-on-failure --timeout 600
