#!/usr/bin/env bash
# Sets up the machine, builds, and starts the desktop program.
#
# With no fleet server configured (no signed-in user in the data folder) it
# starts the demonstration instead (scripts/demo.sh).
# ZOLVEX_DEMO=1 always starts the demonstration, ZOLVEX_DEMO=0 never does.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
# Only what the start runs: the program (with the library), the report
# renderer and the demonstration fleet, and the packages they need; the test
# command installs and builds the rest.
"$top/scripts/setup.sh" run
"$top/scripts/build.sh" --start normal ZolvexDesk ddd2html zolvex-demo-fleet
bin="$top/build/normal/bin"
program="$bin/ZolvexDesk"
if [ ! -x "$program" ]; then
  echo "The desktop program is not built yet; the library stands in $top/build/normal/lib and the report renderer in $bin/ddd2html."
  exit 1
fi

# A user signed in before has a last-user file and a store in the data folder.
configured() {
  local folder="${XDG_DATA_HOME:-${HOME:-/nonexistent}/.local/share}/ZolvexTacho"
  local user
  [ -s "$folder/lastuser.txt" ] || return 1
  user=$(head -n 1 "$folder/lastuser.txt")
  [ -n "$user" ] && [ -f "$folder/Database/TachoDB_$user" ]
}

# The program needs a display; the demonstration brings its own.
run_program() {
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "No display to show the program on (DISPLAY is not set); for the demonstration under Xvfb instead, run: ZOLVEX_DEMO=1 $0" >&2
    exit 1
  fi
  exec "$program" "$@"
}

case "${ZOLVEX_DEMO:-auto}" in
  0) run_program "$@" ;;
  1) ;;
  *) if configured; then run_program "$@"; fi ;;
esac
exec "$top/scripts/demo.sh" "$top/build/normal" "$@"
