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
if (( ! sanitize )); then
  exec ctest --output-on-failure -j "$jobs" "$@"
fi
status=0
ctest --output-on-failure -j "$jobs" "$@" || status=$?
# A finding in a helper process (a stand-in, the updater a test starts) ends
# that process, which a test may read as an ordinary failure of it: any
# report in the output fails the run.
found="$(awk '/^[0-9]+\/[0-9]+ Test: /{t=$3} /runtime error:|ERROR: (Address|Leak)Sanitizer/{print t}' \
  Testing/Temporary/LastTest.log | sort -u)"
if [ -n "$found" ]; then
  echo "test.sh: sanitizer reports in the output of:" $found >&2
  exit 1
fi
exit "$status"
