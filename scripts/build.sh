#!/usr/bin/env bash
# Configures and builds one flavour:
#   build.sh [--without-tests] normal|asan|tsan|fuzz|bench [TARGET...]
# (with targets, only those and what they need). The normal and sanitizer
# flavours build the tests; with --without-tests (the start command's) a
# folder configured for the first time leaves them out, so neither the test
# frameworks nor their configure are needed, and one configured with them
# keeps them (the test command's folder is not taken from it).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
without_tests=
if [ "${1:-}" = --without-tests ]; then
  without_tests=1
  shift
fi
flavour=${1:-normal}
shift || true
dir="$top/build/$flavour"
tests=(-DZOLVEX_BUILD_TESTS=ON)
if [ -n "$without_tests" ]; then
  tests=()
  [ -f "$dir/CMakeCache.txt" ] || tests=(-DZOLVEX_BUILD_TESTS=OFF)
fi
args=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo)
target=()
case "$flavour" in
  normal) args+=("${tests[@]}") ;;
  asan) args+=(-DZOLVEX_SANITIZE=address,undefined "${tests[@]}") ;;
  # ON again for build folders configured while the thread build left the program out.
  tsan) args+=(-DZOLVEX_SANITIZE=thread -DZOLVEX_BUILD_DESK=ON "${tests[@]}") ;;
  fuzz) args+=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DZOLVEX_BUILD_FUZZ=ON -DZOLVEX_BUILD_TESTS=OFF); target=(--target fuzz_all) ;;
  bench) args+=(-DCMAKE_BUILD_TYPE=Release -DZOLVEX_BUILD_BENCH=ON -DZOLVEX_BUILD_TESTS=OFF); target=(--target bench_all) ;;
  *) echo "unknown flavour $flavour" >&2; exit 2 ;;
esac
if (($#)); then
  target=(--target "$@")
fi
cmake -S "$top" -B "$dir" "${args[@]}" >/dev/null
cmake --build "$dir" -j "$(nproc)" "${target[@]}"
