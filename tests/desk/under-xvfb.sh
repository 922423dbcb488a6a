#!/usr/bin/env bash
# Runs a command on a private Xvfb screen of the given size, which stops with it.
#   under-xvfb.sh WIDTHxHEIGHT COMMAND...
set -euo pipefail
size=$1
shift
folder=$(mktemp -d)
# A test's short-lived helpers (window lists, closes) leave the server
# without clients again and again; by default it resets then, and drops
# whoever connects in that moment. A desktop session always has clients, so
# the screen here stays up as one does.
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset 3>"$folder/display" >"$folder/log" 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -rf "$folder"' EXIT
# Generous: on a busy machine the server can take long to come up.
for ((waited = 0; waited < 600; waited++)); do
  [ -s "$folder/display" ] && break
  kill -0 "$server" 2>/dev/null || break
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
