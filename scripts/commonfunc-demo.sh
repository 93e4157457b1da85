#!/usr/bin/env bash
# End-to-end run of the shared library's widgets and proxy from an install
# tree, under Xvfb:
#   bash scripts/commonfunc-demo.sh [build-dir]
# Installs the build into <build>/demo-install, starts the demo there,
# takes screenshots of the whole screen (<build>/screenshots/
# commonfunc-1-dialog.png, commonfunc-2-skin-changed.png), sends the demo's
# skin dialog "SkinChanged:<image>" from another process, then stores a
# manual proxy and fetches a loopback page through tinyproxy (Basic
# authentication) and microsocks (user and password), and once with a wrong
# password, which must fail. Last, it shows push notifications
# (commonfunc-3-notification.png), clicks the link of the newest with
# xdotool (the desktop's handler must get the address, without the token,
# which goes to https sites only) and opens a page with a browser that cannot be started
# (commonfunc-4-browser-failure.png, the failure box). Each window shown must
# carry a real title and open where it belongs, not in the screen's corner.
# Everything runs in a private registry and runtime folder; only loopback
# ports are used.
set -euo pipefail
source "$(dirname "$0")/own-process-group.sh"
source "$(dirname "$0")/demo-world.sh"
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$here/build}" && pwd)"

if [ "${ZELK_DEMO_INSIDE_X:-}" != 1 ]; then
  prefix="$build/demo-install/Zelk"
  rm -rf "$build/demo-install"
  cmake --install "$build" --prefix "$prefix" >/dev/null
  cmake --install "$build" --prefix "$prefix" --component demo >/dev/null
  export ZELK_DEMO_INSIDE_X=1 ZELK_DEMO_PREFIX="$prefix"
  exec bash "$here/scripts/xvfb-run.sh" -a -s "-screen 0 1280x800x24" bash "$0" "$build"
fi

prefix="$ZELK_DEMO_PREFIX"
demo="$prefix/Core/Bin/zelk_commonfunc_demo"
sender="$build/tests/auto/commonfunc/skindialog/skin_sender"
shots="$build/screenshots"
mkdir -p "$shots"
unset QT_QPA_PLATFORM
for v in http_proxy https_proxy all_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY no_proxy NO_PROXY; do unset "$v"; done

world="$(mktemp -d)"
pids=()
cleanup() {
  kill_ours TERM "${pids[@]}"
  wait "${pids[@]}" 2>/dev/null || true
  rm -rf "$world"
}
trap cleanup EXIT
mkdir -p "$world"/{registry,runtime,config,data,web,home}
chmod 700 "$world/runtime"
# The home too: nothing of the user's own is read or written.
export HOME="$world/home" ZELK_REGISTRY_DIR="$world/registry" ZELK_RUNTIME_DIR="$world/runtime" XDG_RUNTIME_DIR="$world/runtime"
export XDG_CONFIG_HOME="$world/config" XDG_DATA_HOME="$world/data"

fail() { echo "commonfunc-demo: $*" >&2; exit 1; }
# demo_says PID NAME FILE: for a failure message, how the demo stands and
# what it wrote to FILE.
demo_says() { echo "the $2 demo is $(program_state "$1"); it wrote: $(cat "$3" 2>/dev/null)"; }
ended() { ! running "$1"; }

# 1. The window, and the skin change from another process.
"$demo" > "$world/demo.out" 2>"$world/demo.err" &
pids+=($!)
wait_for 60 grep -q '^skin-window ' "$world/demo.out" \
  || fail "no line 'skin-window' within 60 s: $(demo_says "${pids[0]}" skin "$world/demo.err")"
# The demo puts its dialog at 160,120; the message centre places itself.
window_check commonfunc-1-dialog 接收文件 160 120 >/dev/null \
  || fail "the dialog's title or place: $(demo_says "${pids[0]}" skin "$world/demo.err")"
window_check commonfunc-1-dialog 消息中心 >/dev/null \
  || fail "the message centre's title or place: $(demo_says "${pids[0]}" skin "$world/demo.err")"
sleep 0.5 # both windows paint before the picture
import -window root "$shots/commonfunc-1-dialog.png"
titles_real commonfunc-1-dialog || fail "a window without a title"
convert -size 30x1200 gradient:'#3aa35c-#1f7a44' -rotate -90 "$world/绿色皮肤.png"
# Found by its window property, as the main program finds its windows.
answer="$("$sender" ZELK_SKIN_DEMO copydata "SkinChanged:$world/绿色皮肤.png")"
[ "$answer" = "answer 1" ] || fail "skin change not answered: $answer"
sleep 0.5
import -window root "$shots/commonfunc-2-skin-changed.png"
kill "${pids[0]}"

# 2. The stored manual proxy, through real proxies.
echo "through the stored proxy" > "$world/web/page.txt"
python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$world/web" >"$world/web.log" 2>&1 &
pids+=($!)
for _ in $(seq 600); do grep -q "^Serving HTTP on .* port [0-9]" "$world/web.log" && break; sleep 0.1; done
web_port="$(sed -nE 's/^Serving HTTP on .* port ([0-9]+) .*/\1/p' "$world/web.log")"
[ -n "$web_port" ] || fail "the web server did not start"
# tinyproxy needs its port named; microsocks takes port 0.
start_tinyproxy() {
  printf 'Port %s\nListen 127.0.0.1\nTimeout 30\nAllow 127.0.0.1\nLogLevel Error\nBasicAuth demo s3cret\n' \
    "$1" > "$world/tinyproxy.conf"
  tinyproxy -d -c "$world/tinyproxy.conf" >/dev/null 2>&1 &
  server_pid=$!
  pids+=("$server_pid")
}
on_free_port start_tinyproxy || fail "tinyproxy did not start"
tiny_port="$server_port"
microsocks -i 127.0.0.1 -p 0 -u demo -P s3cret >/dev/null 2>&1 &
pids+=($!)
socks_port="$(own_port "$!")" || fail "microsocks did not start"

url="http://127.0.0.1:$web_port/page.txt"
check_fetch() { # type port password expect(ok|fail)
  "$demo" --set-proxy "$1" 127.0.0.1 "$2" demo "$3" >/dev/null || fail "proxy not stored"
  # The password is stored scrambled only.
  ! grep -rq "$3" "$ZELK_REGISTRY_DIR" || fail "clear password in the store"
  local out
  out="$("$demo" --fetch "$url" || true)"
  echo "$out"
  if [ "$4" = ok ]; then
    grep -q '^fetched 200 through the stored proxy$' <<<"$out" || fail "fetch through type $1 failed"
  else
    grep -q '^failed ' <<<"$out" || fail "fetch with a wrong password through type $1 succeeded"
  fi
}
check_fetch 0 "$tiny_port" s3cret ok
check_fetch 1 "$socks_port" s3cret ok
check_fetch 0 "$tiny_port" wrong-pw fail
check_fetch 1 "$socks_port" wrong-pw fail

# 3. Push notifications: the window slides in; a click on the link opens it.
# The token goes only to the configured sites over https, so this plain-http
# link opens as it is.
opened="$world/shell.log"
demo_desktop "$world/desktop" "$opened"
link="http://127.0.0.1:18080/vux.html"
"$demo" --notifications "$link" > "$world/notify.out" 2>"$world/notify.err" &
notify_pid=$!
pids+=("$notify_pid")
wait_for 60 grep -q '^notification-link ' "$world/notify.out" \
  || fail "no line 'notification-link' within 60 s: $(demo_says "$notify_pid" notification "$world/notify.err")"
read -r _ x y < <(grep '^notification-link ' "$world/notify.out")
import -window root "$shots/commonfunc-3-notification.png"
window_check commonfunc-3-notification 用户体验改进计划 >/dev/null \
  || fail "the notification's title or place: $(demo_says "$notify_pid" notification "$world/notify.err")"
titles_real commonfunc-3-notification || fail "a window without a title"
xdotool mousemove "$x" "$y" click 1
wait_for 60 test -s "$opened" || fail "the desktop's handler got nothing within 60 s of the click on the link"
grep -qx "open-url	$link" "$opened" \
  || fail "the link did not open as it is: $(cat "$opened" 2>/dev/null)"
kill "$notify_pid"
# Gone before the next demo starts: the windows listed at a failure are
# the next one's only.
wait_for 60 ended "$notify_pid" || fail "the notification demo did not end within 60 s of its SIGTERM"

# 4. A browser that cannot be started: the failure box, the address on the clipboard.
touch "$world/chrome" # not executable
# The store's key lines double their backslashes; a key is listed as a
# sub-key only when it has a line of its own.
printf '[SOFTWARE\\\\Clients\\\\StartMenuInternet\\\\Google Chrome]\n\n[SOFTWARE\\\\Clients\\\\StartMenuInternet\\\\Google Chrome\\\\shell\\\\open\\\\command]\n""=sz:"\\"%s\\""\n' \
  "$world/chrome" >> "$ZELK_REGISTRY_DIR/HKEY_LOCAL_MACHINE.reg"
"$demo" --open-url "http://127.0.0.1:18080/special_thanks" > /dev/null 2>"$world/open.err" &
open_pid=$!
pids+=("$open_pid")
# The failure is logged before the box is shown; the box, modal, holds
# the program until it is ended.
wait_for 60 grep -q 'result 2, browser' "$world/open.err" \
  || fail "no start failure logged within 60 s: $(demo_says "$open_pid" open-url "$world/open.err")"
window_check commonfunc-4-browser-failure 打开浏览器error >/dev/null \
  || fail "the failure box's title or place: $(demo_says "$open_pid" open-url "$world/open.err")"
sleep 0.5 # the box paints before the picture
import -window root "$shots/commonfunc-4-browser-failure.png"
titles_real commonfunc-4-browser-failure || fail "a window without a title"
kill "$open_pid"
echo "commonfunc-demo: screenshots in $shots"
