#!/usr/bin/env bash
# End-to-end run of the installed demo, as a user would see it: installs the
# tree into a temporary prefix, starts the stand-in web services and the web
# page on free loopback ports, and drives the main program under Xvfb:
# sign-in and the first page, a text command, a task-bar click, a page's
# badge on its task-bar button, the support chat asked for by message 3056,
# hiding and a second start, and the quit protocol. Screenshots are kept in
# SHOTS; the main window must carry its title and cover the screen from 0,0.
#   bash scripts/e2e-demo.sh BUILD_DIR MSG_TOOL SHOTS
set -euo pipefail
source "$(dirname "$0")/own-process-group.sh"
build="$(cd "$1" && pwd)"
msg_tool="$2"
shots="$3"

if [ -z "${ZELK_E2E_XVFB:-}" ]; then
  export ZELK_E2E_XVFB=1
  exec bash "$(dirname "$0")/xvfb-run.sh" -a -s "-screen 0 1280x800x24" bash "$0" "$@"
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/zelk-e2e.XXXXXX")"
pids=()
zelk_pid=
cleanup() {
  status=$?
  kill_ours KILL "$zelk_pid"
  kill_ours TERM "${pids[@]}"
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  if [ "$status" -ne 0 ]; then
    echo "--- program log"; cat "$work"/Zelk/Core/Bin/log/Zelk.log* 2>/dev/null | tail -40 || true
    echo "--- web services"; tail -20 "$work/webservices.log" 2>/dev/null || true
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
fail() { echo "e2e: FAILED: $*" >&2; exit 1; }
step() { echo "e2e: $*"; }

source "$(dirname "$0")/demo-world.sh"
demo_world "$work"
export ZELK_DEMO_PAGE_LOG="$work/demo.log"
# Links the program opens are written here instead of reaching a browser.
opened="$work/shell.log"
demo_desktop "$work/desktop" "$opened"

prefix="$work/Zelk"
demo_install "$build" "$prefix"
bin="$prefix/Core/Bin"
[ -x "$bin/Zelk" ] || fail "no Core/Bin/Zelk in the install tree"

# The installation points at the ports of this run; the message server's
# port is one nobody listens on.
demo_serve "$prefix" "$prefix/Standins/WebServices" "$work" || fail "the stand-ins did not start"
# Every window the programs show fits its texts.
demo_fit_check "$build" "$work/fit.log" || fail "no fit check"

visible() { xdotool search --onlyvisible --name '^TorvanZelk$' >/dev/null 2>&1; }
mkdir -p "$shots"
shot() { import -window root "$shots/$1.png"; }
# The page area: below the title band, above the task bar.
page_x=900 page_y=300
page_shows() { # name colour
  shot "$1" && near "$(pixel "$shots/$1.png" "$page_x" "$page_y")" "$2"
}
WEB_COLOUR="242,247,244"   # the web demo page's ground
TASK_COLOUR="233,247,241"  # DemoPage's ground for channel id 2

step "start; the stand-in signs in"
(cd "$bin" && exec ./Zelk) >"$work/zelk.out" 2>&1 &
zelk_pid=$!
wait_for 60 visible || fail "no visible main window"
wait_for 30 page_shows 01-web-page "$WEB_COLOUR" \
  || fail "the page area does not show the web page's colour ($(pixel "$shots/01-web-page.png" $page_x $page_y))"
# The main window covers the screen; every window shown has a real title.
window_check 01-web-page TorvanZelk 0 0 >/dev/null || fail "the main window's title or place"
titles_real 01-web-page || fail "a window without a title"

step "a text command from another program"
answer="$("$msg_tool" copydata ZELK_MAIN_FRAME 0 '_Channel=任务;hello' 5000)"
[ "$answer" = "answer 0" ] || fail "copy data answered: $answer"
wait_for 10 grep -qx 'onMsg 2 hello' "$ZELK_DEMO_PAGE_LOG" || fail "the task page did not get hello"

step "task-bar clicks"
# The buttons are found by their icons' colours in the bottom band.
button_at() { # file colour(hex) -> "x y": the middle of its pixels in the task bar
  convert "$1" -crop 1280x100+0+700 +repage txt:- | grep -i "$2" \
    | sed -E 's/^([0-9]+),([0-9]+):.*/\1 \2/' | awk '{ x += $1; y += $2; n++ } END { if (n > 200) printf "%d %d\n", x / n, y / n }'
}
click_button() { # colour(hex)
  shot buttons
  local at
  at="$(button_at "$shots/buttons.png" "$1")"
  [ -n "$at" ] || fail "no task-bar button with the colour $1"
  set -- $at
  xdotool mousemove "$1" "$(( $2 + 700 ))" click 1
}
click_button '#B0409A' # 云文档, the first button
wait_for 10 page_shows 02-web-again "$WEB_COLOUR" || fail "the first button did not bring the web page"
click_button '#D0683A' # 任务, the second button
wait_for 10 page_shows 03-task-page "$TASK_COLOUR" \
  || fail "the second button did not show the task page ($(pixel "$shots/03-task-page.png" $page_x $page_y))"

step "a page's count shows as a red badge on its task-bar button"
answer="$("$msg_tool" copydata ZELK_MAIN_FRAME 0 '_Channel=任务;demo:tip=3' 5000)"
[ "$answer" = "answer 0" ] || fail "copy data answered: $answer"
wait_for 10 grep -qx 'onMsg 2 demo:tip=3' "$ZELK_DEMO_PAGE_LOG" || fail "the task page did not get demo:tip=3"
red_near_task() { # file -> number of badge-red pixels around the task button
  local file=$1 at
  at="$(button_at "$file" '#D0683A')"
  [ -n "$at" ] || { echo 0; return; }
  set -- $at
  convert "$file" -crop "120x100+$(( $1 - 60 ))+700" +repage txt:- | grep -ic '#FF0000' || true
}
badge_shows() { shot 05-badge && [ "$(red_near_task "$shots/05-badge.png")" -gt 100 ]; }
wait_for 10 badge_shows || fail "no red badge on 任务's button ($(red_near_task "$shots/05-badge.png") red pixels)"

step "3056 opens the support chat's web link (no chat program installed)"
"$msg_tool" send ZELK_MAIN_FRAME 3056 0 0 5000 >/dev/null || fail "3056 was not delivered"
chat_link="$(printf 'open-url\thttp://127.0.0.1/chat/web/contact?uin=800000001')"
wait_for 10 grep -qxF "$chat_link" "$opened" \
  || fail "3056 did not open the web chat link ($(cat "$opened" 2>/dev/null))"

step "3030 hides the window; a second start brings it back"
"$msg_tool" send ZELK_MAIN_FRAME 3030 0 0 5000 >/dev/null
wait_for 10 bash -c "! xdotool search --onlyvisible --name '^TorvanZelk\$' >/dev/null 2>&1" || fail "3030 did not hide the window"
second=0
(cd "$bin" && timeout 60 ./Zelk) >"$work/second.out" 2>&1 || second=$?
[ "$second" -eq 0 ] || fail "the second start ended with $second"
wait_for 10 visible || fail "the window did not come back"
kill -0 "$zelk_pid" || fail "the first instance is gone"
shot 04-back
window_check 04-back TorvanZelk 0 0 >/dev/null || fail "the main window's title or place after the second start"
titles_real 04-back || fail "a window without a title"

step "3027: the quit protocol"
"$msg_tool" send ZELK_MAIN_FRAME 3027 0 0 5000 >/dev/null || true
status=0
wait_for 30 bash -c "! kill -0 $zelk_pid 2>/dev/null" || fail "the program did not end after 3027"
wait "$zelk_pid" || status=$?
zelk_pid=
[ "$status" -eq 0 ] || fail "the program ended with $status"
grep -rq '"UserName"=sz:""' "$ZELK_REGISTRY_DIR" || fail "the user values were not cleared"
grep -q '"UserId"=dword:0' -r "$ZELK_REGISTRY_DIR" || fail "the user id was not cleared"
for record in 软件启动成功 软件退出; do
  wait_for 10 grep -q "$record" "$work/requests.log" || fail "the usage record $record did not reach the web services"
done
fit_clean e2e || fail "a window drawn without room for its text"
step "passed (screenshots in $shots)"
