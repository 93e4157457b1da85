#!/usr/bin/env bash
# Start-up to a shown, painted page: the installed main program (signed in
# by the login stand-in, its first channel the web demo page) against a
# minimal QtWebKit program showing the same page (webview_floor.cpp), both
# under one Xvfb, side by side in one hyperfine run. Each run starts the
# program, returns once the page's colour shows in the page area, and
# closes it. Prints the ratio of the means and each program's peak RSS.
# Target: the main program at most 1.5 x the floor.
#   bash bench/startup/run.sh                 (RUNS=10 WARMUP=2)
#   RUNS=2 WARMUP=0 bash bench/startup/run.sh # smoke run
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${ZELK_BUILD_DIR:-$root/build}"
RUNS="${RUNS:-10}"
WARMUP="${WARMUP:-2}"
command -v hyperfine >/dev/null || { echo "hyperfine is missing: bash scripts/install-deps.sh" >&2; exit 2; }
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
page_port="$(free_port)"
# No web services: the sites and the message server point at closed ports.
demo_point_at "$prefix/Core/Bin" "$page_port" "$(free_port)" "$(free_port)" "$(free_port)" "$work/account.json"
python3 -m http.server --bind 127.0.0.1 --directory "$prefix/Channels/WebDemo" "$page_port" \
  </dev/null >"$work/webpage.log" 2>&1 &
pids+=("$!")
for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$page_port") 2>/dev/null && break; sleep 0.1; done

export BENCH_BIN="$prefix/Core/Bin" BENCH_FLOOR="$floor" BENCH_MSG_TOOL="$msg_tool"
export BENCH_URL="http://127.0.0.1:$page_port/index.html" BENCH_COLOUR="#2E8B57" BENCH_RSS_DIR="$work/rss"
mkdir -p "$BENCH_RSS_DIR"
hyperfine --runs "$RUNS" --warmup "$WARMUP" --export-json "$work/result.json" \
  -n zelk "bash $here/one-run.sh zelk" -n floor "bash $here/one-run.sh floor"
python3 - "$work/result.json" "$BENCH_RSS_DIR" <<'PY'
import json, os, sys
result = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
def rss(name):
    values = [int(v.split()[0]) for v in open(os.path.join(sys.argv[2], name)).read().split("\n") if v.strip()]
    return max(values) / 1024
zelk, floor = result["zelk"]["mean"], result["floor"]["mean"]
print("start-up to a painted page: Zelk %.3f s, QtWebKit floor %.3f s, ratio %.2f (target <= 1.5)"
      % (zelk, floor, zelk / floor))
print("peak RSS: Zelk %.1f MiB, floor %.1f MiB" % (rss("zelk"), rss("floor")))
PY
