#!/usr/bin/env bash
# The start command installs and configures only what the program, the
# report renderer and the demonstration need: its packages hold none of the
# test command's tools, the test command's hold all of the start's, and a
# configure without the tests looks for no test framework.
#   start-packages.sh BUILD
set -euo pipefail
build=$(cd "$1" && pwd)
top=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

mapfile -t run < <("$top/scripts/setup.sh" --list run)
mapfile -t all < <("$top/scripts/setup.sh" --list test)
((${#run[@]})) || fail "the start's set lists no package"
declare -A in_run=() in_all=()
for package in "${run[@]}"; do in_run[$package]=1; done
for package in "${all[@]}"; do in_all[$package]=1; done

# The test command's tools: the test and benchmark frameworks, the fuzz
# compiler with its runtime, the faster linker, the SQLite shell that holds
# a store in the tests, the X library the window tests link.
for pattern in 'libgtest*' 'libgmock*' 'googletest*' 'libbenchmark*' 'clang*' 'libclang*' 'llvm*' \
  'lld*' 'sqlite3' 'xauth' 'libxcb*-dev'; do
  for package in "${run[@]}"; do
    # shellcheck disable=SC2053
    [[ $package == $pattern ]] && fail "the start installs the test command's $package"
  done
done
for tool in libgtest-dev libgmock-dev googletest libbenchmark-dev clang libclang-rt-14-dev lld sqlite3; do
  [ -n "${in_all[$tool]:-}" ] || fail "the test command does not install $tool"
done
for package in "${run[@]}"; do
  [ -n "${in_all[$package]:-}" ] || fail "the test command does not install the start's $package"
done
# What the start builds and runs: the compilers and build tools, Qt with the
# X platform, the card daemon with the virtual reader, the X server.
for needed in build-essential cmake ninja-build qt6-base-dev qt6-qpa-plugins libsqlite3-0 pcscd \
  vsmartcard-vpcd xvfb; do
  [ -n "${in_run[$needed]:-}" ] || fail "the start does not install $needed"
done

grep -q '^"$top/scripts/setup.sh" run$' "$top/scripts/start.sh" || fail "start.sh does not install the start's set alone"
grep -q '^"$top/scripts/build.sh" --start normal ' "$top/scripts/start.sh" ||
  fail "start.sh does not configure its folder without the tests"
status=0
"$top/scripts/setup.sh" --list other >/dev/null 2>&1 || status=$?
((status == 2)) || fail "an unknown set is not refused (exit status $status)"

# A configure without the tests, as the start's first one: no test
# framework, benchmark library or test is looked for.
generator=$(sed -n "s/^CMAKE_GENERATOR:INTERNAL=//p" "$build/CMakeCache.txt" 2>/dev/null || true)
if ! cmake -S "$top" -B "$work/start" -G "${generator:-Ninja}" -DZOLVEX_BUILD_TESTS=OFF \
  -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON >"$work/configure.log" 2>&1; then
  cat "$work/configure.log"
  fail "the configure without the tests failed"
else
  grep -E '^(GTest|GTEST|benchmark)[A-Za-z_]*:' "$work/start/CMakeCache.txt" &&
    fail "the configure without the tests looked for a test framework"
  [ ! -e "$work/start/tests" ] || fail "the configure without the tests made the tests' folder"
fi

((failures == 0)) || exit 1
echo "the start's ${#run[@]} packages hold none of the test command's tools"
