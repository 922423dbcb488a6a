#!/usr/bin/env bash
# Runs a test that starts or asks a pcscd. The daemon always answers on
# /run/pcscd/pcscd.comm, so as root each such test gets a /run/pcscd of its
# own in a private mount namespace and they run side by side; elsewhere they
# take turns on a lock file.
#   own-pcscd.sh COMMAND...
set -euo pipefail
if [ -n "${ZOLVEX_OWN_PCSCD:-}" ]; then
  exec "$@"
fi
if [ "$(id -u)" = 0 ] && unshare --mount --propagation private true 2>/dev/null; then
  mkdir -p /run/pcscd
  exec unshare --mount --propagation private env ZOLVEX_OWN_PCSCD=1 \
    bash -c 'mount -t tmpfs -o mode=0755 tmpfs /run/pcscd && exec "$@"' own-pcscd "$@"
fi
exec flock "${TMPDIR:-/tmp}/zolvex-pcscd-$(id -u).lock" "$@"
