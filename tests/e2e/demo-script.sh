#!/usr/bin/env bash
# The README's demonstration without a display: scripts/demo.sh starts the
# demo fleet, Xvfb and the program, shows a real download with its report,
# and once stopped leaves no process of its own behind.
#   demo-script.sh BUILD
set -euo pipefail
build=$1
top=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
session=
finish() {
  if [ -n "$session" ]; then
    pkill -KILL -s "$session" 2>/dev/null || true
  fi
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
# A session of its own, so every process it starts can be found.
setsid "$top/scripts/demo.sh" "$build" >"$work/out" 2>&1 &
demo=$!
session=$demo

for ((waited = 0; waited < 120; waited++)); do
  grep -q "its report:" "$work/out" && break
  kill -0 "$demo" 2>/dev/null || fail "demo.sh ended early"
  sleep 1
done
grep -q "its report:" "$work/out" || fail "no download within two minutes"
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

kill -TERM "$demo"
status=0
wait "$demo" || status=$?
for ((waited = 0; waited < 30; waited++)); do
  pgrep -s "$session" >/dev/null || break
  sleep 0.5
done
if pgrep -s "$session" >/dev/null; then
  ps -o pid,args -s "$session" || true
  fail "processes of the demonstration are still running"
fi
session=
grep -q "stopping the demonstration" "$work/out" || grep -q "demo fleet: stopped" "$work/demo/fleet.log" ||
  fail "the demonstration did not stop its fleet"
echo "demo script: download, report and clean stop seen"
