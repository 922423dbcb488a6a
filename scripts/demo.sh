#!/usr/bin/env bash
# The demonstration: a simulated fleet server on 127.0.0.1 with a small
# fleet, the virtual company card in a vpcd reader, and the desktop program
# signed in to that server as a demonstration user whose data folder lies in
# BUILD/demo (a real user's settings and store are never touched). Without a
# display the program runs under Xvfb. Each entry of the program's status
# logs, the fleet's side, the files written and their rendered reports are
# printed here. Everything started here stops when the program ends; Ctrl-C
# ends the program first, as closing its window does.
#   demo.sh BUILD [program arguments]    (BUILD: a build folder, e.g. build/normal)
set -euo pipefail
if [ $# -lt 1 ] || [ ! -d "$1/bin" ]; then
  echo "usage: $0 BUILD [program arguments]" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
shift
bin="$build/bin"
program="$bin/ZolvexDesk"
for needed in "$program" "$bin/zolvex-demo-fleet" "$bin/ddd2html"; do
  if [ ! -x "$needed" ]; then
    echo "$needed is not built" >&2
    exit 1
  fi
done

# The demonstration's own folder, made afresh each time (ZOLVEX_DEMO_FOLDER
# may name another one, which must be empty or an earlier demonstration's).
demo="${ZOLVEX_DEMO_FOLDER:-$build/demo}"
if [ -d "$demo" ] && [ -n "$(ls -A "$demo")" ] && [ ! -f "$demo/fleet.log" ]; then
  echo "$demo is not a demonstration folder; not removing it" >&2
  exit 1
fi
rm -rf "$demo"
mkdir -p "$demo/data" "$demo/reports"
chmod 700 "$demo" "$demo/data"
export XDG_DATA_HOME="$demo/data"
downloads="$XDG_DATA_HOME/ZolvexTacho/Downloads"

pids=()
desk=
# The program first, as closing its window ends it (it stops on SIGTERM
# within seconds), then what it used: the X server and the simulators.
stop_program() {
  local status=0 waited
  [ -n "$desk" ] || return 0
  if kill -0 "$desk" 2>/dev/null; then
    kill -TERM "$desk" 2>/dev/null || true
    for ((waited = 0; waited < 100; waited++)); do
      kill -0 "$desk" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$desk" 2>/dev/null; then
      echo "The program did not end within 10 s; killing it."
      kill -KILL "$desk" 2>/dev/null || true
    fi
  fi
  wait "$desk" 2>/dev/null || status=$?
  desk=
  echo "The program ended (exit status $status)."
}
cleanup() {
  local pid
  trap - EXIT INT TERM HUP
  echo "Stopping the demonstration."
  stop_program
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    pid=${pids[i]}
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

# The fleet and the X server run in sessions of their own: Ctrl-C, or the
# terminal's hang-up, reaches this script and the program alone, and they
# stay up until the program has ended.
echo "Starting the demonstration fleet (its data folder: $XDG_DATA_HOME)"
setsid "$bin/zolvex-demo-fleet" --prepare-user --ready-file "$demo/fleet.ready" >"$demo/fleet.log" 2>&1 &
fleet=$!
pids+=("$fleet")
for ((waited = 0; waited < 300; waited++)); do
  [ -f "$demo/fleet.ready" ] && break
  if ! kill -0 "$fleet" 2>/dev/null; then
    echo "The demonstration fleet did not start:"
    cat "$demo/fleet.log"
    exit 1
  fi
  sleep 0.1
done
if [ ! -f "$demo/fleet.ready" ]; then
  echo "The demonstration fleet did not get ready in time:"
  cat "$demo/fleet.log"
  exit 1
fi
head -n 1 "$demo/fleet.log"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec 3>"$demo/xvfb.display"
  setsid Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$demo/xvfb.log" 2>&1 &
  pids+=("$!")
  exec 3>&-
  for ((waited = 0; waited < 100; waited++)); do
    [ -s "$demo/xvfb.display" ] && break
    sleep 0.1
  done
  if [ ! -s "$demo/xvfb.display" ]; then
    echo "Xvfb did not start:"
    cat "$demo/xvfb.log"
    exit 1
  fi
  export DISPLAY=":$(head -n 1 "$demo/xvfb.display")"
  echo "No display: the program runs under Xvfb on $DISPLAY; end it with Ctrl-C."
fi

# Each entry of the program's two status logs, as it is shown in the window.
: >"$demo/status.log"
ZOLVEX_STATUS_LOG_COPY="$demo/status.log" "$program" "$@" >"$demo/desk.log" 2>&1 &
desk=$!

tail -n +1 -F --pid="$desk" "$demo/status.log" 2>/dev/null | sed -u 's/^/program: /' &
pids+=("$!")
tail -n +2 -F --pid="$desk" "$demo/fleet.log" 2>/dev/null &
pids+=("$!")

# Every finished download file, rendered to a report.
(
  shopt -s globstar nullglob
  declare -A seen=()
  while sleep 1; do
    for file in "$downloads"/**/*.ddd; do
      [ -n "${seen[$file]:-}" ] && continue
      seen[$file]=1
      report="$demo/reports/$(basename "${file%.ddd}").html"
      echo "download file written: $file"
      if "$bin/ddd2html" "$file" "$report" >/dev/null 2>&1; then
        echo "  its report: $report"
      else
        echo "  the decoder could not render it"
      fi
    done
  done
) &
pids+=("$!")

status=0
wait "$desk" || status=$?
desk=
sleep 1.5 # the last file may still be rendered
echo "The program ended (exit status $status); stopping the demonstration."
exit "$status"
