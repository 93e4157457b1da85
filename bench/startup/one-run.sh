#!/usr/bin/env bash
# One start of a program for bench/startup/run.sh: starts it, returns once
# its page shows (the page's colour in the page area), notes its peak RSS and
# closes it (the main program by message 3027, the floor by SIGTERM).
#   bash one-run.sh zelk|floor      (environment from run.sh)
set -euo pipefail
which="$1"
case "$which" in
  zelk) (cd "$BENCH_BIN" && exec ./Zelk) >/dev/null 2>&1 & ;;
  floor) "$BENCH_FLOOR" "$BENCH_URL" >/dev/null 2>&1 & ;;
  *) exit 64 ;;
esac
pid=$!
for _ in $(seq 3000); do
  colour="$(import -window root -crop 1x1+900+300 +repage -depth 8 txt:- 2>/dev/null | grep -o '#[0-9A-F]\{6\}' | head -1 || true)"
  [ "$colour" = "$BENCH_COLOUR" ] && break
  kill -0 "$pid" 2>/dev/null || { echo "$which ended before its page showed" >&2; exit 1; }
  sleep 0.01
done
[ "$colour" = "$BENCH_COLOUR" ] || { echo "$which: no page within 30 s" >&2; kill -KILL "$pid"; exit 1; }
sed -n 's/^VmHWM:[[:space:]]*//p' "/proc/$pid/status" >>"$BENCH_RSS_DIR/$which"
if [ "$which" = zelk ]; then
  "$BENCH_MSG_TOOL" send ZELK_MAIN_FRAME 3027 0 0 5000 >/dev/null || kill -TERM "$pid"
else
  kill -TERM "$pid"
fi
for _ in $(seq 1000); do kill -0 "$pid" 2>/dev/null || break; sleep 0.01; done
kill -KILL "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
