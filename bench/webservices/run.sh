#!/usr/bin/env bash
# Serving a package: the web-services stand-in against nginx on loopback,
# each fetched with `curl -o` and with `aria2c -x 8 -s 8`, in one run.
# Prints times, the stand-in's speed as a ratio of nginx's, and both
# servers' peak RSS after a small and after the large file (flat in size).
#
#   SIZE_MIB=1024 bash bench/webservices/run.sh
#   SIZE_MIB=128 bash bench/webservices/run.sh        # quick run
set -euo pipefail
BENCH_NO_TVD=1 source "$(dirname "$0")/../download/common.sh"
SIZE_MIB="${SIZE_MIB:-1024}"
SMALL_MIB="${SMALL_MIB:-16}"
standin="$build/standins/WebServices/ZelkWebServices"
[ -x "$standin" ] || { echo "missing $standin: run scripts/build.sh first" >&2; exit 2; }

make_file "$work/docs/big.bin" "$SIZE_MIB"
make_file "$work/docs/small.bin" "$SMALL_MIB"
# The stand-in serves the same bytes (hard links: it serves no symbolic links).
mkdir -p "$work/ws/files"
ln "$work/docs/big.bin" "$work/ws/files/big.bin"
ln "$work/docs/small.bin" "$work/ws/files/small.bin"
echo '{}' > "$work/ws/world.json"
start_nginx ""
nginx_port="$port"

"$standin" --listen 127.0.0.1:0 --online-listen 127.0.0.1:0 --data "$work/ws" < /dev/null > "$work/ws.out" 2>&1 &
ws_pid=$!
trap 'kill "$ws_pid" 2>/dev/null || true; wait "$ws_pid" 2>/dev/null || true; cleanup' EXIT
for _ in $(seq 100); do grep -qx ready "$work/ws.out" && break; sleep 0.1; done
ws_port="$(sed -n 's/^port //p' "$work/ws.out")"
[ -n "$ws_port" ] || { echo "the stand-in did not start" >&2; cat "$work/ws.out" >&2; exit 2; }

want="$(md5 "$work/docs/big.bin")"
peak() { sed -n 's/^VmHWM:[[:space:]]*//p' "/proc/$1/status"; }
reset_peak() { echo 5 > "/proc/$1/clear_refs" 2>/dev/null || true; }

# fetch NAME URL TOOL: wall time of one download, checked.
fetch() {
  local name="$1" url="$2" tool="$3"
  rm -f "$work/out/"*
  sync
  local t0 t1
  t0="$(now)"
  if [ "$tool" = curl ]; then
    curl -s -o "$work/out/f.bin" "$url"
  else
    aria2c -q -x 8 -s 8 -k 1M --file-allocation=falloc --allow-overwrite=true --auto-file-renaming=false \
      -d "$work/out" -o f.bin "$url"
  fi
  t1="$(now)"
  last="$(elapsed "$t0" "$t1")"
  [ "$(md5 "$work/out/f.bin")" = "$want" ] || { echo "$name: wrong file" >&2; exit 1; }
  printf '%-34s %8ss\n' "$name" "$last"
}
ratio() { $py -c "print(f'{$1 / $2:.2f}x')"; }

for pid in "$nginx_pid" "$ws_pid"; do reset_peak "$pid"; done
curl -s -o /dev/null "http://127.0.0.1:$ws_port/files/small.bin"
curl -s -o /dev/null "http://127.0.0.1:$nginx_port/small.bin"
ws_small="$(peak "$ws_pid")"; nginx_small="$(peak "$nginx_pid")"

echo "file ${SIZE_MIB} MiB on loopback"
fetch "nginx, curl -o" "http://127.0.0.1:$nginx_port/big.bin" curl; n1="$last"
fetch "stand-in, curl -o" "http://127.0.0.1:$ws_port/files/big.bin" curl; s1="$last"
echo "  curl: stand-in at $(ratio "$n1" "$s1") of nginx's speed (target >= 0.5x)"
fetch "nginx, aria2c -x 8 -s 8" "http://127.0.0.1:$nginx_port/big.bin" aria; n8="$last"
fetch "stand-in, aria2c -x 8 -s 8" "http://127.0.0.1:$ws_port/files/big.bin" aria; s8="$last"
echo "  aria2c: stand-in at $(ratio "$n8" "$s8") of nginx's speed (target >= 0.5x)"
echo "peak RSS after ${SMALL_MIB} MiB / after ${SIZE_MIB} MiB (target <= 64 MiB, flat):"
echo "  stand-in $ws_small / $(peak "$ws_pid")"
echo "  nginx    $nginx_small / $(peak "$nginx_pid")"
