#!/usr/bin/env bash
# SIGINT (Ctrl-C), SIGTERM (kill) and SIGHUP (a logout) end the program as
# closing its window does: while downloads from the demonstration fleet are
# in flight, and at each prompt of a first start on a damaged store with
# pcscd up and no reader, where one signal ends it and no later prompt
# opens. It ends within the limit with exit status 0 and leaves no crash
# report. Runs on an X server (DISPLAY) without a window manager.
#   stop-signals.sh BUILD [SECONDS]    (SECONDS: the limit, 10 by default)
set -euo pipefail
build=$(cd "$1" && pwd)
limit=${2:-10}
bin="$build/bin"
work=$(mktemp -d)
xwindows="$bin/zolvex-xwindows"
fleet=
pcscd=
finish() {
  [ -z "$fleet" ] || kill "$fleet" 2>/dev/null || true
  [ -z "$fleet" ] || wait "$fleet" 2>/dev/null || true
  [ -z "$pcscd" ] || kill "$pcscd" 2>/dev/null || true
  [ -z "$pcscd" ] || wait "$pcscd" 2>/dev/null || true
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

# Starts the program (taking Ctrl-C as from a terminal), waits until the
# pattern is in its status logs, signals it and checks how it ended.
stop_with() {
  local name=$1 signal=$2 pattern=$3 desk waited
  : >"$work/$name.status.log"
  ZOLVEX_STATUS_LOG_COPY="$work/$name.status.log" env --default-signal=INT "$bin/ZolvexDesk" >"$work/$name.log" 2>&1 &
  desk=$!
  for ((waited = 0; waited < 120; waited++)); do
    grep -q "$pattern" "$work/$name.status.log" && break
    kill -0 "$desk" 2>/dev/null || fail "$name: the program ended early"
    sleep 0.5
  done
  grep -q "$pattern" "$work/$name.status.log" || fail "$name: no \"$pattern\" in the status logs"
  kill "-$signal" "$desk"
  ends_at_once "$name" "$signal" "$desk"
}

# The program's viewable windows: "ID TITLE" a line, bottom to top.
windows_of() {
  "$xwindows" list | awk -v pid="$1" '$2 == pid { id = $1; $1 = ""; $2 = ""; sub(/^  /, ""); print id, $0 }'
}

# After the signal: the end within the limit, status 0, no crash report and
# no window that was not up before.
ends_at_once() {
  local name=$1 signal=$2 desk=$3 status=0 waited id
  for ((waited = 0; waited < limit * 10; waited++)); do
    kill -0 "$desk" 2>/dev/null || break
    if [ -n "${seen+x}" ]; then
      while read -r id _; do
        [[ " ${seen[*]} " == *" $id "* ]] || fail "$name: a window opened after SIG$signal: $("$xwindows" list)"
      done < <(windows_of "$desk")
    fi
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

# A first start's prompts in their order: the damaged store, no reader (the
# settings dialog's list), the sign-in, no reader (the reader choice).
prompts=("Zolvex Tacho" "Zolvex Tacho" "Options" "Zolvex Tacho")

# Closes the prompts before the given one as a user would (the sign-in is
# cancelled) and signals the program while that one is up.
stop_at_prompt() {
  local number=$1 signal=$2 name="prompt$1-$2" desk waited id title count=0
  export XDG_DATA_HOME="$work/$name"
  mkdir -p "$XDG_DATA_HOME/ZolvexTacho/Database"
  printf damaged >"$XDG_DATA_HOME/ZolvexTacho/lastuser.txt"
  printf 'not a database at all, but long enough to be taken for one' \
    >"$XDG_DATA_HOME/ZolvexTacho/Database/TachoDB_damaged"
  : >"$work/$name.status.log"
  ZOLVEX_STATUS_LOG_COPY="$work/$name.status.log" env --default-signal=INT "$bin/ZolvexDesk" >"$work/$name.log" 2>&1 &
  desk=$!
  seen=()
  for ((waited = 0; waited < 600 && count < number; waited++)); do
    kill -0 "$desk" 2>/dev/null || fail "$name: the program ended early"
    while read -r id title; do
      # Closed again while it stays: a close before the prompt is ready goes unseen.
      if [[ " ${seen[*]} " == *" $id "* ]]; then
        "$xwindows" close "$id"
        continue
      fi
      seen+=("$id")
      count=$((count + 1))
      [ "$title" = "${prompts[count - 1]}" ] || fail "$name: prompt $count is \"$title\", not \"${prompts[count - 1]}\""
      ((count == number)) || "$xwindows" close "$id"
    done < <(windows_of "$desk")
    ((count < number)) && sleep 0.1
  done
  ((count == number)) || fail "$name: prompt $number did not open"
  kill "-$signal" "$desk"
  ends_at_once "$name" "$signal" "$desk"
  unset seen
  # Only a sign-in cancelled by the user says how to sign in later.
  if ((number > 3)); then
    grep -q 'No fleet server is set; "Settings..." in the Options menu signs in.' "$work/$name.status.log" ||
      fail "$name: the cancelled sign-in did not say how to sign in later"
  elif grep -q "No fleet server is set" "$work/$name.status.log"; then
    fail "$name: a sign-in ended by SIG$signal was taken for a cancelled one"
  fi
}

# pcscd up without a reader, for the prompt runs only (the demonstration
# fleet brings its own).
mkdir -p "$work/readers"
/usr/sbin/pcscd -f -c "$work/readers" >"$work/pcscd.log" 2>&1 &
pcscd=$!
for ((waited = 0; waited < 100; waited++)); do
  [ -S /run/pcscd/pcscd.comm ] && break
  kill -0 "$pcscd" 2>/dev/null || fail "pcscd did not start"
  sleep 0.1
done
[ -S /run/pcscd/pcscd.comm ] || fail "pcscd did not get ready"
stop_at_prompt 1 TERM
stop_at_prompt 2 INT
stop_at_prompt 3 HUP
stop_at_prompt 4 TERM
kill "$pcscd"
wait "$pcscd" 2>/dev/null || true
pcscd=
for ((waited = 0; waited < 100; waited++)); do
  [ -S /run/pcscd/pcscd.comm ] || break
  sleep 0.1
done

# Signed in to the demonstration fleet, a download running; no window is looked at.
export XDG_DATA_HOME="$work/data" QT_QPA_PLATFORM=offscreen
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
echo "stop signals: SIGINT, SIGTERM and SIGHUP end the program as a close does, at each start-up prompt too"
