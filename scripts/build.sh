#!/usr/bin/env bash
# Configures and builds one flavour: build.sh normal|asan|tsan|fuzz|bench [TARGET...]
# (with targets, only those and what they need).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
flavour=${1:-normal}
shift || true
dir="$top/build/$flavour"
args=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo)
target=()
case "$flavour" in
  normal) ;;
  asan) args+=(-DZOLVEX_SANITIZE=address,undefined) ;;
  # ON again for build folders configured while the thread build left the program out.
  tsan) args+=(-DZOLVEX_SANITIZE=thread -DZOLVEX_BUILD_DESK=ON) ;;
  fuzz) args+=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DZOLVEX_BUILD_FUZZ=ON -DZOLVEX_BUILD_TESTS=OFF); target=(--target fuzz_all) ;;
  bench) args+=(-DCMAKE_BUILD_TYPE=Release -DZOLVEX_BUILD_BENCH=ON -DZOLVEX_BUILD_TESTS=OFF); target=(--target bench_all) ;;
  *) echo "unknown flavour $flavour" >&2; exit 2 ;;
esac
if (($#)); then
  target=(--target "$@")
fi
cmake -S "$top" -B "$dir" "${args[@]}" >/dev/null
cmake --build "$dir" -j "$(nproc)" "${target[@]}"
