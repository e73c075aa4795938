#!/usr/bin/env bash
# A load of our own for checking that ratios hold when the machine is busy.
#
#   bench/busy.sh quietest               print the core that was least busy over the last 2 s
#   bench/busy.sh spin EXCEPT SECONDS    keep every core but EXCEPT busy for SECONDS with one
#                                        spinning process each (pinned), then end them
#   bench/busy.sh run EXCEPT -- CMD...   the same spinners for as long as CMD runs
#
# The spinners run at the lowest priority: on a machine others share they fill every idle moment
# of the other cores without pushing the others' programs over onto the benchmark's core.
set -euo pipefail

usage() {
  sed -n '2,8p' "$0" >&2
  exit 2
}

quietest() {
  local a b
  a=$(grep '^cpu[0-9]' /proc/stat)
  sleep 2
  b=$(grep '^cpu[0-9]' /proc/stat)
  # idle + iowait over total, per core; the core with the most idle time wins.
  paste <(echo "$a") <(echo "$b") | awk '{
    t1 = 0; t2 = 0
    for (i = 2; i <= 11; i++) t1 += $i
    for (i = 13; i <= 22; i++) t2 += $i
    idle = ($16 + $17) - ($5 + $6)
    share = (t2 > t1) ? idle / (t2 - t1) : 0
    if (best == "" || share > bestShare) { best = substr($1, 4); bestShare = share }
  } END { print best }'
}

pids=()
stop() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  pids=()
}

start() {
  local except=$1 n
  n=$(nproc)
  for ((c = 0; c < n; c++)); do
    [ "$c" = "$except" ] && continue
    taskset -c "$c" nice -n 19 bash -c 'while :; do :; done' &
    pids+=($!)
  done
  echo "busy.sh: ${#pids[@]} spinners on every core but $except" >&2
}

case "${1:-}" in
  quietest)
    quietest
    ;;
  spin)
    [ $# -eq 3 ] || usage
    trap stop EXIT INT TERM
    start "$2"
    sleep "$3"
    ;;
  run)
    [ $# -ge 4 ] && [ "$3" = "--" ] || usage
    except=$2
    shift 3
    trap stop EXIT INT TERM
    start "$except"
    "$@"
    ;;
  *)
    usage
    ;;
esac
