#!/usr/bin/env bash
# Installs what the project needs, builds it and runs every test with CTest.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/scripts/install-deps.sh"
bash "$here/scripts/build.sh"
build="${ZELK_BUILD_DIR:-$here/build}"
jobs="${ZELK_TEST_JOBS:-$(nproc)}"
cd "$build"
ctest --output-on-failure -j "$jobs" "$@"
