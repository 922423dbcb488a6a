#!/usr/bin/env bash
# Sets up the machine, builds, and starts the desktop program.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
"$top/scripts/build.sh" normal
program="$top/build/normal/bin/ZolvexDesk"
if [ -x "$program" ]; then
  exec "$program" "$@"
fi
echo "The desktop program is not built yet; the library stands in $top/build/normal/lib and the report renderer in $top/build/normal/bin/ddd2html."
