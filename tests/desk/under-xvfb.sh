#!/usr/bin/env bash
# Runs a command on a private Xvfb screen of the given size, which stops with it.
#   under-xvfb.sh WIDTHxHEIGHT COMMAND...
set -euo pipefail
size=$1
shift
folder=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$folder/display" >"$folder/log" 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -rf "$folder"' EXIT
for ((waited = 0; waited < 100; waited++)); do
  [ -s "$folder/display" ] && break
  sleep 0.1
done
if [ ! -s "$folder/display" ]; then
  echo "Xvfb did not start:" >&2
  cat "$folder/log" >&2
  exit 1
fi
export DISPLAY=":$(head -n 1 "$folder/display")"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
"$@"
