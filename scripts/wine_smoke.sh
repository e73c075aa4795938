#!/usr/bin/env bash
# Runs the Windows shell's smoke program under wine: scripts/wine_smoke.sh <build-win folder>.
# The wine prefix lives inside that folder; wine's own chatter is off. Every wine step has a
# time-out, and the script waits for the wine server to end before it returns, so nothing of
# wine outlives the test. Exit 77 (a skip) when the cross build or wine is missing.
set -uo pipefail
dir=$(cd "${1:?usage: wine_smoke.sh <build-win folder>}" 2>/dev/null && pwd) || { echo "no $1: skipped"; exit 77; }
exe="$dir/grevel-smoke.exe"
[ -x "$exe" ] || { echo "no $exe (make windows): skipped"; exit 77; }
command -v wine >/dev/null || { echo "wine is not installed: skipped"; exit 77; }

export WINEPREFIX="$dir/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
finish() { timeout 30 wineserver -w || wineserver -k; }
trap finish EXIT

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  timeout 180 wineboot -i >/dev/null 2>&1 || { echo "wineboot failed or timed out"; exit 1; }
  timeout 60 wineserver -w
fi
# Without an X server of its own (a run outside make test) it starts one.
run=(timeout 120 wine "$exe")
if [ -z "${DISPLAY:-}" ]; then run=(xvfb-run -a "${run[@]}"); fi
"${run[@]}" 2>&1 | grep -v '^ALSA lib'
exit "${PIPESTATUS[0]}"
