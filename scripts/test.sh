#!/bin/sh
# Builds and runs every test. Installs the Debian packages first when one is
# missing (--install: always, with apt-get update). The build goes to
# $HVI_BUILD_DIR, or build/ in the repository.
set -eu
cd "$(dirname "$0")/.."
if [ "${1:-}" = "--install" ]; then
  ./scripts/install-deps.sh
else
  ./scripts/install-deps.sh --if-missing
fi
BUILD=${HVI_BUILD_DIR:-build}
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD" -j"$(nproc)"
cd "$BUILD"
# Widgets run on Qt's offscreen platform: no display is needed.
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 600
