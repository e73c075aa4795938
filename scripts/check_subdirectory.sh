#!/usr/bin/env bash
# Checks that another CMake project can take this tree in with add_subdirectory: a tiny project in
# a temporary folder adds the tree, links the base library into a program, builds and runs it.
# Libraries that came out empty there would fail the link.
# Usage: scripts/check_subdirectory.sh [tree]   (the tree defaults to this script's own)
set -euo pipefail

tree="$(cd "${1:-$(dirname "$0")/..}" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/outer"
cat > "$work/outer/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.22)
project(outer LANGUAGES C CXX)
add_subdirectory("$tree" corvalinth EXCLUDE_FROM_ALL)
add_executable(outer main.cpp)
target_link_libraries(outer PRIVATE base)
CMAKE
cat > "$work/outer/main.cpp" <<'CPP'
#include <cstdio>

#include "base/error.h"

int main() {
  base::Error e = base::Errorf("linked from {}", "outside");
  std::puts(e.Message().c_str());
  return e.Message() == "linked from outside" ? 0 : 1;
}
CPP

generator=()
if command -v ninja >/dev/null; then generator=(-G Ninja); fi
cmake -S "$work/outer" -B "$work/build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Debug >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; echo "check_subdirectory: configure failed"; exit 1; }
cmake --build "$work/build" --target outer --parallel 2 >"$work/build.log" 2>&1 ||
  { cat "$work/build.log"; echo "check_subdirectory: build failed"; exit 1; }
"$work/build/outer"
echo "check_subdirectory: ok"
