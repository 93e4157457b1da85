#!/usr/bin/env bash
# One start of a program for bench/startup/run.sh: starts it, waits until its
# page shows (the page's colour in the page area), appends "<seconds from the
# start> <peak RSS KiB>" to $BENCH_OUT/<which> and closes it (the main
# program by message 3027, the floor by SIGTERM); closing is not timed.
#   bash one-run.sh zelk|floor      (environment from run.sh)
set -euo pipefail
which="$1"
t0="$(date +%s.%N)"
case "$which" in
  zelk) (cd "$BENCH_BIN" && exec ./Zelk) >/dev/null 2>&1 & ;;
  floor) "$BENCH_FLOOR" "$BENCH_URL" >/dev/null 2>&1 & ;;
  *) exit 64 ;;
esac
pid=$!
colour=""
# A point in the page's header, below the main window's title bar and clear
# of the floating bar; each look takes a few tens of milliseconds, so the
# wait is bounded by time, not by a count of looks.
deadline=$(( $(date +%s) + 30 ))
while [ "$(date +%s)" -lt "$deadline" ]; do
  colour="$(import -window root -crop 1x1+900+60 +repage -depth 8 txt:- 2>/dev/null | grep -o '#[0-9A-F]\{6\}' | head -1 || true)"
  [ "$colour" = "$BENCH_COLOUR" ] && break
  kill -0 "$pid" 2>/dev/null || { echo "$which ended before its page showed" >&2; exit 1; }
  sleep 0.005
done
t1="$(date +%s.%N)"
[ "$colour" = "$BENCH_COLOUR" ] || { echo "$which: no page within 30 s" >&2; kill -KILL "$pid"; exit 1; }
rss="$(sed -n 's/^VmHWM:[[:space:]]*\([0-9]*\).*/\1/p' "/proc/$pid/status")"
echo "$(python3 -c "print(f'{$t1 - $t0:.3f}')") $rss" >>"$BENCH_OUT/$which"
if [ "$which" = zelk ]; then
  "$BENCH_MSG_TOOL" send ZELK_MAIN_FRAME 3027 0 0 5000 >/dev/null || kill -TERM "$pid"
else
  kill -TERM "$pid"
fi
for _ in $(seq 1000); do kill -0 "$pid" 2>/dev/null || break; sleep 0.01; done
kill -KILL "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
