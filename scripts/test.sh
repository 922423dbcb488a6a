#!/usr/bin/env bash
# Sets up the machine, builds and runs every test: the normal build, the
# address/undefined-sanitizer build, the thread-sanitizer build and the
# bounded fuzz runs.
#
# The tests mostly wait on sockets, daemons and timers, so while one flavour's
# tests run, the next flavour builds beside them at the lowest CPU priority;
# its output follows when it is done. Each stage prints its time in seconds;
# the first stage that fails stops the command with its name and output.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
logs="$top/build/logs"
mkdir -p "$logs"
start=$SECONDS
summary=()

background=""   # pid:name of the build running beside the tests
stop_background() {
  if [ -n "$background" ]; then
    kill -- "-${background%%:*}" 2>/dev/null || true
    wait "${background%%:*}" 2>/dev/null || true
    background=""
  fi
}
trap stop_background EXIT
trap 'exit 130' INT TERM HUP

failed() {
  echo "stage $1 FAILED (exit status $2) after $3 s" >&2
  printf '  %s\n' "${summary[@]}" >&2
  exit "$2"
}

# stage NAME COMMAND...: runs a stage in the foreground.
stage() {
  local name=$1 began=$SECONDS status=0
  shift
  "$@" || status=$?
  ((status == 0)) || failed "$name" "$status" $((SECONDS - began))
  summary+=("$name: $((SECONDS - began)) s")
  echo "stage $name: $((SECONDS - began)) s"
}

# beside NAME COMMAND...: starts a stage in the background (own process
# group, lowest priority), its output in build/logs/NAME.log.
beside() {
  local name=$1
  shift
  rm -f "$logs/$name.status"
  setsid -w bash -c 'began=$SECONDS; status=0; nice -n 19 "$@" || status=$?; echo "$status $((SECONDS - began))" >"$0.status"; exit $status' \
    "$logs/$name" "$@" >"$logs/$name.log" 2>&1 &
  background="$!:$name"
}

# joined: waits for the background stage, prints its output and time.
joined() {
  local pid=${background%%:*} name=${background#*:} began=$SECONDS status seconds
  wait "$pid" || true
  background=""
  cat "$logs/$name.log"
  read -r status seconds <"$logs/$name.status" || { status=1; seconds=$((SECONDS - began)); }
  ((status == 0)) || failed "$name" "$status" "$seconds"
  summary+=("$name: $seconds s (beside the tests; $((SECONDS - began)) s waited after them)")
  echo "stage $name: $seconds s"
}

stage setup "$top/scripts/setup.sh" test
stage build-normal "$top/scripts/build.sh" normal
beside build-asan "$top/scripts/build.sh" asan
stage test-normal "$top/scripts/run-tests.sh" normal
joined
beside build-tsan "$top/scripts/build.sh" tsan
stage test-asan "$top/scripts/run-tests.sh" asan
joined
# The thread build's tests are the slowest and most timing-bound: nothing
# builds beside them.
stage test-tsan "$top/scripts/run-tests.sh" tsan
stage build-fuzz "$top/scripts/build.sh" fuzz
stage fuzz "$top/scripts/fuzz.sh" "${ZOLVEX_FUZZ_SECONDS:-60}"
echo "Stage times:"
printf '  %s\n' "${summary[@]}"
echo "All tests passed in $((SECONDS - start)) s."
