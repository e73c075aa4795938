#!/usr/bin/env bash
# Runs a test binary of the browser interoperability tests in a private network namespace whose only
# interface is loopback, so neither the browser nor our stack can reach anything off this machine.
# Where no such namespace can be made (no root and no user namespaces), the binary runs as it is and
# its tests skip, naming the reason given here in CORV_INTEROP_NO_NETNS.
#
#   scripts/interop.sh <test binary> [arguments...]
set -u

if unshare -n true 2>/dev/null; then
  exec unshare -n bash -c 'ip link set lo up && exec env CORV_PRIVATE_NETNS=1 "$@"' interop "$@"
fi
if unshare -rn true 2>/dev/null; then
  exec unshare -rn bash -c 'ip link set lo up && exec env CORV_PRIVATE_NETNS=1 "$@"' interop "$@"
fi
reason="unshare could not make a private network namespace (it needs root or user namespaces)"
exec env CORV_INTEROP_NO_NETNS="$reason" "$@"
