#!/bin/sh
# Installs every Debian package that building, running, testing and packaging
# the monitor need, the Windows build's too (MinGW-w64, Wine to run its tests,
# NSIS for its setup program). Used by both README commands and by CI, so the list lives
# only here.
#
#   scripts/install-deps.sh              apt-get update, then install them all
#   scripts/install-deps.sh --if-missing install only when one of them is missing
set -eu
PACKAGES="
  build-essential cmake pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-base-private-dev libqt6sql6-sqlite libqt6sql6-odbc libqt6opengl6-dev
  qt6-tools-dev qt6-l10n-tools qt6-translations-l10n
  libgl-dev libvulkan-dev
  libasound2-dev libsndfile1-dev libpulse-dev libasound2-plugins alsa-utils
  pulseaudio pulseaudio-utils
  sound-theme-freedesktop sox
  fonts-wqy-zenhei fontconfig
  sqlite3 unixodbc libsqliteodbc
  postgresql-15 libqt6sql6-psql odbc-postgresql
  xvfb xauth imagemagick xdotool time curl faketime
  dpkg-dev desktop-file-utils appstream
  qt6-httpserver-dev qt6-websockets-dev prometheus
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 ninja-build wine64 nsis zip unzip
  python3 locales poppler-utils dbus-daemon
"

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi

# The Windows tests run the desk under a Chinese and an English system
# language: Wine takes the code page from the locale's name and converts
# file names and arguments with the host's own locale, which must exist.
ensure_locales() {
  for name in zh_CN en_US; do
    locale -a 2>/dev/null | grep -qix "$name.utf8" || $SUDO localedef -i "$name" -c -f UTF-8 "$name.UTF-8"
  done
}

if [ "${1:-}" = "--if-missing" ]; then
  missing=""
  for p in $PACKAGES; do
    dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' || missing="$missing $p"
  done
  if [ -z "$missing" ]; then
    ensure_locales
    exit 0
  fi
  echo "install-deps: missing:$missing"
fi

export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
# shellcheck disable=SC2086
$SUDO apt-get install -y --no-install-recommends $PACKAGES
ensure_locales
