#!/bin/sh
# Builds the Windows monitor on this Debian machine: cross-compiled with
# MinGW-w64 against Qt 6.4.2 built for MinGW, then (with --package) the NSIS
# setup program and the portable zip.
#
#   scripts/build-windows.sh [--package] [--tests-only]
#
# Qt for MinGW, first found wins:
#   1. $HVI_QT_MINGW: a folder holding a Qt for MinGW (bin/, lib/, plugins/);
#   2. the cache, $HVI_CACHE_DIR (default ~/.cache/hvi-lab-monitor), holding
#      one unpacked or built earlier;
#   3. the prebuilt archive $HVI_QT_MINGW_ARCHIVE (default
#      ../shared/toolchains/qt-6.4.2-mingw-w64-x86_64.tar.xz beside the
#      repository), unpacked into the cache only when its sha256 is the one
#      recorded in scripts/qt-mingw.sha256;
#   4. otherwise Qt is built from Debian's source by scripts/build-qt-mingw.sh
#      into the cache (about an hour on two cores).
# It says which one it used. The build goes to $HVI_WINDOWS_BUILD_DIR, or
# build-windows/ in the repository.
set -eu
cd "$(dirname "$0")/.."
ROOT=$(pwd)
PACKAGE=no
for arg in "$@"; do
  case $arg in
    --package) PACKAGE=yes ;;
    *) echo "usage: $0 [--package]" >&2; exit 2 ;;
  esac
done

QT_VERSION=6.4.2
NAME=qt-$QT_VERSION-mingw-w64-x86_64
CACHE=${HVI_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/hvi-lab-monitor}
ARCHIVE=${HVI_QT_MINGW_ARCHIVE:-$ROOT/../shared/toolchains/$NAME.tar.xz}
EXPECTED=$(cut -d' ' -f1 "$ROOT/scripts/qt-mingw.sha256")
BUILD=${HVI_WINDOWS_BUILD_DIR:-build-windows}
case $BUILD in /*) ;; *) BUILD=$ROOT/$BUILD ;; esac

if [ -n "${HVI_QT_MINGW:-}" ]; then
  QT=$HVI_QT_MINGW
  echo "build-windows: Qt for MinGW: $QT (from HVI_QT_MINGW)"
elif [ -f "$CACHE/$NAME/qt6-mingw/.hvi-origin" ]; then
  QT=$CACHE/$NAME/qt6-mingw
  echo "build-windows: Qt for MinGW: $QT ($(cat "$QT/.hvi-origin"), cached)"
elif [ -f "$ARCHIVE" ] && [ "$(sha256sum "$ARCHIVE" | cut -d' ' -f1)" = "$EXPECTED" ]; then
  QT=$CACHE/$NAME/qt6-mingw
  rm -rf "$CACHE/$NAME.partial"
  mkdir -p "$CACHE/$NAME.partial"
  tar -xJf "$ARCHIVE" -C "$CACHE/$NAME.partial"
  echo "the prebuilt copy $(basename "$ARCHIVE"), sha256 $EXPECTED" >"$CACHE/$NAME.partial/qt6-mingw/.hvi-origin"
  rm -rf "${CACHE:?}/$NAME"
  mv "$CACHE/$NAME.partial" "$CACHE/$NAME"
  echo "build-windows: Qt for MinGW: $QT (the prebuilt copy $ARCHIVE, sha256 $EXPECTED checked)"
else
  if [ -f "$ARCHIVE" ]; then
    echo "build-windows: $ARCHIVE does not have the recorded sha256 $EXPECTED; not used" >&2
  else
    echo "build-windows: no prebuilt Qt for MinGW at $ARCHIVE" >&2
  fi
  echo "build-windows: building Qt $QT_VERSION for MinGW from Debian's source (about an hour)" >&2
  "$ROOT/scripts/build-qt-mingw.sh" "$CACHE/$NAME"
  QT=$CACHE/$NAME/qt6-mingw
  echo "build-windows: Qt for MinGW: $QT (built here from Debian's source)"
fi

LAUNCHER=""
if command -v ccache >/dev/null; then
  LAUNCHER="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache"
fi
# Qt for MinGW has no Qt HttpServer: the Windows metrics plug-in serves
# /metrics with the vendored cpp-httplib (third_party/).
# shellcheck disable=SC2086
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" -DHVI_QT_MINGW="$QT" \
  -DHVI_WITH_METRICS=ON $LAUNCHER
cmake --build "$BUILD" -j"$(nproc)"
if [ "$PACKAGE" = yes ]; then
  (cd "$BUILD" && rm -f hvi-lab-monitor-*-win64.exe hvi-lab-monitor-*-win64.zip && cpack -G NSIS && cpack -G ZIP)
  ls -l "$BUILD"/hvi-lab-monitor-*-win64.exe "$BUILD"/hvi-lab-monitor-*-win64.zip
fi
