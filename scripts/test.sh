#!/bin/sh
# Installs what is needed, builds, and runs every test.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"
cd build
# Widgets run on Qt's offscreen platform: no display is needed.
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 600
