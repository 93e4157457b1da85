#!/usr/bin/env bash
# Start-up to a shown, painted page: the installed main program (signed in
# by the login stand-in, its first channel the web demo page) against a
# minimal QtWebKit program showing the same page (webview_floor.cpp), both
# under one Xvfb in one run, the runs of the two alternating. The stand-ins
# run as scripts/start-demo.sh starts them (web services, the channel page,
# the message server), so the program does its real network work. Each run
# times from the start of the program to the page's colour in the page area
# only (closing is not timed) and notes the peak RSS at that moment.
# Prints medians, the ratio and the RSS ratio.
# Targets: start-up at most 1.3 x the floor, peak RSS at most 1.1 x.
#   bash bench/startup/run.sh                 (RUNS=10 WARMUP=2)
#   RUNS=2 WARMUP=0 bash bench/startup/run.sh # smoke run
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${ZELK_BUILD_DIR:-$root/build}"
RUNS="${RUNS:-10}"
WARMUP="${WARMUP:-2}"
floor="$build/bench/startup/zelk_webview_floor"
msg_tool="$build/tests/support/zelk_msg_tool"
for f in "$floor" "$msg_tool"; do
  [ -x "$f" ] || { echo "missing $f: run scripts/build.sh first" >&2; exit 2; }
done

if [ -z "${BENCH_XVFB:-}" ]; then
  export BENCH_XVFB=1
  exec xvfb-run -a -s "-screen 0 1280x800x24" bash "$0" "$@"
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/zelk-bench-startup.XXXXXX")"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
source "$root/scripts/demo-world.sh"
demo_world "$work"
prefix="$work/Zelk"
demo_install "$build" "$prefix"
# Web services and the channel page, then the message server on the port
# the login record names, with the demo world's rosters.
demo_serve "$prefix" "$prefix/Standins/WebServices" "$work"
rosters=()
for org in "$prefix"/Standins/WebServices/companies/*/org.json; do
  [ -f "$org" ] && rosters+=(--roster "$(basename "$(dirname "$org")")=$org")
done
"$prefix/Standins/ZelkMessageServer" --listen "127.0.0.1:$chat_port" "${rosters[@]}" \
  </dev/null >"$work/messageserver.log" 2>&1 &
pids+=("$!")
wait_for 10 grep -qx ready "$work/messageserver.log" || { echo "the message server did not start" >&2; exit 2; }

export BENCH_BIN="$prefix/Core/Bin" BENCH_FLOOR="$floor" BENCH_MSG_TOOL="$msg_tool"
export BENCH_URL="http://127.0.0.1:$page_port/index.html" BENCH_COLOUR="#2E8B57" BENCH_OUT="$work/out"
mkdir -p "$BENCH_OUT"
for i in $(seq "$WARMUP"); do
  bash "$here/one-run.sh" zelk >/dev/null; bash "$here/one-run.sh" floor >/dev/null
done
rm -f "$BENCH_OUT"/*
for i in $(seq "$RUNS"); do
  bash "$here/one-run.sh" zelk; bash "$here/one-run.sh" floor
done
python3 - "$BENCH_OUT" "$RUNS" <<'PY'
import os, statistics, sys
out = sys.argv[1]
def rows(name):
    return [tuple(float(v) for v in line.split()) for line in open(os.path.join(out, name)) if line.strip()]
zelk, floor = rows("zelk"), rows("floor")
zt, ft = statistics.median(r[0] for r in zelk), statistics.median(r[0] for r in floor)
zr, fr = statistics.median(r[1] for r in zelk) / 1024, statistics.median(r[1] for r in floor) / 1024
print("start to painted page, median of %s: Zelk %.3f s, QtWebKit floor %.3f s, ratio %.2f (target <= 1.3)"
      % (sys.argv[2], zt, ft, zt / ft))
print("peak RSS at the paint, median: Zelk %.1f MiB, floor %.1f MiB, ratio %.2f (target <= 1.1)"
      % (zr, fr, zr / fr))
PY
