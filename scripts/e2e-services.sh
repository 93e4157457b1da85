#!/usr/bin/env bash
# End-to-end run of the main program's online services from an installed
# tree under Xvfb: both proxy choices point at tinyproxy; the membership
# chain signs on through the sign-on stand-in (the registry's "UserId" gets
# the account's online number) and bus message 328 reaches a listener; with
# the web services stopped, the sign-in check asks the login stand-in to
# reconnect; a driver commits feedback with a picture through tinyproxy.
#   bash scripts/e2e-services.sh BUILD_DIR SERVICES_DRIVER BUS_CLIENT
set -euo pipefail
source "$(dirname "$0")/own-process-group.sh"
build="$(cd "$1" && pwd)"
driver="$2"
bus_client="$3"
# A tool that was not built would otherwise show only as a wait that runs out.
for tool in "$driver" "$bus_client"; do
  [ -x "$tool" ] || { echo "e2e-services: FAILED: not built: $tool (build the whole tree first)" >&2; exit 1; }
done

if [ -z "${ZELK_E2E_XVFB:-}" ]; then
  export ZELK_E2E_XVFB=1
  exec bash "$(dirname "$0")/xvfb-run.sh" -a -s "-screen 0 1280x800x24" bash "$0" "$@"
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/zelk-e2e-services.XXXXXX")"
pids=()
zelk_pid=
web_pid=
listener_pid=
cleanup() {
  status=$?
  kill_ours KILL "$zelk_pid"
  kill_ours KILL "$listener_pid"
  kill_ours TERM "$web_pid"
  kill_ours TERM "${pids[@]}"
  for pid in "${pids[@]}" $web_pid; do wait "$pid" 2>/dev/null || true; done
  if [ "$status" -ne 0 ]; then
    echo "--- program log"; cat "$work"/Zelk/Core/Bin/log/Zelk.log* 2>/dev/null | tail -40 || true
    echo "--- web services"; tail -20 "$work/webservices.log" 2>/dev/null || true
    echo "--- requests"; tail -20 "$work/requests.log" 2>/dev/null || true
    echo "--- tinyproxy"; tail -20 "$work/tinyproxy.log" 2>/dev/null || true
    echo "--- login calls"; cat "$work/login-calls.log" 2>/dev/null || true
    echo "--- bus listener"; cat "$work/bus.out" 2>/dev/null || true
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
fail() { echo "e2e-services: FAILED: $*" >&2; exit 1; }
step() { echo "e2e-services: $*"; }

source "$(dirname "$0")/demo-world.sh"
demo_world "$work"
export ZELK_LOGIN_CALL_LOG="$work/login-calls.log"

prefix="$work/Zelk"
demo_install "$build" "$prefix"
bin="$prefix/Core/Bin"
[ -x "$bin/Zelk" ] || fail "no Core/Bin/Zelk in the install tree"
ls "$prefix"/Core/Service/libnpSignon.so >/dev/null 2>&1 || fail "no sign-on component in Core/Service"

# Nothing serves the channel page or the chat port here.
hold_port "$work" || fail "no port for the channel page"
page_port="$held_port"
hold_port "$work" || fail "no port for the chat server"
chat_port="$held_port"

web_services_start "$prefix" "$prefix/Standins/WebServices" "$work" || fail "the web services did not start"
# tinyproxy needs its port named.
start_tinyproxy() {
  cat >"$work/tinyproxy.conf" <<CONF
Port $1
Listen 127.0.0.1
Timeout 30
MaxClients 32
Allow 127.0.0.1
LogLevel Info
LogFile "$work/tinyproxy.log"
CONF
  tinyproxy -d -c "$work/tinyproxy.conf" </dev/null >"$work/tinyproxy.out" 2>&1 &
  server_pid=$!
  pids+=("$server_pid")
}
on_free_port start_tinyproxy || fail "tinyproxy did not start"
proxy_port="$server_port"

demo_point_at "$bin" "$page_port" "$web_port" "$online_port" "$chat_port" "$work/account.json"
# Short service checks; the reachability check asks the web services.
cat >>"$bin/config.ini" <<INI

[Timers]
ServiceCheckMs=5000

[Network]
InternetCheckHost=127.0.0.1:$web_port
InternetCheckTimeout=1000
INI
ZELK_CONFIG_DIR="$bin" "$driver" proxy "$proxy_port" | grep -qx 'proxy 1' || fail "the proxy settings were not stored"
# The sign-on component's service: the stand-in's online-service port.
export ZELK_NPSIGNON_SERVER="http://127.0.0.1:$online_port"

step "start; a listener for bus message 328 as soon as the bus centre is there"
(cd "$bin" && exec ./Zelk) >"$work/zelk.out" 2>&1 &
zelk_pid=$!
# The listener ends when its input ends: a fifo this script holds open.
mkfifo "$work/bus.in"
exec 4<>"$work/bus.in"
listen_328() {
  [ -z "$listener_pid" ] || { kill_ours KILL "$listener_pid"; wait "$listener_pid" 2>/dev/null; } || true
  "$bus_client" listen 328 <"$work/bus.in" >"$work/bus.out" 2>&1 &
  listener_pid=$!
  wait_for 2 listener_answered && grep -qx 'registered 1' "$work/bus.out"
}
# The listener said whether it registered, or ended without a word.
listener_answered() { grep -q '^registered ' "$work/bus.out" || ! kill -0 "$listener_pid" 2>/dev/null; }
wait_for 60 listen_328 || fail "no bus centre to listen to"

step "the membership chain signs on through the proxy"
wait_for 60 grep -q '^got 328' "$work/bus.out" || fail "bus message 328 did not arrive"
grep -rq '"UserId"=dword:20001' "$ZELK_REGISTRY_DIR" || fail "the registry's UserId is not the account's online number"
grep -q "CONNECT 127.0.0.1:$online_port" "$work/tinyproxy.log" || fail "the sign-on did not go through tinyproxy"
grep -q '/sso/userinfo' "$work/requests.log" || fail "the web services saw no user-information request"
kill -0 "$zelk_pid" || fail "the program ended"

step "feedback with a picture through tinyproxy"
convert -size 64x48 xc:'#3091f2' "$work/shot.png"
tunnels_before="$(grep -c "CONNECT 127.0.0.1:$online_port" "$work/tinyproxy.log" || true)"
answer="$(ZELK_CONFIG_DIR="$bin" "$driver" feedback 20001 "$work/shot.png")" || true
# The transport writes its own diagnostic lines to standard output too.
grep -qx 'committed 1' <<<"$answer" || fail "the feedback was not committed: $answer"
[ "$(grep -c "CONNECT 127.0.0.1:$online_port" "$work/tinyproxy.log")" -gt "$tunnels_before" ] \
  || fail "tinyproxy saw no CONNECT for the feedback"
grep 'Apply.cxml' "$work/requests.log" | grep -q '"name":"__PicUrl"' || fail "the site did not log the picture part"

step "the web services stop: the sign-in check asks for a reconnect"
grep -qx reconnect "$ZELK_LOGIN_CALL_LOG" 2>/dev/null && fail "a reconnect was asked while the services ran"
kill -TERM "$web_pid"; wait "$web_pid" 2>/dev/null || true; web_pid=
wait_for 60 grep -q reconnect "$ZELK_LOGIN_CALL_LOG" || fail "no reconnect after the web services stopped"
kill -0 "$zelk_pid" || fail "the program ended"
step "passed"
