#!/usr/bin/env bash
# The fresh-root benchmark, run by hand as root (it is no part of the test
# command): a minimal Debian 12 root made with debootstrap, a clone of this
# checkout's HEAD in it, and the README's two commands run there by chroot,
# where "/" is no mount point, as a newcomer would: the start to its first
# download file, then Ctrl-C; then the test command with a proxy in the
# environment that nothing answers. Packages are installed with the network;
# the start and the tests run in a network namespace of their own. Each line
# of output is stamped; the figures go to standard output.
#   fresh-root.sh ROOT [start|test|both]    (ROOT: a folder that is no mount point)
set -euo pipefail
root=${1:?usage: fresh-root.sh ROOT [start|test|both]}
what=${2:-both}
top=$(cd "$(dirname "$0")/../.." && pwd)
mkdir -p "$root"
root=$(cd "$root" && pwd)
log="$root.log"
: >"$log"

say() { printf '%(%H:%M:%S)T %s\n' -1 "$*" | tee -a "$log"; }
stamped() { while IFS= read -r line; do printf '%(%H:%M:%S)T %s\n' -1 "$line"; done >>"$log"; }
megabytes() { du -sm "$1" 2>/dev/null | cut -f1; }

# chrooted [--net] COMMAND: the command in the root, in a mount namespace
# of its own (with --net also a network namespace), /proc, /sys and /dev bound in.
chrooted() {
  local net=()
  if [ "$1" = --net ]; then
    net=(--net)
    shift
  fi
  unshare --mount "${net[@]}" --propagation private bash -c '
    root=$1; shift
    ip link set lo up 2>/dev/null || true
    for folder in proc sys dev; do mount --rbind "/$folder" "$root/$folder"; done
    exec chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin TERM=dumb "$@"' \
    chrooted "$root" "$@"
}

if [ ! -x "$root/usr/bin/apt-get" ]; then
  command -v debootstrap >/dev/null || apt-get install -y --no-install-recommends debootstrap
  began=$SECONDS
  debootstrap --variant=minbase --include=git,ca-certificates bookworm "$root" 2>&1 | stamped
  say "debootstrap: $((SECONDS - began)) s, the root $(megabytes "$root") MB"
fi
if [ ! -d "$root/zolvex" ]; then
  git clone -q "$top" "$root/zolvex"
fi
say "the root: $(megabytes "$root") MB; / is a mount point there: $(mountpoint -q "$root" && echo yes || echo no)"

if [ "$what" != test ]; then
  began=$SECONDS
  chrooted bash -c 'cd /zolvex && scripts/setup.sh run' 2>&1 | stamped
  say "the start's packages: $((SECONDS - began)) s, the root $(megabytes "$root") MB"
  # The start as typed, stopped with Ctrl-C at its first download file.
  began=$SECONDS
  root=$root setsid bash -c "$(declare -f chrooted); chrooted --net bash -c 'cd /zolvex && exec env --default-signal=INT scripts/start.sh'" \
    > >(while IFS= read -r line; do printf '%(%H:%M:%S)T %s\n' -1 "$line"; done >"$root.start.out") 2>&1 &
  start=$!
  while kill -0 "$start" 2>/dev/null && ! grep -q "^[0-9:]* download file written:" "$root.start.out"; do
    sleep 0.2
  done
  first=$((SECONDS - began))
  told=$(grep -c "first automatic download pass\|for its tachograph" "$root.start.out" || true)
  signalled=${EPOCHREALTIME//[!0-9]/}
  kill -INT -- "-$start" 2>/dev/null || true
  wait "$start" || true
  ended=$(((${EPOCHREALTIME//[!0-9]/} - signalled) / 1000))
  sleep 1
  cat "$root.start.out" >>"$log"
  say "the start: first download file after $first s (of them the build and the demonstration), ended $ended ms after Ctrl-C"
  say "the start: $told lines told the waits; left in /run/pcscd: $(ls -A "$root/run/pcscd" 2>/dev/null | tr '\n' ' ')"
  say "the start: build/ $(megabytes "$root/zolvex/build") MB, the root $(megabytes "$root") MB"
fi

if [ "$what" != start ]; then
  began=$SECONDS
  chrooted bash -c 'cd /zolvex && scripts/setup.sh test' 2>&1 | stamped
  say "the test command's packages: $((SECONDS - began)) s, the root $(megabytes "$root") MB"
  began=$SECONDS
  status=0
  chrooted --net bash -c 'cd /zolvex && http_proxy=http://127.0.0.1:9 https_proxy=http://127.0.0.1:9 scripts/test.sh' \
    2>&1 | stamped || status=$?
  grep -E "^[0-9:]+ (stage |All tests|[0-9]+% tests passed|The following tests)" "$log" | tail -n 20
  say "the test command: exit status $status after $((SECONDS - began)) s; build/ $(megabytes "$root/zolvex/build") MB, the root $(megabytes "$root") MB"
fi
