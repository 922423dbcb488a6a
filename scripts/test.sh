#!/usr/bin/env bash
# Sets up the machine, builds and runs every test: the normal build, the
# address/undefined-sanitizer build, the thread-sanitizer build and the
# bounded fuzz runs.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
"$top/scripts/build.sh" normal
"$top/scripts/run-tests.sh" normal
"$top/scripts/build.sh" asan
"$top/scripts/run-tests.sh" asan
"$top/scripts/build.sh" tsan
"$top/scripts/run-tests.sh" tsan
"$top/scripts/fuzz.sh" "${ZOLVEX_FUZZ_SECONDS:-60}"
echo "All tests passed."
