#!/usr/bin/env bash
# The whole suite under load, outside CI:
#   bash scripts/stress-suite.sh [--cores LIST] [build-dir] [rounds]
# Runs `ctest -j16` over an existing build [rounds] times in a row (5 by
# default) while `stress-ng --cpu $(nproc)` keeps every core busy, then once
# more pinned to two cores (`taskset -c 0,1`, no hog). Starts and stops the
# hog itself. Prints one line a run (passed, failed, seconds) and the names
# that failed; the exit code is 1 when any run failed. Logs of every run are
# kept in <build>/stress-logs.
#   --cores LIST  everything on these cores only (a taskset list, e.g. 0-3):
#                 the hog keeps each of them busy, the loaded runs are
#                 pinned to them, the last one without the hog to the
#                 first two of them
#   ZELK_STRESS_CTEST_ARGS  more arguments for ctest (e.g. "-R tst_relay")
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cores=
if [ "${1:-}" = --cores ]; then
  cores="${2:?--cores needs a list of cores}"
  shift 2
fi
build="$(cd "${1:-$here/build}" && pwd)"
rounds="${2:-5}"
pin=()
[ -z "$cores" ] || pin=(taskset -c "$cores")
hogs="$("${pin[@]}" nproc)"
# The pinned run: two cores, the first two of the list.
two=0,1
if [ -n "$cores" ]; then
  two="$(python3 -c 'import sys
cores = []
for part in sys.argv[1].split(","):
    a, _, b = part.partition("-")
    cores += range(int(a), int(b or a) + 1)
print(",".join(map(str, cores[:2])))' "$cores")"
fi
logs="$build/stress-logs"
mkdir -p "$logs"
# shellcheck disable=SC2206
extra=(${ZELK_STRESS_CTEST_ARGS:-})

hog_pid=
stop_hog() {
  if [ -n "$hog_pid" ]; then
    kill -TERM "$hog_pid" 2>/dev/null || true
    wait "$hog_pid" 2>/dev/null || true
    hog_pid=
  fi
}
trap stop_hog EXIT
trap 'exit 130' INT TERM

failed_any=0
# run NAME PREFIX...: one ctest run over the build, prefixed by PREFIX.
run() {
  local name="$1"; shift
  local log="$logs/$name.log" start=$SECONDS status=0
  (cd "$build" && "$@" ctest -j16 --output-on-failure "${extra[@]}") >"$log" 2>&1 || status=$?
  local summary
  summary="$(grep -E '^[0-9]+% tests passed' "$log" | tail -n 1 || true)"
  printf '%-10s %s (%d s)\n' "$name" "${summary:-no summary, ctest exit $status}" "$((SECONDS - start))"
  if [ "$status" -ne 0 ]; then
    failed_any=1
    sed -n '/The following tests FAILED/,$p' "$log" | sed 's/^/    /'
  fi
}

# The hog dies with this script, however it ends.
"${pin[@]}" setpriv --pdeathsig TERM -- stress-ng --cpu "$hogs" --quiet &
hog_pid=$!
echo "stress-suite: stress-ng --cpu $hogs running${cores:+ on cores $cores}; $rounds runs of ctest -j16"
for i in $(seq "$rounds"); do
  run "loaded-$i" "${pin[@]}"
done
stop_hog

echo "stress-suite: one run pinned to cores $two"
run "pinned" taskset -c "$two"

exit "$failed_any"
