#!/usr/bin/env bash
# Runs the tests of one built flavour: run-tests.sh normal|asan|tsan
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
flavour=${1:-normal}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# A report fails its test at exit without stopping it, so a test's private
# pcscd is still stopped.
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=0:second_deadlock_stack=1:die_after_fork=0}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
mkdir -p /run/pcscd 2>/dev/null || true
cd "$top/build/$flavour"
ctest --output-on-failure --timeout 900 -j "$(nproc)"
