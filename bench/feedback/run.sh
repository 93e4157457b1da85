#!/usr/bin/env bash
# The feedback upload (a 2 MiB picture) against the web-services stand-in:
# COUNT commits direct, through tinyproxy (CONNECT) and through microsocks
# (SOCKS5), each against one curl process sending the same form COUNT times
# (`curl -F ... --next ...`) through the same proxy in the same run. Prints
# times and our time as a ratio of curl's (target <= 1.3x).
#
#   bash bench/feedback/run.sh
#   COUNT=5 SIZE_KIB=256 bash bench/feedback/run.sh     # smoke run
set -euo pipefail
BENCH_NO_TVD=1 source "$(dirname "$0")/../download/common.sh"
COUNT="${COUNT:-50}"
SIZE_KIB="${SIZE_KIB:-2048}"
standin="$build/standins/WebServices/ZelkWebServices"
client="$build/bench/feedback/bench_feedback"
for f in "$standin" "$client"; do
  [ -x "$f" ] || { echo "missing $f: run scripts/build.sh first" >&2; exit 2; }
done

state="$(sed -n 's/.*\\"formState\\": \\"\([^\\]*\)\\".*/\1/p' "$root/standins/WebServices/make-demo-world.cmake")"
[ -n "$state" ] || { echo "no form state in the demo world" >&2; exit 2; }
mkdir -p "$work/ws"
printf '{"formState": "%s"}\n' "$state" > "$work/ws/world.json"
head -c "$(( SIZE_KIB * 1024 ))" /dev/urandom > "$work/shot.jpg"

pids=()
stop_all() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done; cleanup; }
trap stop_all EXIT
"$standin" --listen 127.0.0.1:0 --online-listen 127.0.0.1:0 --data "$work/ws" < /dev/null > "$work/ws.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do grep -qx ready "$work/ws.out" && break; sleep 0.1; done
site_port="$(sed -n 's/^online-port //p' "$work/ws.out")"
[ -n "$site_port" ] || { echo "the stand-in did not start" >&2; cat "$work/ws.out" >&2; exit 2; }
site="http://127.0.0.1:$site_port"

tp_port="$(free_port)"
printf 'Port %s\nListen 127.0.0.1\nTimeout 30\nMaxClients 64\nAllow 127.0.0.1\nLogLevel Error\n' "$tp_port" > "$work/tinyproxy.conf"
tinyproxy -d -c "$work/tinyproxy.conf" > /dev/null 2>&1 &
pids+=($!)
ms_port="$(free_port)"
microsocks -i 127.0.0.1 -p "$ms_port" > /dev/null 2>&1 &
pids+=($!)
for p in "$tp_port" "$ms_port"; do
  for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null && break; sleep 0.05; done
done

ratio() { $py -c "print(f'{$1 / $2:.2f}x')"; }
# ours MODE [PORT]: COUNT commits from one process.
ours() {
  local t0 t1
  t0="$(now)"
  # Its diagnostic lines go to a file, shown when it fails.
  if ! { if [ "$1" = direct ]; then "$client" "$site" "$work/shot.jpg" "$COUNT"
         else "$client" "$site" "$work/shot.jpg" "$COUNT" "$1" "$2"; fi; } > "$work/client.out" 2>&1; then
    cat "$work/client.out" >&2; exit 1
  fi
  t1="$(now)"
  last="$(elapsed "$t0" "$t1")"
}
# theirs CURL-PROXY-ARGS...: COUNT commits of the same form from one curl
# process (transfers joined by --next), as ours come from one process.
theirs() {
  local t0 t1 i args=() codes
  for i in $(seq "$COUNT"); do
    [ "$i" -gt 1 ] && args+=(--next)
    args+=("$@" -s -o /dev/null -w '%{http_code}\n'
      -F "FORM_VIEW_STATE=$state" -F "__UserID=123456" -F "__SuggestClassID=2"
      -F "__SuggestContent=界面卡顿，请优化" -F "__PicUrl=@$work/shot.jpg;type=image/pjpeg" "$site/Apply.cxml")
  done
  t0="$(now)"
  codes="$(curl "${args[@]}")"
  t1="$(now)"
  [ "$(grep -cx 302 <<<"$codes")" = "$COUNT" ] || { echo "curl: answers $(sort <<<"$codes" | uniq -c | tr '\n' ' ')" >&2; exit 1; }
  last="$(elapsed "$t0" "$t1")"
}

echo "$COUNT commits with a ${SIZE_KIB} KiB picture"
for mode in direct tinyproxy microsocks; do
  case "$mode" in
    direct) ours direct; o="$last"; theirs; c="$last" ;;
    tinyproxy) ours http "$tp_port"; o="$last"; theirs --proxytunnel -x "http://127.0.0.1:$tp_port"; c="$last" ;;
    microsocks) ours socks "$ms_port"; o="$last"; theirs --socks5 "127.0.0.1:$ms_port"; c="$last" ;;
  esac
  printf '%-11s ours %8ss   curl -F --next %8ss   ratio %s (target <= 1.3x)\n' "$mode" "$o" "$c" "$(ratio "$o" "$c")"
done
