#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks:
#   setup.sh run    for building and running the program, the report
#                   renderer and the demonstration (the start command);
#   setup.sh [test] for that and the tests: the test frameworks, the
#                   benchmark library, clang and lld for the fuzz targets and
#                   the links, and the tools the tests drive (the test command).
#   setup.sh --list run|test    prints the set's packages, one a line.
set -euo pipefail

run_packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev fonts-dejavu-core
  libsqlite3-0 libssl-dev libxml2-dev libcurl4-openssl-dev
  libpcsclite-dev pcscd vsmartcard-vpcd
  xvfb
)
# Only the test command's: nothing the start command builds or runs needs them.
test_packages=(
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang libclang-rt-14-dev lld
  sqlite3 xauth libxcb1-dev
)

list=
if [ "${1:-}" = --list ]; then
  list=1
  shift
fi
case "${1:-test}" in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: $0 [--list] [run|test]" >&2; exit 2 ;;
esac
if [ -n "$list" ]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done

if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
