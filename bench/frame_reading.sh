#!/usr/bin/env bash
# The late-game frame's readings in one sitting: BM_FrameLateGame4P pinned to 8, 4 and 2 cores
# (each with the frame_copy baseline of its own run), then the match scene's frame benchmarks on all
# cores unpinned with the terrain painters beside them. Prints the load average before each run and
# keeps every console output in OUT.
#
#   bench/frame_reading.sh BUILD OUT [REPETITIONS]
#
# Take it on a machine with nothing else building: the figures are wall times.
set -euo pipefail

[ $# -ge 2 ] || { sed -n '2,8p' "$0" >&2; exit 2; }
build=$1 out=$2 reps=${3:-1}
mkdir -p "$out"

run() {
  local name=$1
  shift
  echo "== $name  load: $(cut -d' ' -f1-3 /proc/loadavg)" | tee -a "$out/summary.txt"
  "$@" >"$out/$name.log" 2>&1
  grep -E '^BM_' "$out/$name.log" | tee -a "$out/summary.txt"
}

for cores in 0-7 0-3 0-1; do
  run "late-$cores" taskset -c "$cores" "$build/bench/bench_frame" --benchmark_filter=BM_FrameLateGame4P \
    --benchmark_repetitions="$reps" --corv_results="$out/late-$cores.json"
done
run "match-all" "$build/bench/bench_match" '--benchmark_filter=BM_Frame(WorldRead|Handler|HandlerWhilePainting)4p' \
  --corv_results="$out/match-all.json"

# The frame_copy reading of each run (before and after the benchmark, best of its repetitions):
# the ratios in the console lines divide by their mean.
for f in "$out"/late-*.json; do
  python3 - "$f" <<'PY' | tee -a "$out/summary.txt"
import json, sys
r = json.load(open(sys.argv[1]))
for run in r.get("benchmarks", []):
    if run.get("baseline") == "frame_copy":
        print(f'{sys.argv[1]}: {run["name"]}: frame_copy {run["baseline_before_ns"] / 1e3:.0f} / '
              f'{run["baseline_after_ns"] / 1e3:.0f} us')
PY
done
