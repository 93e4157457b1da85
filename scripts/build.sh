#!/usr/bin/env bash
# Configures and builds the tree in ./build (or $ZELK_BUILD_DIR).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZELK_BUILD_DIR:-$here/build}"
export CCACHE_BASEDIR="$here"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
# Checkouts in other folders share the cache; debug info keeps the
# compiling folder of whichever built first.
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
jobs="${ZELK_JOBS:-$(nproc)}"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${ZELK_BUILD_TYPE:-RelWithDebInfo}" "$@"
cmake --build "$build" -j "$jobs"
