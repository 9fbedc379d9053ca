#!/bin/sh
# Makes the user's connection settings file from the shipped template,
# readable by its owner only (it holds the database password). An existing
# file is left alone.
#
#   setup-config.sh [FILE]
#
# FILE defaults to $HVI_MONITOR_CONFIG, else
# ~/.config/hvi-lab-monitor/connection.ini. The template is config/connection.ini
# of the source tree when the script runs from one, else the installed
# template beside the script (/usr/share/hvi-lab-monitor). The installed
# template has no password: in a terminal the script asks for it, unechoed.
set -eu
self_dir=$(cd "$(dirname "$0")" && pwd)
template=""
for candidate in "$self_dir/../config/connection.ini" "$self_dir/connection.ini" \
                 /usr/share/hvi-lab-monitor/connection.ini; do
  if [ -f "$candidate" ]; then
    template=$candidate
    break
  fi
done
if [ -z "$template" ]; then
  echo "setup-config: no settings template (config/connection.ini or /usr/share/hvi-lab-monitor/connection.ini)" >&2
  exit 1
fi

target=${1:-${HVI_MONITOR_CONFIG:-${XDG_CONFIG_HOME:-$HOME/.config}/hvi-lab-monitor/connection.ini}}
if [ -e "$target" ]; then
  echo "Keeping existing $target"
  exit 0
fi
dir=$(dirname "$target")
if [ ! -d "$dir" ]; then
  mkdir -p "$dir"
  chmod 700 "$dir"
fi
umask 077

password=""
if grep -q '^Password=$' "$template" && [ -t 0 ]; then
  user=$(sed -n 's/^User=//p' "$template" | head -n1)
  printf 'Database password of user %s (not shown; Enter to leave it empty): ' "${user:-?}" >&2
  stty -echo
  trap 'stty echo' EXIT INT TERM
  IFS= read -r password || password=""
  stty echo
  trap - EXIT INT TERM
  printf '\n' >&2
fi

# Written beside the target and renamed, so that no half-written file is ever
# there. The password goes in quotes, with \ and " escaped, as the settings
# reader expects; it never appears on a command line.
part="$target.part.$$"
if [ -n "$password" ]; then
  HVI_SETUP_PASSWORD=$(printf '%s' "$password" | sed 's/[\\"]/\\&/g') \
    awk '/^Password=$/ { print "Password=\"" ENVIRON["HVI_SETUP_PASSWORD"] "\""; next } { print }' \
    "$template" >"$part"
else
  cp "$template" "$part"
fi
chmod 600 "$part"
mv "$part" "$target"

if grep -q '^Password=$' "$target"; then
  echo "Wrote $target (mode 600). Fill in Password= there, set Driver and Database for your server,"
else
  echo "Wrote $target (mode 600). Set Driver and Database there for your server,"
fi
echo "then test it with: hvi-lab-monitor --check${1:+ --config $target}"
