#!/usr/bin/env bash
# The top toolbar of the installed program under Xvfb: the tree is installed
# into a temporary prefix, the test file-transfer plug-in takes the installed
# one's place, the stand-in web services answer on a free loopback port. The
# bar must span the top of the screen with the handle centred over it, the
# send-file button must turn from locked to ready once the plug-in reports
# the organisation loaded, a right click on the bar must open its menu,
# "主菜单" must open the shared main menu below its tile, the bar and the
# handle must stay above the main window when the program or another one
# raises it, and "桌面" on the handle must leave the floating bar at its
# default place (the screen's right edge, a third of the way down). The user
# tile opens the user card, "关于" in the main menu the about box and the
# floating bar's picture the user tooltip, each whole on the screen, fit
# checked, and gone again once the user dismisses it. A system tray that
# starts after the program, and a new one after it ends, docks the tray
# icon; with the main window sent there (3030), a click on the icon brings
# it back.
# Screenshots are kept in SHOTS as toolbars-*.png; none may be blank, and every
# window shown has a real title (the main window "TorvanZelk" at 0,0).
#   bash scripts/e2e-toolbars.sh BUILD_DIR TEST_PLUGIN SHOTS
set -euo pipefail
source "$(dirname "$0")/own-process-group.sh"
build="$(cd "$1" && pwd)"
plugin="$2"
shots="$3"

if [ -z "${ZELK_E2E_XVFB:-}" ]; then
  export ZELK_E2E_XVFB=1
  exec bash "$(dirname "$0")/xvfb-run.sh" -a -s "-screen 0 1280x800x24" bash "$0" "$@"
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/zelk-toolbars.XXXXXX")"
pids=()
zelk_pid=
cleanup() {
  status=$?
  kill_ours KILL "$zelk_pid"
  kill_ours TERM "${pids[@]}"
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  if [ "$status" -ne 0 ]; then
    echo "--- program output"; tail -40 "$work/zelk.out" 2>/dev/null || true
    echo "--- program log"; cat "$work"/Zelk/Core/Bin/log/Zelk.log* 2>/dev/null | tail -40 || true
    echo "--- plug-in calls"; tail -20 "$work/filetrans.log" 2>/dev/null || true
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
fail() { echo "toolbars: FAILED: $*" >&2; exit 1; }
step() { echo "toolbars: $*"; }

source "$(dirname "$0")/demo-world.sh"
# The test tray of the build tree, unless CTest names one.
export ZELK_TEST_TRAY="${ZELK_TEST_TRAY:-$build/tests/support/zelk_test_tray}"
demo_world "$work"
export ZELK_DEMO_PAGE_LOG="$work/demo.log"
export ZELK_FILETRANS_LOG="$work/filetrans.log"
export ZELK_FILETRANS_ORG_LOADED_FILE="$work/organisation-loaded"

prefix="$work/Zelk"
demo_install "$build" "$prefix"
bin="$prefix/Core/Bin"
[ -x "$bin/Zelk" ] || fail "no Core/Bin/Zelk in the install tree"
installed="$(ls "$bin"/libZelkFileTrans.so 2>/dev/null || true)"
[ -n "$installed" ] || fail "no file-transfer plug-in in Core/Bin"
cp "$plugin" "$installed"

# The web services, and the first channel's page so that the window under
# the bar shows it.
demo_serve "$prefix" "$prefix/Standins/WebServices" "$work" || fail "the stand-ins did not start"
# Every window the programs show fits its texts.
demo_fit_check "$build" "$work/fit.log" || fail "no fit check"

# long_names: the user signs in with a login longer than the rows of the
# user card and the user tooltip, as name and login alike; the fit check
# below finds any of them cut instead of shortened with "…".
long_names() {
  python3 - "$ZELK_LOGIN_ACCOUNT" <<'PY'
import json, sys
path = sys.argv[1]
account = json.load(open(path, encoding="utf-8"))
account.update({"account": "zhangwei.consulting2026", "name": "zhangwei.consulting2026"})
json.dump(account, open(path, "w", encoding="utf-8"), ensure_ascii=False)
PY
}
long_names || fail "no account with long names"

mkdir -p "$shots"
rm -f "$shots"/toolbars-*.png
# A screenshot that is not blank (a stale or failed grab fails the run).
shot() { import -window root "$shots/$1.png" && not_blank "$shots/$1.png"; }
bar_shows() { x_windows | grep -qx "1280 25 0 0"; }
# The handle: 25 high at the top, narrower than the bar, centred.
handle_geometry() {
  x_windows | awk '$2 == 25 && $4 == 0 && $1 < 1280 && $1 > 80 { c = $3 + $1 / 2; if (c >= 639 && c <= 641) { print; exit } }'
}
# Light pixels of the send-file caption: the button is the handle's last
# 80 pixels, its arrow (light in both looks) the last 16 of them; rows
# between its dotted border lines.
caption_light() { # shot
  local w h x y
  read -r w h x y <<<"$(handle_geometry)"
  convert "$shots/$1.png" -crop "62x11+$(( x + w - 80 ))+7" +repage -colorspace gray -threshold 75% \
    -format '%[fx:int(mean*w*h)]' info:
}
# The shown windows titled TITLE, each as "width height x y".
titled() { x_titled_windows | awk -v t="$1" '{ n = $1 " " $2 " " $3 " " $4; $1 = $2 = $3 = $4 = ""; sub(/^ +/, ""); if ($0 == t) print n }'; }
shown() { xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; }
gone() { ! shown "$1"; }
# on_screen TITLE: the window titled TITLE lies whole inside the 1280 x 800 screen.
on_screen() {
  titled "$1" | awk 'NR == 1 { found = 1; ok = $3 >= 0 && $4 >= 0 && $3 + $1 <= 1280 && $4 + $2 <= 800 } END { exit !(found && ok) }'
}
# fit_checked CLASS TITLE: the fit check has looked at that window (it logs
# each window it looks at by class, object name and title).
fit_checked() {
  wait_for 10 grep -qE "^checked Zelk $1(#[^ ]*)? \"$2\"\$" "$ZELK_WINDOW_FIT_LOG"
}
# window_shown SHOT TITLE CLASS WHAT: the shown window titled TITLE lies on
# the screen, is in the screenshot SHOT with every window titled, and the fit
# check has looked at it.
window_shown() {
  on_screen "$2" || fail "the $4 leaves the screen: $(titled "$2")"
  sleep 0.3
  shot "$1" || fail "the screenshot with the $4 is blank"
  titles_real "$1" || fail "a window without a title"
  fit_checked "$3" "$2" || fail "the fit check did not look at the $4"
}

step "start; the stand-in signs in"
(cd "$bin" && exec ./Zelk) >"$work/zelk.out" 2>&1 &
zelk_pid=$!
wait_for 60 xdotool search --onlyvisible --name '^TorvanZelk$' >/dev/null || fail "no visible main window"
wait_for 20 bar_shows || fail "no 1280 x 25 bar at the top of the screen"
[ -n "$(handle_geometry)" ] || fail "no handle centred over the bar: $(x_windows | grep ' 25 ' || true)"
wait_for 20 grep -qx startService "$ZELK_FILETRANS_LOG" || fail "the handle did not start the file-transfer service"
wait_for 10 grep -qx isOrganizationLoaded "$ZELK_FILETRANS_LOG" || fail "the handle does not poll the organisation"
sleep 0.5
shot toolbars-1-locked || fail "the screenshot is blank"
# The main window covers the screen under the bar; every window has a title.
window_check toolbars-1-locked TorvanZelk 0 0 >/dev/null || fail "the main window's title or place"
titles_real toolbars-1-locked || fail "a window without a title"
locked="$(caption_light toolbars-1-locked)"
[ "$locked" -le 3 ] || fail "the locked send-file caption shows $locked light pixels"

step "the organisation loads: the send-file button unlocks"
touch "$ZELK_FILETRANS_ORG_LOADED_FILE"
ready_caption() { shot toolbars-2-ready && [ "$(caption_light toolbars-2-ready)" -gt 15 ]; }
wait_for 10 ready_caption || fail "the send-file caption did not turn light ($(caption_light toolbars-2-ready))"

step "a right click on the bar opens its menu"
# Over the stretch between the channel items and the handle.
xdotool mousemove 450 12 click 3
menu_shows() { x_windows | awk '$3 >= 440 && $3 <= 460 && $4 >= 5 && $4 <= 40 && $2 > 10 && $2 < 100 { found = 1 } END { exit !found }'; }
wait_for 10 menu_shows || fail "no menu at the cursor after the right click"
sleep 0.3
shot toolbars-3-menu || fail "the screenshot with the menu is blank"
titles_real toolbars-3-menu || fail "a window without a title"
xdotool key Escape
menu_gone() { ! menu_shows; }
wait_for 5 menu_gone || fail "the bar's menu stayed after Escape"

step "主菜单 on the bar opens the main menu below its tile"
# Along the bar from the right click, so the bar stays shown.
xdotool mousemove 1265 12 click 1
main_menu() { x_windows | awk '$4 >= 20 && $4 <= 40 && $3 > 640 && $3 + $1 <= 1280 && $2 > 100 { found = 1 } END { exit !found }'; }
wait_for 10 main_menu || fail "no main menu below 主菜单: $(x_windows)"
sleep 0.3
shot toolbars-4-main-menu || fail "the screenshot with the main menu is blank"
titles_real toolbars-4-main-menu || fail "a window without a title"
xdotool key Escape
main_menu_gone() { ! main_menu; }
wait_for 5 main_menu_gone || fail "the main menu stayed after Escape"

step "the user tile on the bar opens the user card below it"
xdotool mousemove 20 12 click 1
wait_for 10 shown 用户信息 || fail "no user card after a click on the user tile: $(x_titled_windows | tr '\n' ';')"
# Below the tile at the screen's left edge.
window_check toolbars-7-user-card 用户信息 0 24 >/dev/null || fail "the user card's place"
window_shown toolbars-7-user-card 用户信息 ZelkUserInfoWidget "user card"
# The pointer goes into the card before it closes, then back onto the bar
# away from the tile: the tile is drawn as before it was hovered.
xdotool mousemove 150 60
sleep 0.3
xdotool key Escape
wait_for 5 gone 用户信息 || fail "the user card stayed after Escape"
xdotool mousemove 450 12
user_tile_plain() { # shot: the user tile as in the shot before any hover
  shot "$1" || return 1
  local a b
  a="$(convert "$shots/toolbars-2-ready.png" -crop 50x24+0+0 +repage -colorspace gray -format '%[fx:mean]' info:)"
  b="$(convert "$shots/$1.png" -crop 50x24+0+0 +repage -colorspace gray -format '%[fx:mean]' info:)"
  awk -v a="$a" -v b="$b" 'BEGIN { d = a - b; exit !(d < 0.01 && d > -0.01) }'
}
wait_for 5 user_tile_plain toolbars-7-user-card-closed || fail "the user tile kept its hover look after its card closed"

step "关于 in the main menu opens the about box"
xdotool mousemove 1265 12 click 1
wait_for 10 main_menu || fail "no main menu below 主菜单: $(x_windows)"
# "关于" is the menu's last entry.
xdotool key Up Return
wait_for 10 shown 关于TorvanZelk || fail "no about box after 关于: $(x_titled_windows | tr '\n' ';')"
wait_for 5 main_menu_gone || fail "the main menu stayed after 关于"
about="$(window_check toolbars-8-about 关于TorvanZelk)" || fail "the about box's place"
window_shown toolbars-8-about 关于TorvanZelk ZelkVersionWidget "about box"
# Its 确定 button: 90 x 30 at 290,252 of the 400 x 300 box.
read -r _ _ about_x about_y <<<"$about"
xdotool mousemove $(( about_x + 335 )) $(( about_y + 267 )) click 1
wait_for 5 gone 关于TorvanZelk || fail "the about box stayed after 确定"
# Back on the bar where the main menu left the pointer.
xdotool mousemove 1265 12

step "the bar and the handle stay above the main window whatever raises it"
msg_tool="$prefix/Standins/zelk_msg_tool"
# Mapped top-level windows from the top of the stack down (no window manager:
# the root's children in the server's own order), as "id width height x y".
x_stack() {
  local id
  for id in $(xwininfo -root -children | sed -nE 's/^ +(0x[0-9a-f]+) .*/\1/p'); do
    xwininfo -id "$id" 2>/dev/null | awk -v id="$id" '
      /Absolute upper-left X:/ { x = $NF } /Absolute upper-left Y:/ { y = $NF }
      /^ +Width:/ { w = $NF } /^ +Height:/ { h = $NF } /Map State: IsViewable/ { v = 1 }
      END { if (v) print id, w, h, x, y }'
  done
}
main_id="$(printf '0x%x' "$(xdotool search --onlyvisible --name '^TorvanZelk$' | head -1)")"
# above UPPER LOWER: window UPPER is stacked above window LOWER.
above() { x_stack | awk -v u="$1" -v l="$2" '$1 == u { iu = NR } $1 == l { il = NR } END { exit !(iu && il && iu < il) }'; }
# The handle over the bar over the main window, the bar at its place.
toolbars_over_main() {
  x_stack | awk -v main="$main_id" '
    $2 == 1280 && $3 == 25 && $4 == 0 && $5 == 0 && !bar { bar = NR }
    $3 == 25 && $5 == 0 && $2 > 80 && $2 < 1280 && $4 + $2 / 2 >= 639 && $4 + $2 / 2 <= 641 && !handle { handle = NR }
    $1 == main { m = NR }
    END { exit !(handle && bar && m && handle < bar && bar < m) }'
}
# A window of another program over everything: a raise of the main window
# shows as the main window coming above it.
xmessage -geometry 300x60+490+300 -name zelk-stack-marker 'stack marker' 2>/dev/null &
marker_pid=$!
pids+=("$marker_pid")
marker_shows() { xdotool search --onlyvisible --name '^zelk-stack-marker$' >/dev/null 2>&1; }
wait_for 10 marker_shows || fail "the marker window did not show"
marker_id="$(printf '0x%x' "$(xdotool search --onlyvisible --name '^zelk-stack-marker$' | head -1)")"
above "$marker_id" "$main_id" || fail "the marker window is not above the main window"
# The program's own raise (a second start asks for it) ...
"$msg_tool" send ZELK_MAIN_FRAME 3029 0 0 5000 >/dev/null || fail "3029 was not delivered"
wait_for 10 above "$main_id" "$marker_id" || fail "3029 did not raise the main window"
wait_for 10 toolbars_over_main || fail "the main window raised by 3029 covers the toolbars: $(x_stack | tr '\n' ';')"
sleep 0.3
shot toolbars-6-raised || fail "the screenshot after the raise is blank"
# ... and another program's.
xdotool windowraise "$(printf '%d' "$marker_id")"
wait_for 10 above "$marker_id" "$main_id" || fail "the marker window did not come above the main window"
xdotool windowraise "$(printf '%d' "$main_id")"
wait_for 10 above "$main_id" "$marker_id" || fail "the main window did not come above the marker"
wait_for 10 toolbars_over_main || fail "the main window raised from outside covers the toolbars: $(x_stack | tr '\n' ';')"
kill_ours TERM "$marker_pid"
wait "$marker_pid" 2>/dev/null || true

step "桌面 on the handle: the window goes, the floating bar shows at its default place"
read -r _ _ handle_x _ <<<"$(handle_geometry)"
xdotool mousemove $(( handle_x + 12 )) 12 click 1
wait_for 10 bash -c "! xdotool search --onlyvisible --name '^TorvanZelk\$' >/dev/null 2>&1" \
  || fail "桌面 did not hide the main window"
# 80 high against the right edge of the 1280 x 800 screen, y = (800 - 80) / 3;
# its width follows the channels placed.
floating_bar() { x_windows | awk '$2 == 80 && $3 + $1 == 1280 && $4 == 240 && $1 >= 80 { found = 1 } END { exit !found }'; }
wait_for 10 floating_bar || fail "no floating bar at its default place: $(x_windows | grep -v ' 25 0 0$' || true)"
sleep 0.5
shot toolbars-5-floating || fail "the screenshot with the floating bar is blank"
titles_real toolbars-5-floating || fail "a window without a title"

step "the floating bar's picture shows the user tooltip"
read -r _ _ bar_x bar_y <<<"$(x_windows | awk '$2 == 80 && $3 + $1 == 1280 && $4 == 240 { print; exit }')"
# The picture's ring: 71 x 71 at 5,4 of the bar.
xdotool mousemove $(( bar_x + 40 )) $(( bar_y + 40 ))
wait_for 10 shown 用户信息 || fail "no user tooltip over the picture: $(x_titled_windows | tr '\n' ';')"
window_shown toolbars-9-user-tooltip 用户信息 ZelkUserInfoTooltip "user tooltip"
# Away from the bar, over the empty desktop.
xdotool mousemove 300 600
wait_for 5 gone 用户信息 || fail "the user tooltip stayed after the pointer left the picture"

step "a tray that starts after the program docks the icon; 3030 sends the window there and the icon brings it back"
# A panel that comes up late: no tray ran until now.
demo_tray "$work/tray1.out" || fail "the tray did not start: $(cat "$work/tray1.out")"
pids+=("$tray_pid")
wait_for 10 tray_docked "$work/tray1.out" 1 || fail "the icon did not dock in the tray that came later: $(cat "$work/tray1.out")"
main_shown() { xdotool search --onlyvisible --name '^TorvanZelk$' >/dev/null 2>&1; }
main_hidden() { ! main_shown; }
# Hidden by 桌面 above: 3030 shows it, and again sends it to the tray.
"$msg_tool" send ZELK_MAIN_FRAME 3030 0 0 5000 >/dev/null || fail "3030 was not delivered"
wait_for 10 main_shown || fail "3030 did not show the hidden main window"
"$msg_tool" send ZELK_MAIN_FRAME 3030 0 0 5000 >/dev/null || fail "3030 was not delivered"
wait_for 10 main_hidden || fail "3030 did not send the main window to the tray"
# The screen for a look; the icon's own window for the check.
icon_shown() { shot "$1" && tray_icon_drawn "$2" "$shots/$1-icon.png"; }
wait_for 10 icon_shown toolbars-10-tray "$work/tray1.out" \
  || fail "no icon in the tray (toolbars-10-tray-icon.png): $(icon_shown toolbars-10-tray "$work/tray1.out" 2>&1)"
read -r tray_x tray_y <<<"$(xwininfo -id "$(sed -n 's/^tray //p' "$work/tray1.out")" \
  | awk '/Absolute upper-left X:/ { x = $NF } /Absolute upper-left Y:/ { y = $NF } END { print x, y }')"
xdotool mousemove $(( tray_x + 15 )) $(( tray_y + 16 )) click 1
wait_for 10 main_shown || fail "a click on the tray icon did not bring the main window back"
wait_for 10 bar_shows || fail "a click on the tray icon did not show the bar"

step "the tray ends and a new one starts: the icon docks again"
kill_ours TERM "$tray_pid"
wait "$tray_pid" 2>/dev/null || true
demo_tray "$work/tray2.out" || fail "the second tray did not start: $(cat "$work/tray2.out")"
pids+=("$tray_pid")
wait_for 10 tray_docked "$work/tray2.out" 1 || fail "the icon did not dock in the new tray: $(cat "$work/tray2.out")"
"$msg_tool" send ZELK_MAIN_FRAME 3030 0 0 5000 >/dev/null || fail "3030 was not delivered"
wait_for 10 main_hidden || fail "3030 did not send the main window to the tray"
wait_for 10 icon_shown toolbars-11-tray-again "$work/tray2.out" \
  || fail "no icon in the new tray (toolbars-11-tray-again-icon.png): $(icon_shown toolbars-11-tray-again "$work/tray2.out" 2>&1)"

fit_clean toolbars || fail "a window drawn without room for its text"
step "passed (screenshots in $shots)"
