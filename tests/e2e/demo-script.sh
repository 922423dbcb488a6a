#!/usr/bin/env bash
# The README's demonstration without a display: scripts/demo.sh starts the
# demo fleet, Xvfb and the program, prints the entries of the program's
# status logs and the fleet's lines in the order of their times, a real
# download ending on the last day asked for, its report and its export copy;
# Ctrl-C ends the program as closing its window does, before the X server
# and the fleet, all within LIMIT seconds (the rest within 3 s of the
# program), and leaves no process of its own and no pcscd file behind.
# Where the program is quiet by design, a line says why beforehand.
#   demo-script.sh BUILD [LIMIT]    (LIMIT: 4 by default)
set -euo pipefail
build=$1
limit=${2:-4}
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
# After the first download, which the wait below allows two minutes.
export ZOLVEX_DEMO_EXPORT_AFTER=130
first_day=$(date +%Y%m%d)
# A session of its own, so every process it starts can be found; Ctrl-C is
# taken as from a terminal (a background job would ignore it).
setsid env --default-signal=INT "$top/scripts/demo.sh" "$build" >"$work/out" 2>&1 &
demo=$!
session=$demo

refused="program: vehicles: [0-9/:-]*, id=[0-9]* Status update: AUTHENTICATION FAILED"
started=$SECONDS
while ((SECONDS - started < 120)); do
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
grep -q "^demo fleet: [0-9/:-]* fleet server on 127.0.0.1:" "$work/out" || fail "the fleet's start was not shown"
private=
grep -q "^demo fleet: .*(private pcscd)$" "$work/out" && private=1
# The 15 s before the first automatic pass and the first authentication's
# wait for the tachograph are told, each once, before they begin.
line_of() { grep -n -m 1 -e "$1" "$work/out" | cut -d: -f1; }
pass_told=$(line_of "^The program is starting: its first automatic download pass comes 15 s after its window is up, at about [0-9:]*; until then no download is queued\.$")
first_queued=$(line_of "Status update: QUEUED$")
[ -n "$pass_told" ] && [ -n "$first_queued" ] && ((pass_told < first_queued)) ||
  fail "the wait for the first automatic pass was not told before the first download was queued"
wait_told=$(line_of "^  a vehicle's first authentication may wait up to 10 s for its tachograph")
first_authenticating=$(line_of "^program: vehicles: .* Status update: AUTHENTICATING$")
[ -n "$wait_told" ] && [ -n "$first_authenticating" ] && ((wait_told == first_authenticating + 1)) ||
  fail "the wait for the tachograph was not told at the first authentication"
[ "$(grep -c "for its tachograph" "$work/out")" = 1 ] || fail "the wait for the tachograph was told more than once"
written=$(sed -n 's/^download file written: //p' "$work/out" | head -n 1)
report=$(sed -n 's/^  its report: //p' "$work/out" | head -n 1)
[ -s "$written" ] || fail "the download file $written is missing"
case "$written" in
  "$work/demo/data/ZolvexTacho/Downloads/demo/"*) ;;
  *) fail "the download went outside the demonstration's data folder: $written" ;;
esac
grep -q "<html" "$report" || fail "the report $report is not a page"

# The auto-export copies what was downloaded, and the terminal says where.
while ((SECONDS - started < 200)); do
  grep -q "^export copy written: " "$work/out" && break
  kill -0 "$demo" 2>/dev/null || fail "demo.sh ended early"
  sleep 1
done
exported=$(sed -n 's/^export copy written: //p' "$work/out" | head -n 1)
[ -n "$exported" ] || fail "no export copy was shown"
case "$exported" in
  "$work/demo/export/"*.ddd) ;;
  *) fail "the export copy went elsewhere: $exported" ;;
esac
cmp -s "$exported" "$(find "$work/demo/data" -name "$(basename "$exported" | sed 's/^\(ST[VDC]\)_[0-9]*_/\1_/')" | head -n 1)" ||
  fail "the export copy $exported is no copy of its download"
last_day=$(date +%Y%m%d)

# Fresh files: a vehicle's ends on the day before the run, the last day the
# program asks a unit for (today's data is not complete yet); a driver
# card's, stamped when it was read, on the day of the run.
yesterday() { date -d "${1:0:4}-${1:4:2}-${1:6:2} -1 day" +%Y%m%d; }
vehicles=0
for file in "$work/demo/data/ZolvexTacho/Downloads/demo"/*/*/*.ddd; do
  end=$(basename "$file" .ddd)
  end=${end##*_}
  case "$file" in
    */Vehicles/*)
      vehicles=$((vehicles + 1))
      [ "${end:0:8}" = "$(yesterday "$first_day")" ] || [ "${end:0:8}" = "$(yesterday "$last_day")" ] ||
        fail "the vehicle file $file does not end on the day before the run" ;;
    *)
      [ "${end:0:8}" = "$first_day" ] || [ "${end:0:8}" = "$last_day" ] ||
        fail "the driver file $file does not end on the day of the run" ;;
  esac
done
((vehicles > 0)) || fail "no vehicle file was downloaded"

# The program's entries and the fleet's lines, in the order of their times;
# the refusing unit says once that an attempt starts and once that it refused.
stamps=$(sed -n 's/^\(program: vehicles: \|program: drivers: \|demo fleet: \)\([0-9/]*-[0-9:]*\).*/\2/p' "$work/out")
[ "$(printf '%s\n' "$stamps" | wc -l)" -gt 20 ] || fail "too few stamped lines"
printf '%s\n' "$stamps" | sort -c 2>/dev/null || fail "the lines are not in the order of their times"
grep -q "^demo fleet: [0-9/:-]*, id=[0-9]* unit [^ ]*: sent activities of [0-9]* days in " "$work/out" ||
  fail "the fleet did not tell the activities it sent"
grep -q "^demo fleet: [0-9/:-]*, id=[0-9]* unit [^ ]*: refused the company card$" "$work/out" ||
  fail "the fleet did not tell the refusal"
doubled=$(sed -n 's/^demo fleet: [0-9/:-]*, id=[0-9]* unit [^ ]*: \(company-card authentication started (this unit refuses the card)\|refused the company card\)$/\1/p' "$work/out" |
  uniq -d)
[ -z "$doubled" ] || fail "the refusing unit told one event twice: $doubled"

# Ctrl-C: the terminal signals its foreground process group.
now_ms() { echo $((${EPOCHREALTIME//[!0-9]/} / 1000)); }
signalled=$(now_ms)
program_end=
kill -INT -- "-$session"
for ((waited = 0; waited < 600; waited++)); do
  [ -n "$program_end" ] || ! grep -q "^The program ended" "$work/out" || program_end=$(now_ms)
  kill -0 "$demo" 2>/dev/null || break
  sleep 0.1
done
ended=$(now_ms)
[ -n "$program_end" ] || program_end=$ended
if kill -0 "$demo" 2>/dev/null; then
  ps -o pid,ppid,pgid,stat,wchan:24,etime,args -s "$session" || true
  ps -o pid,ppid,pgid,stat,wchan:24,etime,args -p "$(IFS=,; echo "${children[*]}")" || true
  fail "demo.sh did not end within 60 s of Ctrl-C"
fi
((ended - signalled <= limit * 1000)) || fail "the demonstration took $((ended - signalled)) ms to end after Ctrl-C"
((ended - program_end <= 3000)) || fail "the rest of the demonstration took $((ended - program_end)) ms after the program"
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
if [ -n "$private" ] && [ -n "$(ls -A /run/pcscd 2>/dev/null)" ]; then
  ls -la /run/pcscd
  fail "the demonstration's pcscd left files in /run/pcscd"
fi
grep -q "^The program ended (exit status 0)\.$" "$work/out" || fail "the program did not end as after a close"
late=$(grep -m 1 "did not end within" "$work/out" || true)
[ -z "$late" ] || fail "a part of the demonstration did not end on Ctrl-C in time: $late"
grep -q "X11 connection broke" "$work/out" "$work/demo/desk.log" && fail "the X server stopped before the program"
grep -q "Stopping the demonstration" "$work/out" || grep -q "^demo fleet: [0-9/:-]* stopped$" "$work/demo/fleet.log" ||
  fail "the demonstration did not stop its fleet"
# The program's own output has lines of text only (the leak checker's
# summary of its suppressions, after the program's end, is not its output).
[ -s "$work/demo/desk.log" ] || fail "the program wrote no output"
empty=$(awk '/^Suppressions used:$/ { exit } { print }' "$work/demo/desk.log" | grep -c '^$' || true)
[ "$empty" = 0 ] || fail "the program's output has $empty empty lines"
echo "demo script: status log entries and fleet lines in time order, a fresh download, its report and export, and a clean stop on Ctrl-C seen"
