#!/usr/bin/env bash
# Which folder the demonstration takes for its own and empties, and which it
# refuses and leaves as it is: a table of cases, run against a build whose
# demonstration fleet ends at once (nothing else starts).
#   demo-folder.sh
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
holder=
trap '[ -z "$holder" ] || kill "$holder" 2>/dev/null || true; rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAILED: $*"
  sed 's/^/  | /' "$work/out" 2>/dev/null || true
  failures=$((failures + 1))
}

build="$work/build"
mkdir -p "$build/bin"
for program in ZolvexDesk ddd2html; do
  printf '#!/bin/sh\nexit 0\n' >"$build/bin/$program"
done
printf '#!/bin/sh\necho "demo fleet: not started in this test"\nexit 1\n' >"$build/bin/zolvex-demo-fleet"
chmod +x "$build/bin"/*
default="$build/demo"

# What a folder holds, down to its files' bytes.
snapshot() {
  if [ -d "$1" ]; then
    (cd "$1" && find . -printf '%P %y %m %s\n' | sort && find . -type f -print0 | sort -z | xargs -0r md5sum)
  else
    md5sum <"$1"
  fi
}
# demo.sh, with FOLDER as ZOLVEX_DEMO_FOLDER (none for the default).
start() {
  local status=0
  if [ -n "$1" ]; then
    ZOLVEX_DEMO_FOLDER=$1 "$top/scripts/demo.sh" "$build" >"$work/out" 2>&1 </dev/null || status=$?
  else
    env -u ZOLVEX_DEMO_FOLDER "$top/scripts/demo.sh" "$build" >"$work/out" 2>&1 </dev/null || status=$?
  fi
  return "$status"
}
# An earlier start's folder, with what a run leaves in it.
earlier_run() {
  rm -rf "$default"
  start "" || true
  mkdir -p "$default/data/ZolvexTacho/Downloads/demo"
  echo kept >"$default/data/ZolvexTacho/Downloads/demo/file.ddd"
  echo report >"$default/reports/file.html"
}

# Each case: its name, how its folder is made (that function sets the
# folder to give, empty for the default), and the outcome: "used", or
# "refused" with words the message must hold.
case_absent() { rm -rf "$default"; }
case_earlier() { earlier_run; }
case_copy() { earlier_run; cp -a "$default" "$work/kept"; folder="$work/kept"; }
case_copy_back() { earlier_run; cp -a "$default" "$work/kept2"; rm -rf "$default"; cp -a "$work/kept2" "$default"; }
case_moved() { earlier_run; mv "$default" "$work/moved"; folder="$work/moved"; }
case_empty() { mkdir -m 755 "$work/empty"; folder="$work/empty"; }
case_new() { folder="$work/new/demo"; }
case_relative() { mkdir -p "$work/here"; cd "$work/here"; folder=relative/demo; }
case_own_file() { earlier_run; echo mine >"$default/notes.txt"; }
case_unmarked() { rm -rf "$default"; mkdir -p "$default/data"; echo old >"$default/fleet.log"; }
case_file() { echo text >"$work/a-file"; folder="$work/a-file"; }
case_running() {
  earlier_run
  (exec 8<"$default"; flock 8; exec sleep 60) &
  holder=$!
  for ((waited = 0; waited < 50; waited++)); do
    flock -n "$default" true || break
    sleep 0.1
  done
}
cases=(
  "absent         used"
  "earlier        used"
  "copy           refused cp -a"
  "copy_back      refused cp -a"
  "moved          refused cp -a"
  "empty          used"
  "new            used"
  "relative       used"
  "own_file       refused files of your own"
  "unmarked       refused empty it yourself"
  "file           refused not a folder"
  "running        refused runs now"
)
for row in "${cases[@]}"; do
  read -r name outcome words <<<"$row"
  folder=
  cd "$work"
  "case_$name" >/dev/null
  target=${folder:-$default}
  [[ $target == /* ]] || target="$PWD/$target"
  before=
  [ ! -d "$target" ] || before=$(stat -c '%i %a' "$target")
  [ "$outcome" = refused ] && [ -e "$target" ] && snapshot "$target" >"$work/before"
  status=0
  start "$folder" || status=$?
  ((status != 0)) || fail "$name: the stand-in fleet's failure did not end the start"
  if [ "$outcome" = used ]; then
    grep -q "did not start" "$work/out" || fail "$name: the folder was not used"
    read -r id path <"$target/.zolvex-demo-folder" || fail "$name: the folder is not marked"
    [ "$id $path" = "$(stat -c %d:%i:%.9W "$target") $(cd "$target" && pwd -P)" ] || fail "$name: the mark names another folder"
    [ ! -e "$target/data/ZolvexTacho" ] || fail "$name: the last run's files are still there"
    [ -d "$target/data" ] && [ -d "$target/reports" ] && [ -d "$target/export" ] || fail "$name: the folders were not made"
    [ -z "$before" ] || [ "$(stat -c '%i %a' "$target")" = "$before" ] || fail "$name: the folder itself was replaced or changed"
    [ -n "$before" ] || [ "$(stat -c %a "$target")" = 700 ] || fail "$name: a folder it made is not 0700"
  else
    grep -q "leaves it as it is" "$work/out" && grep -q -- "$words" "$work/out" ||
      fail "$name: not refused with a message that says \"$words\""
    grep -q "ZOLVEX_DEMO_FOLDER=\|Ctrl-C" "$work/out" || fail "$name: the message does not say what to do"
    grep -q "did not start" "$work/out" && fail "$name: the demonstration went on"
    if [ -e "$work/before" ]; then
      snapshot "$target" | cmp -s - "$work/before" || fail "$name: the folder was changed"
    fi
  fi
  rm -f "$work/before"
  if [ -n "$holder" ]; then
    kill "$holder" 2>/dev/null || true
    wait "$holder" 2>/dev/null || true
    holder=
  fi
done

((failures == 0)) || exit 1
echo "demonstration folder: ${#cases[@]} cases, none emptied but its own"
