#!/usr/bin/env bash
# Formats every C and C++ source of the tree with the pinned clang-format, or with --check lists the
# files that are not formatted and fails.
#
#   scripts/format.sh [--check]
set -euo pipefail
cd "$(dirname "$0")/.."

tool=${CLANG_FORMAT:-clang-format-14}
if ! command -v "$tool" >/dev/null; then
  echo "format: $tool is not installed (scripts/setup.sh test installs it)" >&2
  exit 2
fi

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- '*.cpp' '*.h' '*.c')
else
  mapfile -t files < <(find base cmd grevel internal tests tools bench -name '*.cpp' -o -name '*.h' -o -name '*.c' | sort)
fi

if [ "${1:-}" = --check ]; then
  out=$(mktemp)
  trap 'rm -f "$out"' EXIT
  status=0
  printf '%s\0' "${files[@]}" | xargs -0 -n 50 -P "$(nproc)" "$tool" --dry-run --Werror >"$out" 2>&1 || status=$?
  # clang-format names each file it would change, once per place: keep the names.
  mapfile -t bad < <(sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' "$out" | sort -u)
  if [ ${#bad[@]} -gt 0 ]; then
    echo "format: ${#bad[@]} file(s) are not formatted; run 'make format':" >&2
    printf '  %s\n' "${bad[@]}" >&2
    exit 1
  fi
  if [ $status -ne 0 ]; then
    echo "format: $tool failed:" >&2
    cat "$out" >&2
    exit 1
  fi
  exit 0
fi
printf '%s\0' "${files[@]}" | xargs -0 -n 50 -P "$(nproc)" "$tool" -i
