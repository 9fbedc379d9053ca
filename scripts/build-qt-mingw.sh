#!/bin/sh
# Builds Qt 6.4.2 for 64-bit Windows with MinGW-w64 from Debian's own source
# of Qt (qt6-base) and of SQLite (sqlite3), with Debian's Qt tools of the same
# version as host tools: the Qt that scripts/build-windows.sh uses when the
# prebuilt copy is missing or does not have the recorded sha256. About 1,300
# compile steps, an hour on two cores.
#
#   scripts/build-qt-mingw.sh DEST       Qt goes to DEST/qt6-mingw
#
# What it does:
#   1. installs the build's Debian packages (g++-mingw-w64-x86-64-posix,
#      ninja-build, tcl, dpkg-dev, qt6-base-dev-tools) and, with a deb-src
#      line for Debian's main archive, fetches the sources with
#      `apt-get source qt6-base sqlite3` into a work folder;
#   2. makes SQLite's amalgamation (./configure && make sqlite3.c, which needs
#      tclsh) and compiles it with MinGW into a static libsqlite3.a
#      (threadsafe, with column metadata, as Qt's SQLite driver wants); Qt's
#      Debian source has no bundled SQLite;
#   3. configures qtbase with CMake and Ninja for Windows: Core, Gui, Widgets,
#      Sql (drivers QSQLITE on that SQLite, and QODBC), Network, Concurrent,
#      Xml and Test; the platform plug-ins windows, offscreen, minimal and
#      direct2d; no OpenGL, D-Bus, OpenSSL (Schannel serves TLS), tablet
#      events or print support; Qt's bundled zlib, PCRE2, FreeType,
#      HarfBuzz, libpng, libjpeg and double-conversion;
#   4. builds and installs it into DEST/qt6-mingw, with SQLite's library in
#      extra/ and its headers in include/, and marks where it came from.
# Qt HttpServer and WebSockets are not built: the Windows monitor serves
# /metrics with the vendored cpp-httplib instead.
set -eu
[ $# -eq 1 ] || { echo "usage: $0 DEST" >&2; exit 2; }
DEST=$1
case $DEST in /*) ;; *) DEST=$(pwd)/$DEST ;; esac
QT_VERSION=6.4.2
TRIPLET=x86_64-w64-mingw32
ROOT=$(cd "$(dirname "$0")/.." && pwd)
JOBS=${HVI_JOBS:-$(nproc)}

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
if ! grep -rqs '^deb-src .*debian' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  echo "build-qt-mingw: adding a deb-src line for Debian's main archive" >&2
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  echo "deb-src http://deb.debian.org/debian $codename main" | $SUDO tee /etc/apt/sources.list.d/hvi-deb-src.list >/dev/null
  $SUDO apt-get update
fi
$SUDO apt-get install -y --no-install-recommends g++-mingw-w64-x86-64-posix ninja-build tcl dpkg-dev \
  qt6-base-dev qt6-base-dev-tools cmake

WORK=$(mktemp -d "${TMPDIR:-/tmp}/hvi-qt-mingw.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
apt-get source qt6-base sqlite3
QTSRC=$(find "$WORK" -maxdepth 1 -type d -name "qt6-base-$QT_VERSION*" | head -n1)
SQLSRC=$(find "$WORK" -maxdepth 1 -type d -name 'sqlite3-*' | head -n1)
[ -n "$QTSRC" ] || { echo "build-qt-mingw: Debian's source is not Qt $QT_VERSION" >&2; exit 1; }
[ -n "$SQLSRC" ] || { echo "build-qt-mingw: no sqlite3 source" >&2; exit 1; }

PREFIX=$DEST/qt6-mingw.partial
rm -rf "$PREFIX"
mkdir -p "$PREFIX/extra" "$PREFIX/include"

# SQLite for the QSQLITE driver.
(cd "$SQLSRC" && ./configure >/dev/null && make sqlite3.c >/dev/null)
$TRIPLET-gcc-posix -O2 -DSQLITE_THREADSAFE=1 -DSQLITE_ENABLE_COLUMN_METADATA -c "$SQLSRC/sqlite3.c" \
  -o "$WORK/sqlite3.o"
$TRIPLET-ar rcs "$PREFIX/extra/libsqlite3.a" "$WORK/sqlite3.o"
cp "$SQLSRC/sqlite3.h" "$SQLSRC/sqlite3ext.h" "$PREFIX/include/"

HOST_CMAKE=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/cmake
cmake -S "$QTSRC" -B "$WORK/build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="$HOST_CMAKE" \
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
  -DINPUT_opengl=no -DFEATURE_dbus=OFF -DFEATURE_openssl=OFF -DFEATURE_tabletevent=OFF -DFEATURE_printsupport=OFF \
  -DFEATURE_sql_odbc=ON -DFEATURE_sql_sqlite=ON -DFEATURE_system_sqlite=ON \
  -DSQLite3_INCLUDE_DIR="$PREFIX/include" -DSQLite3_LIBRARY="$PREFIX/extra/libsqlite3.a" \
  -DFEATURE_sql_psql=OFF -DFEATURE_sql_mysql=OFF -DFEATURE_sql_oci=OFF -DFEATURE_sql_ibase=OFF \
  -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_freetype=OFF \
  -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
  -DFEATURE_system_doubleconversion=OFF
cmake --build "$WORK/build" -j"$JOBS"
cmake --install "$WORK/build"

echo "built here from Debian's source (qt6-base $QT_VERSION, $(basename "$SQLSRC")) on $(date -u +%Y-%m-%d)" \
  >"$PREFIX/.hvi-origin"
rm -rf "$DEST/qt6-mingw"
mv "$PREFIX" "$DEST/qt6-mingw"
echo "build-qt-mingw: Qt $QT_VERSION for MinGW in $DEST/qt6-mingw"
