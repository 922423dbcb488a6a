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
  # Seconds one input may take: the store's salvage ends within its own
  # bound on any small file, so a slower input fails the run.
  limit=10
  [ "$name" = fuzz_storesalvage ] && limit=5
  # Inputs that once failed run first, each once, and seed the corpus.
  regressions=("$top/tests/fuzz/regressions/${name#fuzz_}"/*)
  if [ ${#regressions[@]} -gt 0 ]; then
    if ! ( cd "$top/build/fuzz" && "$target" -timeout="$limit" -rss_limit_mb=2048 "${regressions[@]}" \
        >"$top/build/fuzz/$name-regressions.log" 2>&1 ); then
      echo "fuzz target $name failed on a regression input:"; tail -n 40 "$top/build/fuzz/$name-regressions.log"
      status=1
      continue
    fi
    cp "${regressions[@]}" "$corpus/"
  fi
  echo "fuzzing $name for ${seconds}s"
  ( cd "$top/build/fuzz" && "$target" -max_total_time="$seconds" -timeout="$limit" -rss_limit_mb=2048 \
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
