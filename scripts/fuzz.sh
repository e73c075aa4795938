#!/usr/bin/env bash
# Runs one fuzz target of `make fuzz` for a while on its own corpus, grown from its seeds (and the
# committed corpus of its folder, if any), and keeps what it finds in build-fuzz/findings/<name>/.
#
#   scripts/fuzz.sh <name> [seconds] [extra libFuzzer flags...]     e.g. scripts/fuzz.sh image 600
#
# A finding is a file: copy it into <package>/fuzz/regression/ (regression/<name>/ where the
# folder has several harnesses), fix the fault, and `make test` replays it from then on.
set -euo pipefail
cd "$(dirname "$0")/.."

name=${1:?usage: scripts/fuzz.sh <name> [seconds] [libFuzzer flags...]}
seconds=${2:-600}
shift $(( $# >= 2 ? 2 : 1 ))

bin=build-fuzz/fuzz/${name}_fuzz
[ -x "$bin" ] || { echo "fuzz: no $bin (run make fuzz)" >&2; exit 2; }
harness=$(find base grevel internal -path "*/fuzz/${name}_fuzz.cpp" | head -1)
corpus=build-fuzz/corpus/$name
findings=build-fuzz/findings/$name
mkdir -p "$corpus" "$findings"
dirs=("$corpus" "build-fuzz/seeds/$name")
committed=$(dirname "$harness")/corpus
[ -d "$committed" ] && dirs+=("$committed")

exec "$bin" "${dirs[@]}" -rss_limit_mb=2048 -timeout=5 -max_total_time="$seconds" \
  -artifact_prefix="$findings/" -print_final_stats=1 "$@"
