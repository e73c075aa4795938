#!/usr/bin/env bash
# Installs the Debian packages a package set needs.
# Idempotent: it asks dpkg what is already there and only calls apt-get for what is missing.
#
#   scripts/setup.sh game     what builds and runs the game and the match server (make run)
#   scripts/setup.sh          the game's set and what the tests, the benchmarks and the Windows
#                             cross-build need (make build, make test; also make asan / make tsan)
#   scripts/setup.sh fuzz     the above and clang 16 with its libFuzzer runtime, for make fuzz
#
# The configure step declares the tests and benchmarks with the rest of the tree, so the game's set
# keeps the small GoogleTest and Google Benchmark headers; the large test-only tools (a browser,
# wine, the mingw-w64 cross compiler, a PostgreSQL server, the X tools that drive the game) come
# with the test set alone.
set -euo pipefail

packages=(
  build-essential g++ cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libfmt-dev nlohmann-json3-dev libstb-dev
  zlib1g-dev libfreetype-dev libpng-dev libjpeg62-turbo-dev
  fonts-dejavu-core fonts-lato
  xvfb xauth
  libsdl2-dev libx11-dev
  libicu-dev
)

# Online play: the game link's WebRTC stack (GStreamer's webrtcbin with the ICE plugin) and the
# match-server session's WebSocket (Boost.Beast, TLS through OpenSSL). `ip` runs the tests that
# need a private network namespace with only loopback.
packages+=(
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev libgstreamer-plugins-bad1.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-nice
  libnice-dev libboost-dev libboost-system-dev libssl-dev iproute2
)

# The match server's ranked ladder: SQLite embedded, PostgreSQL through libpq. Player names fold to
# their confusable skeleton with ICU (libicu-dev, above, with the Unicode confusables data).
packages+=(libsqlite3-dev libpq-dev libicu-dev)

tests=(
  # The end-to-end tests drive the game with xdotool and read windows back with the X tools.
  xdotool x11-utils
  # The PostgreSQL tests start a throwaway server from the postgresql package in a temporary folder.
  postgresql
  # The game link's interoperability tests talk to an independent WebRTC peer: headless Chromium.
  chromium
  # The Windows build: the engine cross-built with mingw-w64 (make windows) and its smoke test
  # run under wine on the X server.
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev
  wine wine64
  # make test checks the sources' formatting with this exact version (scripts/format.sh).
  clang-format-14
  # A faster linker for the many large test programs (the build uses it when it is there).
  lld
  # The check of the libraries' unity batches (cmake/unity_names.py).
  python3
)

[ $# -gt 0 ] || set -- test
for set in "$@"; do
  case "$set" in
    game) ;;
    test) packages+=("${tests[@]}") ;;
    fuzz) packages+=("${tests[@]}" clang-16 libclang-rt-16-dev) ;;
    *) echo "setup: unknown package set '$set' (known: game, test, fuzz)" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  # A Debian installed with a root password has no sudo: say what to do instead of failing on it.
  if ! command -v sudo >/dev/null; then
    echo "setup: ${#missing[@]} packages are missing and installing them needs root, but sudo is not" \
      "installed; run this once, then make again:" >&2
    echo "  su -c 'bash scripts/setup.sh${*:+ $*}'" >&2
    exit 1
  fi
  SUDO="sudo"
fi
echo "setup: installing ${missing[*]}"
# Passed through env: sudo drops the caller's environment, and apt must not stop to ask.
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
