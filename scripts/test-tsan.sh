#!/usr/bin/env bash
# The thread-sanitizer build and its test run alone (scripts/test.sh runs it too).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh" test
"$top/scripts/build.sh" tsan
"$top/scripts/run-tests.sh" tsan
