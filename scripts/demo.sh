#!/usr/bin/env bash
# The demonstration: a simulated fleet server on 127.0.0.1 with a small
# fleet, the virtual company card in a vpcd reader, and the desktop program
# signed in to that server as a demonstration user whose data folder lies in
# BUILD/demo (a real user's settings and store are never touched). Without a
# display the program runs under Xvfb. Each entry of the program's status
# logs and the fleet's side are printed here in the order of their times,
# with the files written, their rendered reports and the export copies.
# Everything started here stops when the program ends; Ctrl-C ends the
# program first, as closing its window does.
#   demo.sh BUILD [program arguments]    (BUILD: a build folder, e.g. build/normal)
# ZOLVEX_DEMO_EXPORT_AFTER: seconds from the start to the daily auto-export
# (default 360, when the first downloads are done).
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

# The demonstration's own folder (ZOLVEX_DEMO_FOLDER may name another one).
# Each start empties it, but only when this script made it there and marked
# it so, and it holds nothing but what a run leaves: a copy kept with cp -a,
# a folder moved here, or one with files of the user's is never emptied.
demo="${ZOLVEX_DEMO_FOLDER:-$build/demo}"
[[ $demo == /* ]] || demo="$PWD/$demo"
marker=.zolvex-demo-folder
own_entries=" $marker data reports export fleet.log fleet.ready fleet.ready.partial xvfb.display xvfb.log Xvfb_screen0 status.log desk.log "
refuse() {
  echo "$demo $1, so the demonstration leaves it as it is and does not start." >&2
  echo "$2" >&2
  exit 1
}
elsewhere="give the demonstration a new or empty folder of its own: ZOLVEX_DEMO_FOLDER=/tmp/zolvex-demo-2 scripts/start.sh"
# Its own: marked with this very folder's place and identity, which a copy
# or a folder moved here does not have.
own_folder() {
  local id path entry
  [ -f "$demo/$marker" ] || return 1
  read -r id path <"$demo/$marker" || return 1
  [ "$id" = "$(stat -c %d:%i:%.9W "$demo")" ] && [ "$path" = "$(cd "$demo" && pwd -P)" ] || return 1
  for entry in "$demo"/* "$demo"/.[!.]* "$demo"/..?*; do
    [ -e "$entry" ] || [ -L "$entry" ] || continue
    [[ $own_entries == *" ${entry##*/} "* ]] || return 1
  done
}
if [ -e "$demo" ] && [ ! -d "$demo" ]; then
  refuse "is not a folder" "${elsewhere^}."
fi
made=
if [ ! -e "$demo" ]; then
  if mkdir -p "$(dirname "$demo")" && mkdir -m 700 "$demo"; then
    made=1
  elif [ ! -d "$demo" ]; then
    refuse "cannot be made" "${elsewhere^}."
  fi
fi
# Held while anything of this run lives: a second start on the same folder
# must not empty it under the first.
exec 9<"$demo"
if ! flock -n 9; then
  refuse "is in use by a demonstration that runs now" "End that one first (Ctrl-C in its terminal), or $elsewhere"
fi
if [ -z "$made" ] && [ -n "$(ls -A "$demo")" ]; then
  if ! own_folder; then
    refuse "holds files that no earlier start made for itself in this very folder (a copy of a run kept with cp -a, or files of your own)" \
      "To keep them, leave them there and $elsewhere; to start afresh in this folder, empty it yourself first."
  fi
  find "$demo" -mindepth 1 -maxdepth 1 -exec rm -rf -- {} +
fi
mkdir -p "$demo/data" "$demo/reports" "$demo/export"
chmod 700 "$demo/data" "$demo/export"
printf '%s %s\n' "$(stat -c %d:%i:%.9W "$demo")" "$(cd "$demo" && pwd -P)" >"$demo/$marker"
export XDG_DATA_HOME="$demo/data"
downloads="$XDG_DATA_HOME/ZolvexTacho/Downloads"
exports="$demo/export"
export_after=${ZOLVEX_DEMO_EXPORT_AFTER:-360}
if ! [[ $export_after =~ ^[0-9]{1,5}$ ]] || ((10#$export_after >= 86400)); then
  echo "ZOLVEX_DEMO_EXPORT_AFTER is a number of seconds below a day, not \"$export_after\"" >&2
  exit 2
fi
export_after=$((10#$export_after))
export_time=$(date -d "+$export_after seconds" +%H%M%S)

pids=()
daemon=
desk=
desk_status=
terminal=
# ended PID TENTHS: waits for PID's end (the shell reaps it on its own) at
# most TENTHS tenths of a second, in short sleeps.
ended() {
  local pid=$1 tenths=$2 waited
  for ((waited = 0; waited < tenths; waited++)); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  ! kill -0 "$pid" 2>/dev/null
}
# The program first, as closing its window ends it (it stops on SIGTERM
# within seconds), then what it used: the X server and the simulators.
stop_program() {
  [ -n "$desk" ] || return 0
  if kill -0 "$desk" 2>/dev/null; then
    kill -TERM "$desk" 2>/dev/null || true
    if ! ended "$desk" 100; then
      echo "The program did not end within 10 s; killing it."
      kill -KILL "$desk" 2>/dev/null || true
      ended "$desk" 50 || true
    fi
  fi
  desk_status=0
  wait "$desk" 2>/dev/null || desk_status=$?
  desk=
}
# The terminal's lines end by themselves once the program has ended.
program_ended() {
  [ -n "$desk_status" ] || return 0
  if [ -n "$terminal" ]; then
    if ! ended "$terminal" 300; then
      echo "The terminal's lines did not end within 30 s of the program; stopping them."
      kill -KILL "$terminal" 2>/dev/null || true
    fi
    wait "$terminal" 2>/dev/null || true
    terminal=
  fi
  echo "The program ended (exit status $desk_status)."
  desk_status=
}
cleanup() {
  local pid
  trap - EXIT INT TERM HUP
  [ -n "$daemon" ] || daemon=$(daemon_of_fleet)
  stop_program
  program_ended
  echo "Stopping the demonstration."
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    pid=${pids[i]}
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    if ! ended "$pid" 100; then
      echo "Process $pid of the demonstration did not end within 10 s; killing it."
      kill -KILL "$pid" 2>/dev/null || true
    fi
    wait "$pid" 2>/dev/null || true
  done
  stop_daemon
}
# The fleet stops its own pcscd; should the fleet itself have to be killed,
# the daemon is ended here, so it leaves nothing in /run/pcscd.
daemon_of_fleet() {
  sed -n 's/^pcscd=\([0-9][0-9]*\)$/\1/p' "$demo/fleet.ready" 2>/dev/null || true
}
# Not this shell's child: looked at by its process id and name.
daemon_runs() {
  [ -n "$daemon" ] && [ "$(cat "/proc/$daemon/comm" 2>/dev/null)" = pcscd ]
}
stop_daemon() {
  daemon_runs || return 0
  kill -TERM "$daemon" 2>/dev/null || true
  local waited
  for ((waited = 0; waited < 50; waited++)); do
    daemon_runs || return 0
    sleep 0.1
  done
  echo "The demonstration's pcscd (process $daemon) did not end within 5 s; killing it."
  kill -KILL "$daemon" 2>/dev/null || true
  for ((waited = 0; waited < 50; waited++)); do
    daemon_runs || break
    sleep 0.1
  done
  if [ "$(cat /run/pcscd/pcscd.pid 2>/dev/null)" = "$daemon" ]; then
    rm -f /run/pcscd/pcscd.comm /run/pcscd/pcscd.pid
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

# The fleet and the X server run in sessions of their own: Ctrl-C, or the
# terminal's hang-up, reaches this script and the program alone, and they
# stay up until the program has ended.
echo "Starting the demonstration fleet (its data folder: $XDG_DATA_HOME)"
setsid "$bin/zolvex-demo-fleet" --prepare-user --export-folder "$exports" --export-time "$export_time" \
  --ready-file "$demo/fleet.ready" >"$demo/fleet.log" 2>&1 &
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
daemon=$(daemon_of_fleet)

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec 3>"$demo/xvfb.display"
  # -fbdir: the screen is also the file Xvfb_screen0 there, an X window dump.
  setsid Xvfb -displayfd 3 -screen 0 1280x1024x24 -fbdir "$demo" -nolisten tcp >"$demo/xvfb.log" 2>&1 &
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
  echo "No display: the program runs under Xvfb on $DISPLAY, whose screen is the file $demo/Xvfb_screen0 (see README.md); end it with Ctrl-C."
fi

echo "The program exports the download files into $exports every day at ${export_time:0:2}:${export_time:2:2}:${export_time:4:2}, the first time in $((export_after / 60)) min $((export_after % 60)) s."

# From here a stop signal ends the program as closing its window does, and
# the rest follows below, not in the trap.
stopping=
trap 'stopping=1' INT TERM HUP

# Each entry of the program's two status logs, as it is shown in the window.
: >"$demo/status.log"
ZOLVEX_STATUS_LOG_COPY="$demo/status.log" "$program" "$@" >"$demo/desk.log" 2>&1 &
desk=$!
# The pass's wait counts from the window, which is up within a second.
first_pass=15

# What the terminal shows: the program's entries and the fleet's lines in the
# order of their time stamps, with every download file written (and its
# rendered report) and every export copy. A line is held for two seconds,
# so that one written a moment after a later-stamped one still comes first;
# lines without a stamp count from when they were seen. It ends, with all
# it holds, once the program has ended. Where the program is quiet for a
# while by design, a line says why: before its first automatic download
# pass, and at the first authentication, which may wait for the tachograph.
terminal_lines() {
  shopt -s globstar nullglob
  local -A seen=()
  local -a keys=() lines=() arrivals=()
  local status_rest= fleet_rest= line running=1 scanned=0 now i first waits_told=
  local stamp='[0-9][0-9][0-9][0-9]/[0-9][0-9]/[0-9][0-9]-[0-9][0-9]:[0-9][0-9]:[0-9][0-9]'
  add() {
    local key
    if [[ $1 =~ ^(program:\ vehicles:|program:\ drivers:|demo\ fleet:)\ ($stamp) ]]; then
      key=${BASH_REMATCH[2]}
    else
      printf -v key '%(%Y/%m/%d-%H:%M:%S)T' -1
    fi
    keys+=("$key")
    lines+=("$1")
    arrivals+=("${EPOCHREALTIME//[!0-9]/}")
    if [ -z "$waits_told" ] && [[ $1 == "program: vehicles: "*" Status update: AUTHENTICATING" ]]; then
      waits_told=1
      keys+=("$key")
      lines+=("  a vehicle's first authentication may wait up to 10 s for its tachograph before the company card is asked")
      arrivals+=("${arrivals[-1]}")
    fi
  }
  # Whole lines only: a line still being written waits for its end.
  take() {
    local fd=$1 prefix=$2 part
    local -n rest=$3
    while :; do
      if IFS= read -r -u "$fd" part; then
        add "$prefix$rest$part"
        rest=
      else
        rest+=$part
        return
      fi
    done
  }
  look_at_files() {
    local file report
    for file in "$downloads"/**/*.ddd; do
      [ -n "${seen[$file]:-}" ] && continue
      seen[$file]=1
      report="$demo/reports/$(basename "${file%.ddd}").html"
      add "download file written: $file"
      if "$bin/ddd2html" "$file" "$report" >/dev/null 2>&1; then
        add "  its report: $report"
      else
        add "  the decoder could not render it"
      fi
    done
    for file in "$exports"/*.ddd; do
      [ -n "${seen[$file]:-}" ] && continue
      seen[$file]=1
      add "export copy written: $file"
    done
  }
  # The oldest stamp first, as long as it has been held long enough.
  show() {
    local all=$1 oldest
    while ((${#keys[@]})); do
      oldest=0
      for ((i = 1; i < ${#keys[@]}; i++)); do
        [[ ${keys[i]} < ${keys[oldest]} ]] && oldest=$i
      done
      ((all || ${EPOCHREALTIME//[!0-9]/} - arrivals[oldest] >= 2000000)) || return 0
      printf '%s\n' "${lines[oldest]}"
      unset 'keys[oldest]' 'lines[oldest]' 'arrivals[oldest]'
      keys=("${keys[@]}")
      lines=("${lines[@]}")
      arrivals=("${arrivals[@]}")
    done
  }
  exec 5<"$demo/status.log" 6<"$demo/fleet.log"
  add "The program is starting: its first automatic download pass comes 15 s after its window is up, at about $(date -d "+$first_pass seconds" +%H:%M:%S); until then no download is queued."
  # The fleet's first line is shown already.
  IFS= read -r -u 6 first || true
  while ((running)); do
    kill -0 "$desk" 2>/dev/null || running=0
    take 5 "program: " status_rest
    take 6 "" fleet_rest
    now=${EPOCHREALTIME%[!0-9]*}
    if ((!running || now > scanned)); then
      look_at_files
      scanned=$now
    fi
    show "$((!running))"
    ((running)) && sleep 0.25
  done
  [ -n "$status_rest" ] && printf 'program: %s\n' "$status_rest"
  [ -n "$fleet_rest" ] && printf '%s\n' "$fleet_rest"
  return 0
}
terminal_lines &
terminal=$!

# The program's end, or a stop signal, whichever comes first. No wait is
# left for a signal to cut short: after one, a wait for a child that has
# ended since can wait for ever, so a child is waited for only once it has
# ended.
while [ -z "$stopping" ] && kill -0 "$desk" 2>/dev/null; do
  sleep 0.25
done
status=0
[ -n "$stopping" ] || wait "$desk" || status=$?
if [ -n "$stopping" ]; then
  stop_program
  program_ended
  exit 130
fi
desk=
desk_status=$status
program_ended
exit "$status"
