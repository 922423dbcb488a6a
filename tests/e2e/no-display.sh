#!/usr/bin/env bash
# Without a display the program says so in one line on standard error and
# exits with a non-zero status: no crash report, no restart. From the start
# script the line also tells how to run the demonstration instead.
#   no-display.sh BUILD
set -euo pipefail
build=$(cd "$1" && pwd)
top=$(cd "$(dirname "$0")/../.." && pwd)
program="$build/bin/ZolvexDesk"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAILED: $*"
  for file in "$work"/*.out "$work"/*.err; do
    echo "--- $file"
    cat "$file"
  done
  exit 1
}
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM

# One line that names the display, and nothing else, also a while later
# (a restarted copy would write after the first has ended).
expect_one_line() {
  local name=$1 pattern=$2 status=$3
  ((status != 0)) || fail "$name: exit status 0"
  sleep 2
  [ "$(wc -l <"$work/$name.err")" -eq 1 ] || fail "$name: not one line on standard error"
  grep -q -- "$pattern" "$work/$name.err" || fail "$name: the line does not say $pattern"
  if [ -d "$work/data/ZolvexTacho/CrashReports" ] && [ -n "$(ls -A "$work/data/ZolvexTacho/CrashReports")" ]; then
    fail "$name: a crash report was written"
  fi
}

export XDG_DATA_HOME="$work/data"
status=0
"$program" >"$work/unset.out" 2>"$work/unset.err" || status=$?
expect_one_line unset "DISPLAY is not set" "$status"
[ ! -s "$work/unset.out" ] || fail "unset: output on standard output"

status=0
DISPLAY=:77 "$program" >"$work/absent.out" 2>"$work/absent.err" || status=$?
expect_one_line absent "display :77" "$status"

# The start script builds into build/normal; only there is it this build's.
if [ "$build" -ef "$top/build/normal" ]; then
  status=0
  ZOLVEX_DEMO=0 "$top/scripts/start.sh" >"$work/start.out" 2>"$work/start.err" || status=$?
  expect_one_line start "ZOLVEX_DEMO=1 .*scripts/start.sh" "$status"
  grep -q "DISPLAY is not set" "$work/start.err" || fail "start: the line does not name the display"
fi
echo "no display: one line, no crash report, no restart"
