#!/usr/bin/env bash
# The README's demonstration without a display: scripts/demo.sh starts the
# demo fleet, Xvfb and the program, prints the entries of the program's
# status logs and a real download with its report; Ctrl-C ends the program
# as closing its window does, before the X server and the fleet, and leaves
# no process of its own behind.
#   demo-script.sh BUILD
set -euo pipefail
build=$1
top=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
session=
children=()
finish() {
  if [ -n "$session" ]; then
    pkill -KILL -s "$session" 2>/dev/null || true
  fi
  # The X server and the fleet run in sessions of their own.
  for pid in "${children[@]}"; do
    kill -KILL "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap finish EXIT
fail() {
  echo "FAILED: $*"
  echo "--- demo output"
  cat "$work/out" || true
  for log in "$work/demo"/*.log; do
    echo "--- $log"
    tail -n 40 "$log" || true
  done
  exit 1
}

unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
export ZOLVEX_DEMO_FOLDER="$work/demo"
# A session of its own, so every process it starts can be found; Ctrl-C is
# taken as from a terminal (a background job would ignore it).
setsid env --default-signal=INT "$top/scripts/demo.sh" "$build" >"$work/out" 2>&1 &
demo=$!
session=$demo

refused="program: vehicles: [0-9/:-]*, id=[0-9]* Status update: AUTHENTICATION FAILED"
for ((waited = 0; waited < 120; waited++)); do
  children=($(ps -o pid= --ppid "$demo" 2>/dev/null || true))
  grep -q "its report:" "$work/out" && grep -q "$refused" "$work/out" && break
  kill -0 "$demo" 2>/dev/null || fail "demo.sh ended early"
  sleep 1
done
grep -q "its report:" "$work/out" || fail "no download within two minutes"
grep -q "$refused" "$work/out" || fail "the refusing unit's failed authentication was not printed"
grep -q "program: vehicles: [0-9/:-]*, id=[0-9]* Status update: DOWNLOAD COMPLETED" "$work/out" ||
  fail "no completed download of the program's status log was printed"
grep -q "STARTING AUTHENTICATION ALL OVER AGAIN" "$work/out" && fail "debug output of the program was printed"
grep -q "under Xvfb" "$work/out" || fail "the program did not run under Xvfb"
grep -q "demo fleet: fleet server on 127.0.0.1:" "$work/out" || fail "the fleet's start was not shown"
written=$(sed -n 's/^download file written: //p' "$work/out" | head -n 1)
report=$(sed -n 's/^  its report: //p' "$work/out" | head -n 1)
[ -s "$written" ] || fail "the download file $written is missing"
case "$written" in
  "$work/demo/data/ZolvexTacho/Downloads/demo/"*) ;;
  *) fail "the download went outside the demonstration's data folder: $written" ;;
esac
grep -q "<html" "$report" || fail "the report $report is not a page"

# Ctrl-C: the terminal signals its foreground process group.
kill -INT -- "-$session"
status=0
wait "$demo" || status=$?
left() {
  pgrep -s "$session" >/dev/null && return 0
  for pid in "${children[@]}"; do
    kill -0 "$pid" 2>/dev/null && return 0
  done
  return 1
}
for ((waited = 0; waited < 30; waited++)); do
  left || break
  sleep 0.5
done
if left; then
  ps -o pid,args -s "$session" || true
  ps -o pid,args -p "$(IFS=,; echo "${children[*]}")" || true
  fail "processes of the demonstration are still running"
fi
session=
children=()
grep -q "^The program ended (exit status 0)\.$" "$work/out" || fail "the program did not end as after a close"
grep -q "did not end within" "$work/out" && fail "the program did not end on Ctrl-C in time"
grep -q "X11 connection broke" "$work/out" "$work/demo/desk.log" && fail "the X server stopped before the program"
grep -q "stopping the demonstration" "$work/out" || grep -q "demo fleet: stopped" "$work/demo/fleet.log" ||
  fail "the demonstration did not stop its fleet"
echo "demo script: status log entries, download, report and a clean stop on Ctrl-C seen"
