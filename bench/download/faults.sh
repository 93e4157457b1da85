#!/usr/bin/env bash
# Fault harness: a rate-limited segmented download is killed with SIGKILL at
# random points and resumed by a new process, again and again; every cycle
# must end with the source's MD5, and the bytes requested again after the
# kills must stay within what the unsaved progress can explain (only
# outstanding ranges are requested again). One cycle changes the server's
# file between a kill and the resume: that resume must start over and end
# with the new file's MD5.
#
# The re-fetch check can only fail where a run brings more than the
# allowance of one kill (the kills come late enough) and a cycle's
# allowance stays below the file size; the script says when the settings
# do not allow that. LOSE_PROGRESS=1 deletes the progress file after each
# kill, as a library that never resumes would: the check must then fail.
#
#   KILLS=12 PER_CYCLE=3 FAULT_MIB=256 PARTS=4 LIMIT_RATE=4m bash bench/download/faults.sh
#   KILLS=4 PER_CYCLE=2 FAULT_MIB=128 bash bench/download/faults.sh      # quick run
#   LOSE_PROGRESS=1 KILLS=4 PER_CYCLE=2 bash bench/download/faults.sh     # must report failures
set -euo pipefail
source "$(dirname "$0")/common.sh"
KILLS="${KILLS:-12}"
PER_CYCLE="${PER_CYCLE:-3}"
FAULT_MIB="${FAULT_MIB:-256}"
PARTS="${PARTS:-4}"
LIMIT_RATE="${LIMIT_RATE:-4m}"
KILL_MIN_MS="${KILL_MIN_MS:-2000}"
KILL_MAX_MS="${KILL_MAX_MS:-4000}"
LOSE_PROGRESS="${LOSE_PROGRESS:-0}"
export ZELK_TVD_SAVE_MS="${ZELK_TVD_SAVE_MS:-250}"
export ZELK_TVD_REPORT_MS="${ZELK_TVD_REPORT_MS:-100}"
export ZELK_TVD_RETRY_MS="${ZELK_TVD_RETRY_MS:-100}"

src="$work/docs/f.bin"
make_file "$src" "$FAULT_MIB"
start_nginx "location /limited/ { alias $work/docs/; limit_rate $LIMIT_RATE; }"
url="http://127.0.0.1:$port/limited/f.bin"
target="$work/out/f.bin"
size=$(( FAULT_MIB * 1024 * 1024 ))
rate_bytes="$($py -c "s='$LIMIT_RATE'.lower(); m={'k':1024,'m':1024*1024}; print(int(s[:-1])*m[s[-1]] if s[-1] in m else int(s))")"
# Unsaved progress per kill: one save interval plus half a second of
# slack at full rate on every segment, and what sat in the socket buffers
# (nginx hands a connection its first 2 MiB at once).
allow_per_kill=$($py -c "print(int($PARTS * ($rate_bytes * ($ZELK_TVD_SAVE_MS / 1000 + 0.5) + 2 * 1024 * 1024)))")
# What the earliest kill leaves behind at least (a few hundred ms go to the
# process start and the size query), and the largest allowance of a cycle.
least_per_run=$($py -c "print(int($PARTS * $rate_bytes * max(0, $KILL_MIN_MS / 1000 - 0.3)))")
cycle_allowance=$(( PER_CYCLE * allow_per_kill ))
echo "allowance ${allow_per_kill} bytes per kill, ${cycle_allowance} per cycle; a run brings at least ${least_per_run}; file ${size}"
if [ "$least_per_run" -le "$allow_per_kill" ] || [ "$cycle_allowance" -ge "$size" ]; then
  echo "warning: with these settings the re-fetch check cannot fail (kill later, or use a larger FAULT_MIB)" >&2
fi
# Bytes that came a second time: each segment request ([start, start +
# bytes sent)) against what earlier requests of the cycle already sent. The
# bytes sent are what nginx handed to the socket, an upper bound of what
# arrived. The two-byte range probes are left out.
refetched_bytes() {
  $py - "$work/nginx/access.log" <<'PY'
import re, sys
seen = []
again = 0
for line in open(sys.argv[1]):
    parts = line.split()
    m = re.search(r'bytes=(\d+)-(\d+)', parts[1])
    if not m or int(m.group(2)) - int(m.group(1)) + 1 <= 2:
        continue
    a = int(m.group(1)); b = a + int(parts[3])
    for (x, y) in seen:
        again += max(0, min(b, y) - max(a, x))
    seen.append((a, b))
print(again)
PY
}

kills=0; cycle=0; failures=0; changed_done=0
while [ "$kills" -lt "$KILLS" ]; do
  cycle=$((cycle + 1))
  if [ "$cycle" -gt $(( KILLS * 2 + 5 )) ]; then
    echo "downloads end before the kills: use a larger FAULT_MIB or a lower LIMIT_RATE" >&2; exit 1
  fi
  rm -f "$target" "$target.tmp" "$target.tmp.cfg"
  : > "$work/nginx/access.log"
  want="$(md5 "$src")"
  in_cycle=0; restarted=0; finished=0
  while [ "$in_cycle" -lt "$PER_CYCLE" ] && [ "$kills" -lt "$KILLS" ]; do
    "$fetch" "$lib" "$url" "$target" --multi --threads "$PARTS" > "$work/run.log" 2>&1 &
    pid=$!
    ms=$(( KILL_MIN_MS + RANDOM % (KILL_MAX_MS - KILL_MIN_MS + 1) ))
    sleep "$(printf '%d.%03d' $((ms / 1000)) $((ms % 1000)))"
    if ! kill -0 "$pid" 2>/dev/null; then wait "$pid" || true; finished=1; break; fi
    kill -9 "$pid"; wait "$pid" 2>/dev/null || true
    kills=$((kills + 1)); in_cycle=$((in_cycle + 1))
    [ "$LOSE_PROGRESS" = 1 ] && rm -f "$target.tmp.cfg"
    # Once, in the middle of a cycle: the server's file changes.
    if [ "$changed_done" = 0 ] && [ "$in_cycle" = 2 ] && [ "$cycle" -ge 2 ]; then
      make_file "$src" "$FAULT_MIB"
      touch -d "+1 hour" "$src"
      want="$(md5 "$src")"
      changed_done=1; restarted=1
      echo "cycle $cycle: server file changed after kill $kills"
    fi
  done
  [ "$finished" = 1 ] || "$fetch" "$lib" "$url" "$target" --multi --threads "$PARTS" > "$work/run.log" 2>&1 || true
  got="$(md5 "$target" 2>/dev/null || echo missing)"
  again="$(refetched_bytes)"
  allowed=$(( size * restarted + in_cycle * allow_per_kill ))
  status=ok
  [ "$got" = "$want" ] || { status="WRONG MD5 ($got, want $want)"; failures=$((failures + 1)); }
  if [ "$again" -gt "$allowed" ]; then
    status="$status; $again bytes came again, more than $allowed"; failures=$((failures + 1))
  fi
  printf 'cycle %2d: %d kill(s)%s, %d bytes came again (%.1f%% of the file): %s\n' "$cycle" "$in_cycle" \
    "$([ "$restarted" = 1 ] && echo ', file changed' || true)" "$again" "$($py -c "print($again * 100 / $size)")" "$status"
done
echo "kills: $kills, cycles: $cycle, failures: $failures$([ "$LOSE_PROGRESS" = 1 ] && echo ' (progress files deleted: failures expected)' || true)"
[ "$failures" = 0 ]
