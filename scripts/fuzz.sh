#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a bounded time on a
# seed corpus that the target writes itself (fuzz.sh [seconds]).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
"$top/scripts/build.sh" fuzz
shopt -s nullglob
status=0
pids=()
for target in "$top"/build/fuzz/bin/fuzz_*; do
  name=$(basename "$target")
  corpus="$top/build/fuzz/corpus/$name"
  rm -rf "$corpus"; mkdir -p "$corpus"
  ZOLVEX_WRITE_SEEDS="$corpus" "$target" -runs=0 >/dev/null 2>&1 || true
  echo "fuzzing $name for ${seconds}s"
  ( cd "$top/build/fuzz" && "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$top/build/fuzz/$name-" "$corpus" >"$top/build/fuzz/$name.log" 2>&1 ) &
  pids+=("$!:$name")
done
for entry in "${pids[@]}"; do
  pid=${entry%%:*}; name=${entry#*:}
  if ! wait "$pid"; then
    echo "fuzz target $name failed:"; tail -n 40 "$top/build/fuzz/$name.log"; status=1
  else
    tail -n 1 "$top/build/fuzz/$name.log"
  fi
done
exit $status
