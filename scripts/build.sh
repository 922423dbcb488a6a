#!/usr/bin/env bash
# Configures and builds one flavour:
#   build.sh [--start] normal|asan|tsan|fuzz|bench [TARGET...]
# (with targets, only those and what they need). The normal and sanitizer
# flavours build the tests with precompiled headers. With --start (the start
# command's) a folder configured for the first time has neither: the start
# needs no test framework, and its few targets build as fast without the
# headers and take a tenth of the disk. A folder configured before keeps what
# it has, so the start does not take the tests from the test command's folder.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
start=
if [ "${1:-}" = --start ]; then
  start=1
  shift
fi
flavour=${1:-normal}
shift || true
dir="$top/build/$flavour"
test_args=(-DZOLVEX_BUILD_TESTS=ON -DCMAKE_DISABLE_PRECOMPILE_HEADERS=OFF)
if [ -n "$start" ]; then
  test_args=()
  [ -f "$dir/CMakeCache.txt" ] || test_args=(-DZOLVEX_BUILD_TESTS=OFF -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON)
fi
args=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo)
target=()
case "$flavour" in
  normal) args+=("${test_args[@]}") ;;
  asan) args+=(-DZOLVEX_SANITIZE=address,undefined "${test_args[@]}") ;;
  # ON again for build folders configured while the thread build left the program out.
  tsan) args+=(-DZOLVEX_SANITIZE=thread -DZOLVEX_BUILD_DESK=ON "${test_args[@]}") ;;
  fuzz) args+=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DZOLVEX_BUILD_FUZZ=ON -DZOLVEX_BUILD_TESTS=OFF); target=(--target fuzz_all) ;;
  bench) args+=(-DCMAKE_BUILD_TYPE=Release -DZOLVEX_BUILD_BENCH=ON -DZOLVEX_BUILD_TESTS=OFF); target=(--target bench_all) ;;
  *) echo "unknown flavour $flavour" >&2; exit 2 ;;
esac
if (($#)); then
  target=(--target "$@")
fi
cmake -S "$top" -B "$dir" "${args[@]}" >/dev/null
cmake --build "$dir" -j "$(nproc)" "${target[@]}"
