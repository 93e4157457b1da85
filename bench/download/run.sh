#!/usr/bin/env bash
# Download throughput of the library against curl (single part) and aria2c
# (N parts), all from one nginx on loopback to the same file system, plus a
# per-connection rate-limited run where N segments should approach N times
# the limit. Prints times, ratios, peak RSS and thread counts.
#
#   SIZE_MIB=1024 PARTS="4 8" LIMIT_RATE=20m LIMITED_MIB=200 bash bench/download/run.sh
#   SIZE_MIB=64 LIMITED_MIB=32 bash bench/download/run.sh     # quick run
set -euo pipefail
source "$(dirname "$0")/common.sh"
SIZE_MIB="${SIZE_MIB:-1024}"
PARTS="${PARTS:-4 8}"
LIMIT_RATE="${LIMIT_RATE:-20m}"
LIMITED_MIB="${LIMITED_MIB:-200}"
# The library's own report interval (1000 ms) unless set: a task whose
# transfer has ended is completed at once, not at the next report.
[ -n "${ZELK_TVD_REPORT_MS:-}" ] && export ZELK_TVD_REPORT_MS

make_file "$work/docs/big.bin" "$SIZE_MIB"
make_file "$work/docs/limited.bin" "$LIMITED_MIB"
start_nginx "location /limited/ { alias $work/docs/; limit_rate $LIMIT_RATE; }"
url="http://127.0.0.1:$port/big.bin"
want="$(md5 "$work/docs/big.bin")"
have_time=0; [ -x /usr/bin/time ] && have_time=1

# measure NAME CMD...: wall time and (with /usr/bin/time) peak RSS.
measure() {
  local name="$1"; shift
  rm -f "$work/out/"*
  sync
  local t0 t1 rss="-"
  t0="$(now)"
  if [ "$have_time" = 1 ]; then
    /usr/bin/time -f "%M" -o "$work/rss" "$@" > "$work/log" 2>&1
    rss="$(tail -1 "$work/rss")"
  else
    "$@" > "$work/log" 2>&1
  fi
  t1="$(now)"
  last_time="$(elapsed "$t0" "$t1")"
  last_rss="$rss"
  last_stats="$(grep '^stats' "$work/log" || true)"
  local got
  got="$(md5 "$work/out/f.bin" 2>/dev/null || echo none)"
  [ "$got" = "$want" ] || [ "$name" = limited ] || { echo "$name: wrong file ($got)" >&2; cat "$work/log" >&2; exit 1; }
  printf '%-28s %8ss  peak RSS %8s KiB  %s\n' "$name" "$last_time" "$last_rss" "$last_stats"
}
ratio() { $py -c "print(f'{$1 / $2:.2f}x')"; }

echo "file ${SIZE_MIB} MiB from nginx on loopback; report interval ${ZELK_TVD_REPORT_MS:-1000} ms; load $(cut -d' ' -f1-3 /proc/loadavg)"
measure "curl -o" curl -s -o "$work/out/f.bin" "$url"
t_curl="$last_time"
measure "TvDownload single part" "$fetch" "$lib" "$url" "$work/out/f.bin" --stats
t_one="$last_time"
echo "  single part vs curl: $(ratio "$t_curl" "$t_one") (target >= 0.95x)"
for n in $PARTS; do
  measure "aria2c -x $n -s $n" aria2c -q -x "$n" -s "$n" -k 1M --file-allocation=falloc \
    --allow-overwrite=true --auto-file-renaming=false -d "$work/out" -o f.bin "$url"
  t_aria="$last_time"
  measure "TvDownload $n parts" "$fetch" "$lib" "$url" "$work/out/f.bin" --multi --threads "$n" --stats
  echo "  $n parts vs aria2c: $(ratio "$t_aria" "$last_time") (target >= 1.0x)"
done

echo "per-connection limit $LIMIT_RATE, ${LIMITED_MIB} MiB"
lurl="http://127.0.0.1:$port/limited/limited.bin"
limit_bytes="$($py -c "s='$LIMIT_RATE'.lower(); m={'k':1024,'m':1024*1024}; print(int(s[:-1])*m[s[-1]] if s[-1] in m else int(s))")"
for n in 1 $PARTS; do
  if [ "$n" = 1 ]; then args=(); else args=(--multi --threads "$n"); fi
  measure "limited" "$fetch" "$lib" "$lurl" "$work/out/f.bin" "${args[@]}" --stats
  $py -c "
size=$LIMITED_MIB*1024*1024; t=$last_time; rate=size/t
print(f'  {$n} segment(s): {rate/1048576:.1f} MiB/s = {rate/($n*$limit_bytes):.2f} of {$n} x limit')"
done
