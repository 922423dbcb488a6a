#!/usr/bin/env bash
# SIGINT (Ctrl-C), SIGTERM (kill) and SIGHUP (a logout) end the program as
# closing its window does: while downloads from the demonstration fleet are
# in flight, and while the first start's settings dialog is up. It ends
# within the limit with exit status 0 and leaves no crash report.
#   stop-signals.sh BUILD [SECONDS]    (SECONDS: the limit, 10 by default)
set -euo pipefail
build=$(cd "$1" && pwd)
limit=${2:-10}
bin="$build/bin"
work=$(mktemp -d)
fleet=
finish() {
  [ -z "$fleet" ] || kill "$fleet" 2>/dev/null || true
  [ -z "$fleet" ] || wait "$fleet" 2>/dev/null || true
  rm -rf "$work"
}
trap finish EXIT
fail() {
  echo "FAILED: $*"
  for file in "$work"/*.log; do
    echo "--- $file"
    tail -n 30 "$file"
  done
  exit 1
}
export QT_QPA_PLATFORM=offscreen

# Starts the program (taking Ctrl-C as from a terminal), waits until the
# pattern is in its status logs (or a while when it is empty), signals it
# and checks how it ended.
stop_with() {
  local name=$1 signal=$2 pattern=$3 desk status=0 waited
  : >"$work/$name.status.log"
  ZOLVEX_STATUS_LOG_COPY="$work/$name.status.log" env --default-signal=INT "$bin/ZolvexDesk" >"$work/$name.log" 2>&1 &
  desk=$!
  if [ -n "$pattern" ]; then
    for ((waited = 0; waited < 120; waited++)); do
      grep -q "$pattern" "$work/$name.status.log" && break
      kill -0 "$desk" 2>/dev/null || fail "$name: the program ended early"
      sleep 0.5
    done
    grep -q "$pattern" "$work/$name.status.log" || fail "$name: no \"$pattern\" in the status logs"
  else
    sleep 3
  fi
  kill "-$signal" "$desk"
  for ((waited = 0; waited < limit * 10; waited++)); do
    kill -0 "$desk" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$desk" 2>/dev/null; then
    kill -KILL "$desk"
    fail "$name: the program did not end within $limit s of SIG$signal"
  fi
  wait "$desk" || status=$?
  ((status == 0)) || fail "$name: exit status $status after SIG$signal"
  if [ -n "$(ls -A "$XDG_DATA_HOME/ZolvexTacho/CrashReports" 2>/dev/null)" ]; then
    fail "$name: a crash report was written"
  fi
}

# First start: the settings dialog is up in the window's construction.
export XDG_DATA_HOME="$work/first"
stop_with first-start TERM ""

# Signed in to the demonstration fleet, a download running.
export XDG_DATA_HOME="$work/data"
"$bin/zolvex-demo-fleet" --prepare-user --ready-file "$work/fleet.ready" >"$work/fleet.log" 2>&1 &
fleet=$!
for ((waited = 0; waited < 300; waited++)); do
  [ -f "$work/fleet.ready" ] && break
  kill -0 "$fleet" 2>/dev/null || fail "the demonstration fleet did not start"
  sleep 0.1
done
[ -f "$work/fleet.ready" ] || fail "the demonstration fleet did not get ready"
for signal in INT TERM HUP; do
  stop_with "download-$signal" "$signal" "Status update: AUTHENTICATING"
done
echo "stop signals: SIGINT, SIGTERM and SIGHUP end the program as a close does"
