#!/usr/bin/env bash
# Installs what the project needs, builds it and runs every test with CTest.
#   --sanitize   build in ./build-sanitize (or $ZELK_BUILD_DIR) with
#                AddressSanitizer and UndefinedBehaviorSanitizer and run the
#                suite there
# Other arguments go to ctest.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
sanitize=0
if [[ "${1:-}" == "--sanitize" ]]; then
  sanitize=1
  shift
fi
bash "$here/scripts/install-deps.sh"
if (( sanitize )); then
  export ZELK_BUILD_DIR="${ZELK_BUILD_DIR:-$here/build-sanitize}"
  bash "$here/scripts/build.sh" -DZELK_SANITIZE=ON -DZELK_BUILD_BENCH=OFF
else
  bash "$here/scripts/build.sh"
fi
build="${ZELK_BUILD_DIR:-$here/build}"
# Most tests wait on processes, windows and sockets more than they compute:
# two per core keep the cores busy (scripts/stress-suite.sh shows the suite
# holds far more).
jobs="${ZELK_TEST_JOBS:-$(( $(nproc) * 2 ))}"
cd "$build"
ctest --output-on-failure -j "$jobs" "$@"
