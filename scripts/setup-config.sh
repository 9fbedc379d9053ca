#!/bin/sh
# Puts the shipped connection settings into the user's configuration folder,
# readable by the owner only (the file holds the database password). An
# existing file is left alone.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
dir="${XDG_CONFIG_HOME:-$HOME/.config}/hvi-lab-monitor"
target="$dir/connection.ini"
if [ -e "$target" ]; then
    echo "Keeping existing $target"
    exit 0
fi
mkdir -p "$dir"
chmod 700 "$dir"
umask 077
cp "$here/config/connection.ini" "$target"
chmod 600 "$target"
echo "Wrote $target (mode 600); edit Driver/Database there for your Oracle server."
