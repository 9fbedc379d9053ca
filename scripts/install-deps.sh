#!/bin/sh
# Installs every Debian package that building, running and testing the monitor need.
# Used by both README commands and by CI, so the list lives only here.
set -eu
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends \
  build-essential cmake pkg-config \
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libqt6sql6-odbc libqt6opengl6-dev \
  libgl-dev libvulkan-dev \
  libasound2-dev libsndfile1-dev libasound2-plugins alsa-utils \
  pulseaudio pulseaudio-utils \
  sound-theme-freedesktop sox \
  fonts-wqy-zenhei fontconfig \
  sqlite3 unixodbc libsqliteodbc \
  xvfb xauth imagemagick xdotool
