#!/usr/bin/env bash
# Runs every benchmark binary of a build pinned to one core, keeps each binary's console output
# and report beside RESULTS, then gathers the reports into RESULTS and prints one table.
#
#   bench/run.sh BUILD CORE RESULTS [benchmark flags...]
# CORE empty: the core least busy right now; CORE "none": not pinned.
set -euo pipefail

[ $# -ge 3 ] || { sed -n '2,7p' "$0" >&2; exit 2; }
build=$1 core=$2 out=$3
shift 3
here=$(dirname "$0")
runs="${out%.json}.runs"
mkdir -p "$runs"
rm -f "$runs"/*.json "$runs"/*.log

pin=()
[ -n "$core" ] || core=$(bash "$here/busy.sh" quietest)
[ "$core" = none ] || pin=(taskset -c "$core")
echo "bench: core $core, load average $(cut -d' ' -f1-3 /proc/loadavg)" >&2
for b in "$build"/bench/bench_*; do
  [ -x "$b" ] || continue
  n=$(basename "$b")
  echo "== $n" >&2
  if ! "${pin[@]}" "$b" --benchmark_counters_tabular=true "$@" --corv_results="$runs/$n.json" >"$runs/$n.log" 2>&1; then
    cat "$runs/$n.log" >&2
    exit 1
  fi
done
"$build/corv_bench_results" "$out" "$runs"/*.json
