#!/usr/bin/env bash
# The three toolbars of the installed program (the top bar, its handle and
# the floating bar) under a window manager, or none, on an X server of the
# run's own. They must lie above the main window from the first screen on,
# while the main window has the focus, and after every raise of it: the skin
# gallery and the options (messages 3070 and 3049 from another program),
# another program's raise, clicks on the main window. The bar and the handle
# are the main window's tool windows: under another program's window at the
# top of the screen that comes above the main window, gone while the main
# window is minimised and back when it is restored; the floating bar stays
# above every window and stays shown. The main window back while the bar
# slides up out of sight after 桌面 (0.05 to 0.5 s after the pointer left)
# finds the bar at the top above it; after those, back with the pointer kept
# on the handle, it finds the bar and the handle above it. Each check reads the
# server's stacking order (the root's children: a window manager's frames
# count as the windows they hold) and counts, in a screenshot, the light
# pixels of what each bar draws there: the handle's captions, the bar's
# "皮肤" and "主菜单", the floating bar's ring. A system tray runs from
# before the program starts, and the program's icon docks in it.
# Screenshots are kept in SHOTS as toolbars-wm-WM-*.png.
#   bash scripts/e2e-toolbars-wm.sh none|openbox|xfwm4|mutter BUILD_DIR TEST_PLUGIN SHOTS
set -euo pipefail
source "$(dirname "$0")/own-process-group.sh"
wm="$1"
build="$(cd "$2" && pwd)"
plugin="$3"
shots="$4"
# A command that fails outside a check ends the run: say which, so that no
# run ends without a word.
trap 'echo "toolbars-wm($wm): FAILED: line $LINENO: $BASH_COMMAND (exit $?)" >&2' ERR
case "$wm" in
  none | openbox | xfwm4 | mutter) ;;
  *) echo "toolbars-wm: unknown window manager '$wm'" >&2; exit 2 ;;
esac

if [ -z "${ZELK_E2E_XVFB:-}" ]; then
  export ZELK_E2E_XVFB=1
  # xfwm4 keeps its settings and mutter its state behind a session bus.
  bus=()
  case "$wm" in xfwm4 | mutter) bus=(dbus-run-session --) ;; esac
  exec bash "$(dirname "$0")/xvfb-run.sh" -a -s "-screen 0 1280x800x24" ${bus[@]+"${bus[@]}"} bash "$0" "$@"
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/zelk-toolbars-wm.XXXXXX")"
pids=()
zelk_pid=
wm_pid=
# running PID: the process is there and has not ended (a zombie has).
running() {
  local stat
  stat="$(cat "/proc/$1/stat" 2>/dev/null)" || return 1
  stat="${stat##*) }"
  [ "${stat%% *}" != Z ]
}
cleanup() {
  status=$?
  kill_ours KILL "$zelk_pid"
  kill_ours TERM "${pids[@]}"
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  kill_ours TERM "$wm_pid"
  # The window manager and the program may still write into $work (a shader
  # cache) as they go: let them end, a bounded while, before removing it.
  # Our children, not yet waited for: their pids cannot name another process.
  for pid in "$zelk_pid" "$wm_pid"; do
    [ -n "$pid" ] || continue
    for _ in $(seq 50); do running "$pid" || break; sleep 0.1; done
    kill_ours KILL "$pid"
    wait "$pid" 2>/dev/null || true
  done
  if [ "$status" -ne 0 ]; then
    echo "--- window manager"; tail -20 "$work/wm.log" 2>/dev/null || true
    echo "--- program output"; tail -40 "$work/zelk.out" 2>/dev/null || true
    echo "--- program log"; cat "$work"/Zelk/Core/Bin/log/Zelk.log* 2>/dev/null | tail -40 || true
  fi
  for _ in $(seq 50); do rm -rf "$work" 2>/dev/null && break; sleep 0.1; done
  exit "$status"
}
trap cleanup EXIT
fail() { echo "toolbars-wm($wm): FAILED: $*" >&2; exit 1; }
step() { echo "toolbars-wm($wm): $*"; }

source "$(dirname "$0")/demo-world.sh"
# The test tray of the build tree, unless CTest names one.
export ZELK_TEST_TRAY="${ZELK_TEST_TRAY:-$build/tests/support/zelk_test_tray}"
# The window manager's own files go below the run's folder, like the program's.
demo_world "$work"

# start_wm: the window manager runs and has announced itself on the root.
start_wm() {
  case "$wm" in
    none) return 0 ;;
    openbox) openbox --sm-disable >"$work/wm.log" 2>&1 & ;;
    xfwm4) xfwm4 --sm-client-disable >"$work/wm.log" 2>&1 & ;;
    mutter) mutter --x11 --replace --sm-disable >"$work/wm.log" 2>&1 & ;;
  esac
  wm_pid=$!
  wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
  wait_for 30 wm_ready || fail "$wm did not start"
  # ... and still runs once it has.
  kill -0 "$wm_pid" 2>/dev/null || fail "$wm ended"
}

# The root's children from the top of the stack down, as "id width height x y";
# only mapped ones.
x_stack() {
  local id
  for id in $(xwininfo -root -children | sed -nE 's/^ +(0x[0-9a-f]+) .*/\1/p'); do
    xwininfo -id "$id" 2>/dev/null | awk -v id="$id" '
      /Absolute upper-left X:/ { x = $NF } /Absolute upper-left Y:/ { y = $NF }
      /^ +Width:/ { w = $NF } /^ +Height:/ { h = $NF } /Map State: IsViewable/ { v = 1 }
      END { if (v) print id, w, h, x, y }'
  done
}
root_id="$(xwininfo -root | sed -nE 's/.*Window id: (0x[0-9a-f]+).*/\1/p')"
# top_level ID: the root's child that holds window ID (itself, or its frame).
top_level() {
  local id="$1" parent
  for _ in 1 2 3 4 5 6 7 8; do
    parent="$(xwininfo -id "$id" -tree 2>/dev/null | sed -nE 's/^ +Parent window id: (0x[0-9a-f]+).*/\1/p')"
    [ -n "$parent" ] || return 1
    [ "$parent" = "$root_id" ] && { echo "$id"; return 0; }
    id="$parent"
  done
  return 1
}
main_window() { xdotool search --onlyvisible --name '^TorvanZelk$' 2>/dev/null | head -1; }

# The bars among the root's children, by place and size (a frame without
# decorations has its window's): "id width height x y".
bar_of() { awk '$2 == 1280 && $3 == 25 && $4 == 0 && $5 == 0 { print; exit }'; }
handle_of() { awk '$3 == 25 && $5 == 0 && $2 > 80 && $2 < 1280 && $4 + $2 / 2 >= 639 && $4 + $2 / 2 <= 641 { print; exit }'; }
floating_of() { awk '$3 == 80 && $4 + $2 == 1280 && $5 == 240 && $2 >= 80 { print; exit }'; }

# toolbars_on_top [floating]: the bar and the handle (and the floating bar)
# are mapped and stacked above the main window's top-level window, the
# handle above the bar (else the pointer over the handle is over the bar).
toolbars_on_top() {
  local stack main top
  main="$(main_window)" || return 1
  [ -n "$main" ] || return 1
  top="$(top_level "$(printf '0x%x' "$main")")" || return 1
  stack="$(x_stack)"
  awk -v main="$top" -v floating="${1:-}" '
    $1 == main && !m { m = NR }
    $2 == 1280 && $3 == 25 && $4 == 0 && $5 == 0 && !bar { bar = NR }
    $3 == 25 && $5 == 0 && $2 > 80 && $2 < 1280 && $4 + $2 / 2 >= 639 && $4 + $2 / 2 <= 641 && !handle { handle = NR }
    $3 == 80 && $4 + $2 == 1280 && $5 == 240 && $2 >= 80 && !fl { fl = NR }
    END { exit !(m && bar && handle && handle < bar && bar < m && (floating == "" || (fl && fl < m))) }' <<<"$stack"
}
handle_under_bar() {
  x_stack | awk '$2 == 1280 && $3 == 25 && $4 == 0 && $5 == 0 && !bar { bar = NR }
    $3 == 25 && $5 == 0 && $2 > 80 && $2 < 1280 && $4 + $2 / 2 >= 639 && $4 + $2 / 2 <= 641 && !handle { handle = NR }
    END { exit !(bar && handle && bar < handle) }'
}

# spread SHOT X Y W H: the standard deviation of the grey in that part of
# the screenshot, in hundredths (0 for one colour).
spread() {
  convert "$shots/$1.png" -crop "$4x$5+$2+$3" +repage -colorspace gray -format '%[fx:int(100*standard_deviation)]' info:
}
# drawn_on_top SHOT [floating]: in the screenshot, what the bars draw shows
# where they lie: the handle's "桌面" tile, "皮肤" and "主菜单" at the bar's
# right end, the floating bar's ring around the picture. The main window's
# title band and page are even there; the bars' captions and pictures are
# not, also where a compositor draws the bar translucent.
drawn_on_top() {
  local shot="$1" w x y n
  read -r _ w _ x _ <<<"$(x_stack | handle_of)"
  [ -n "${w:-}" ] || { echo "no handle" >&2; return 1; }
  n="$(spread "$shot" "$(( x + 6 ))" 5 60 15)"
  [ "$n" -ge 10 ] || { echo "the handle's 桌面 spreads only $n/100 in grey" >&2; return 1; }
  n="$(spread "$shot" 1140 5 56 15)"
  [ "$n" -ge 3 ] || { echo "the bar's 皮肤 spreads only $n/100 in grey" >&2; return 1; }
  n="$(spread "$shot" 1208 5 64 15)"
  [ "$n" -ge 3 ] || { echo "the bar's 主菜单 spreads only $n/100 in grey" >&2; return 1; }
  [ -z "${2:-}" ] || floating_drawn "$shot"
}
# floating_drawn SHOT: the floating bar's ring shows in the screenshot.
floating_drawn() {
  local x y n
  read -r _ _ _ x y <<<"$(x_stack | floating_of)"
  [ -n "${x:-}" ] || { echo "no floating bar" >&2; return 1; }
  n="$(spread "$1" "$(( x + 5 ))" "$(( y + 4 ))" 71 71)"
  [ "$n" -ge 10 ] || { echo "the floating bar's ring spreads only $n/100 in grey" >&2; return 1; }
}

shot() { import -window root "$shots/$1.png" && not_blank "$shots/$1.png"; }
# check_on_top NAME WHAT [floating]: the stacking holds, then the screenshot
# toolbars-wm-WM-NAME shows the bars.
check_on_top() {
  if ! wait_for 10 toolbars_on_top "${3:-}"; then
    shot "toolbars-wm-$wm-$1-covered" || true
    fail "$2: the main window covers the toolbars or the bar its handle (toolbars-wm-$wm-$1-covered.png): $(x_stack | tr '\n' ';') main $(top_level "$(printf '0x%x' "$(main_window)")" || true)"
  fi
  sleep 0.5
  ! handle_under_bar || fail "$2: the handle lies under the bar: $(x_stack | tr '\n' ';')"
  shot "toolbars-wm-$wm-$1" || fail "$2: the screenshot is blank"
  local why
  why="$(drawn_on_top "toolbars-wm-$wm-$1" "${3:-}" 2>&1)" || fail "$2: $why (toolbars-wm-$wm-$1.png)"
}
# main_active: under a window manager, the main window has the focus.
main_active() {
  [ "$wm" = none ] && return 0
  local main active
  main="$(main_window)"
  active="$(xdotool getactivewindow 2>/dev/null)" || return 1
  [ -n "$main" ] && [ "$active" = "$main" ]
}
# shown TITLE: a mapped window of that title (a window manager's frame has
# none of its own: the window inside it is looked for).
shown() { xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; }
gone() { ! shown "$1"; }
# close_by_escape TITLE: the window titled TITLE takes the focus and closes
# on Escape.
close_by_escape() {
  local id
  id="$(xdotool search --onlyvisible --name "^$1\$" | head -1)"
  if [ "$wm" = none ]; then
    xdotool windowfocus "$id"
  else
    xdotool windowactivate "$id"
  fi
  xdotool key Escape
  wait_for 10 gone "$1" || fail "$1 stayed after Escape"
}

step "window manager"
start_wm

export ZELK_FILETRANS_LOG="$work/filetrans.log"
# The organisation counts as loaded: the send-file button unlocks.
export ZELK_FILETRANS_ORG_LOADED=1
prefix="$work/Zelk"
demo_install "$build" "$prefix"
bin="$prefix/Core/Bin"
[ -x "$bin/Zelk" ] || fail "no Core/Bin/Zelk in the install tree"
installed="$(ls "$bin"/libZelkFileTrans.so 2>/dev/null || true)"
[ -n "$installed" ] || fail "no file-transfer plug-in in Core/Bin"
cp "$plugin" "$installed"
demo_serve "$prefix" "$prefix/Standins/WebServices" "$work" || fail "the stand-ins did not start"
msg_tool="$prefix/Standins/zelk_msg_tool"

mkdir -p "$shots"
rm -f "$shots/toolbars-wm-$wm-"*.png

step "a system tray, there before the program as a desktop panel is"
demo_tray "$work/tray.out" || fail "the tray did not start: $(cat "$work/tray.out")"
pids+=("$tray_pid")

step "the first screen: the main window has the focus, the toolbars lie above it"
# The program talks to no session bus of the window manager's.
(cd "$bin" && exec env -u DBUS_SESSION_BUS_ADDRESS ./Zelk) >"$work/zelk.out" 2>&1 &
zelk_pid=$!
wait_for 60 main_window >/dev/null || fail "no visible main window"
[ -n "$(main_window)" ] || fail "no visible main window"
floating_shows() { [ -n "$(x_stack | floating_of)" ]; }
wait_for 20 floating_shows || fail "no floating bar at its default place: $(x_stack | tr '\n' ';')"
wait_for 20 main_active || fail "the main window did not take the focus"
check_on_top 1-first "the first screen" floating
wait_for 10 tray_docked "$work/tray.out" 1 || fail "the tray icon did not dock: $(cat "$work/tray.out")"
# The strip comes above the main window, as a panel's, for the look.
xdotool windowraise "$(sed -n 's/^tray //p' "$work/tray.out")"
# The screen for a look; the icon's own window for the check.
icon_shown() { shot "toolbars-wm-$wm-1-tray" && tray_icon_drawn "$work/tray.out" "$shots/toolbars-wm-$wm-1-tray-icon.png"; }
wait_for 10 icon_shown || fail "no icon in the tray (toolbars-wm-$wm-1-tray-icon.png): $(icon_shown 2>&1)"

step "a click on the main window"
# Into the page, away from the bars and the floating bar.
xdotool mousemove 400 500 click 1
wait_for 10 main_active || fail "the click did not give the main window the focus"
check_on_top 2-clicked "a click on the main window" floating

step "another program shows the skin gallery (3070)"
"$msg_tool" send ZELK_MAIN_FRAME 3070 0 0 5000 >/dev/null || fail "3070 was not delivered"
wait_for 10 shown Zelk皮肤 || fail "no skin gallery after 3070: $(x_titled_windows | tr '\n' ';')"
check_on_top 3-skin-gallery "the skin gallery's raise" floating
close_by_escape Zelk皮肤

step "another program shows the options (3049)"
"$msg_tool" send ZELK_MAIN_FRAME 3049 0 0 5000 >/dev/null || fail "3049 was not delivered"
wait_for 10 shown 系统设置 || fail "no options after 3049: $(x_titled_windows | tr '\n' ';')"
check_on_top 4-options "the options' raise" floating
close_by_escape 系统设置

# other_window NAME GEOMETRY [XMESSAGE-OPTION...]: another program's window
# titled NAME is shown, its process in other_pid; titled NAME prints its id.
other_window() {
  local name="$1" geometry="$2"
  shift 2
  xmessage -geometry "$geometry" "$@" -name "$name" "$name" 2>/dev/null &
  other_pid=$!
  pids+=("$other_pid")
  wait_for 10 shown "$name" || fail "the window $name did not show"
}
# The id of the window titled NAME while it is viewable; waited for, since a
# manager that reparents unmaps the window for a moment after it showed.
titled_now() {
  local id
  id="$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1)" || return 1
  [ -n "$id" ] && echo "$id"
}
titled() { wait_for 10 titled_now "$1" || fail "the window $1 is not shown: $(x_titled_windows | tr '\n' ';')"; }

step "another program's window comes above, then the main window is raised again"
other_window zelk-stack-marker 300x60+490+300
marker_pid="$other_pid"
marker() { titled zelk-stack-marker; }
main_id="$(main_window)"
if [ "$wm" = none ]; then
  xdotool windowraise "$main_id"
else
  xdotool windowactivate "$main_id"
  wait_for 10 main_active || fail "the main window did not take the focus back"
fi
check_on_top 5-raised "another program's raise" floating

step "a click on the main window beside the other program's window"
xdotool windowraise "$(marker)"
xdotool mousemove 400 500 click 1
wait_for 10 main_active || fail "the click did not give the main window the focus"
check_on_top 6-clicked-again "a second click on the main window" floating
kill_ours TERM "$marker_pid"
wait "$marker_pid" 2>/dev/null || true

# toolbars_under ID [floating]: the bar and the handle lie between the main
# window and the window ID (its top-level), the handle above the bar (and
# the floating bar above them all).
toolbars_under() {
  local stack main top other
  main="$(main_window)" || return 1
  [ -n "$main" ] || return 1
  top="$(top_level "$(printf '0x%x' "$main")")" || return 1
  other="$(top_level "$(printf '0x%x' "$1")")" || return 1
  stack="$(x_stack)"
  awk -v main="$top" -v other="$other" -v floating="${2:-}" '
    $1 == main && !m { m = NR }
    $1 == other && !o { o = NR }
    $2 == 1280 && $3 == 25 && $4 == 0 && $5 == 0 && !bar { bar = NR }
    $3 == 25 && $5 == 0 && $2 > 80 && $2 < 1280 && $4 + $2 / 2 >= 639 && $4 + $2 / 2 <= 641 && !handle { handle = NR }
    $3 == 80 && $4 + $2 == 1280 && $5 == 240 && $2 >= 80 && !fl { fl = NR }
    END { exit !(m && o && bar && handle && o < handle && o < bar && handle < bar && bar < m && (floating == "" || (fl && fl < o))) }' <<<"$stack"
}
# top_strip_same A B: the top 25 rows of the screen are the same in both
# screenshots (what lies there comes from the same windows), but for the
# ends: a frame's rounded corners show whatever lies under the window.
top_strip_same() {
  local n
  n="$(compare -metric AE -fuzz 3% "$shots/$1.png[1256x25+12+0]" "$shots/$2.png[1256x25+12+0]" null: 2>&1)" || true
  [ "${n%%.*}" -le 20 ] 2>/dev/null || { echo "$n pixels differ in the top strip" >&2; return 1; }
}
# toolbars_hidden: neither the bar nor the handle is mapped, the floating bar is.
toolbars_hidden() {
  local stack
  stack="$(x_stack)"
  [ -z "$(bar_of <<<"$stack")" ] && [ -z "$(handle_of <<<"$stack")" ] && [ -n "$(floating_of <<<"$stack")" ]
}
# minimise ID / restore ID: as the window manager's buttons do; without one
# the window is unmapped and mapped again.
minimise() { if [ "$wm" = none ]; then xdotool windowunmap "$1"; else xdotool windowminimize "$1"; fi; }
restore() { if [ "$wm" = none ]; then xdotool windowmap "$1"; else xdotool windowactivate "$1"; fi; }
# check_hidden NAME WHAT: the bar and the handle are gone, the floating bar
# stays, in the stacking order and in the screenshot toolbars-wm-WM-NAME.
check_hidden() {
  if ! wait_for 10 toolbars_hidden; then
    shot "toolbars-wm-$wm-$1-shown" || true
    fail "$2: the bar or the handle stays, or the floating bar went (toolbars-wm-$wm-$1-shown.png): $(x_stack | tr '\n' ';')"
  fi
  sleep 0.5
  shot "toolbars-wm-$wm-$1" || fail "$2: the screenshot is blank"
  local why
  why="$(floating_drawn "toolbars-wm-$wm-$1" 2>&1)" || fail "$2: $why (toolbars-wm-$wm-$1.png)"
}

step "another program's window at the top of the screen comes above the main window"
main_id="$(main_window)"
# All of one colour, its text and button too; across the top of the screen.
other_window zelk-top-window 1280x120+0+0 -bg '#2050a0' -fg '#2050a0'
top_pid="$other_pid"
top_id="$(titled zelk-top-window)"
[ "$wm" = none ] || xdotool windowactivate "$top_id"
if ! wait_for 10 toolbars_under "$top_id" floating; then
  shot "toolbars-wm-$wm-7-over-other" || true
  fail "the bar and the handle lie over another program's window (toolbars-wm-$wm-7-over-other.png): $(x_stack | tr '\n' ';') other $(top_level "$(printf '0x%x' "$top_id")" || true)"
fi
sleep 0.5
shot "toolbars-wm-$wm-7-under-other" || fail "the screenshot under another window is blank"
# The floating bar stays above every window.
why="$(floating_drawn "toolbars-wm-$wm-7-under-other" 2>&1)" || fail "$why (toolbars-wm-$wm-7-under-other.png)"

step "the main window minimised under the other program's window: the bar and the handle go with it"
minimise "$main_id"
check_hidden 8-minimised-under-other "the main window minimised under another program's window"
# The other window's title bar (or body) looked the same with the bars
# under it: they drew nothing over it.
why="$(top_strip_same "toolbars-wm-$wm-7-under-other" "toolbars-wm-$wm-8-minimised-under-other" 2>&1)" \
  || fail "the bars showed over another program's window: $why (toolbars-wm-$wm-7-under-other.png)"
kill_ours TERM "$top_pid"
wait "$top_pid" 2>/dev/null || true
wait_for 10 gone zelk-top-window || fail "the other program's window stayed"

step "the main window stays minimised over the empty desktop"
check_hidden 9-minimised "the minimised main window"

step "the main window restored: the bar and the handle are back above it"
restore "$main_id"
check_on_top 10-restored "the restored main window" floating

# raised_over_other NAME WHAT [floating]: another program's window comes
# over the main window at the top of the screen, above the bars, and the
# main window is raised again: the bars come back above it.
raised_over_other() {
  local main_id top_id top_pid
  main_id="$(main_window)"
  other_window zelk-top-window 1280x120+0+0 -bg '#2050a0' -fg '#2050a0'
  top_pid="$other_pid"
  top_id="$(titled zelk-top-window)"
  [ "$wm" = none ] || xdotool windowactivate "$top_id"
  wait_for 10 toolbars_under "$top_id" "${3:-}" \
    || fail "$2: the bar and the handle lie over another program's window: $(x_stack | tr '\n' ';')"
  if [ "$wm" = none ]; then
    xdotool windowraise "$main_id"
  else
    xdotool windowactivate "$main_id"
    wait_for 10 main_active || fail "$2: the main window did not take the focus back"
  fi
  check_on_top "$1" "$2" "${3:-}"
  kill_ours TERM "$top_pid"
  wait "$top_pid" 2>/dev/null || true
  wait_for 10 gone zelk-top-window || fail "$2: the other program's window stayed"
}

step "another program's window over the main window, which is raised again"
raised_over_other 11-over-other "the main window raised over another program's window" floating

step "the pointer over the bar, then over the handle, then away"
xdotool mousemove 300 12
sleep 0.3
xdotool mousemove 640 12
sleep 0.3
xdotool mousemove 400 500
check_on_top 12-hovered "the pointer over the bar and the handle" floating

# The handle's place: "x width" (the send-file button is its last 80 pixels).
handle_place() { x_stack | handle_of | awk '{ print $4, $2 }'; }
# mapped ID: the window is mapped; placed_y ID: the y of its upper-left
# corner, mapped or not.
mapped() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }
unmapped() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsUnMapped'; }
placed_y() { xwininfo -id "$1" 2>/dev/null | sed -nE 's/^ +Absolute upper-left Y: +(-?[0-9]+)$/\1/p'; }
# client_of ID: the window the program made in the top-level ID (the same,
# or the one a window manager's frame holds): the deepest one of its size.
client_of() {
  local id="$1" size child
  size="$(xwininfo -id "$id" | awk '/^ +Width:/ { w = $NF } /^ +Height:/ { h = $NF } END { print w "x" h }')"
  for _ in 1 2 3 4; do
    child="$(xwininfo -id "$id" -children 2>/dev/null \
      | awk -v s="$size" '$1 ~ /^0x/ && index($0, " " s "+") { print $1; exit }')"
    [ -n "$child" ] || break
    id="$child"
  done
  echo "$id"
}

step "发送文件 on the handle opens the send window"
wait_for 20 grep -qx isOrganizationLoaded "$ZELK_FILETRANS_LOG" || fail "the handle does not poll the organisation"
# The first answer unlocks the button.
sleep 0.5
read -r handle_x handle_w <<<"$(handle_place)"
[ -n "${handle_w:-}" ] || fail "no handle: $(x_stack | tr '\n' ';')"
sent_before="$(grep -c '^showSendFileWindow$' "$ZELK_FILETRANS_LOG" || true)"
xdotool mousemove $(( handle_x + handle_w - 40 )) 12
sleep 0.3
xdotool click 1
send_opened() { [ "$(grep -c '^showSendFileWindow$' "$ZELK_FILETRANS_LOG" || true)" -gt "$sent_before" ]; }
wait_for 10 send_opened || fail "发送文件 on the handle did not open the send window: $(x_stack | tr '\n' ';')"

step "桌面 on the handle: the main window goes, the bar and the handle stay while the pointer is on them"
bar_id="$(client_of "$(x_stack | bar_of | cut -d' ' -f1)")"
handle_id="$(client_of "$(x_stack | handle_of | cut -d' ' -f1)")"
xdotool mousemove $(( handle_x + 12 )) 12
sleep 0.3
xdotool click 1
main_gone() { [ -z "$(main_window)" ]; }
wait_for 10 main_gone || fail "桌面 on the handle did not hide the main window"
# The pointer rests on the handle a while: both stay on the screen, the
# bar where it was, the whole time.
for n in 1 2 3 4 5 6; do
  if ! mapped "$bar_id" || ! mapped "$handle_id" || [ "$(placed_y "$bar_id")" != 0 ]; then
    shot "toolbars-wm-$wm-13-desktop-gone" || true
    fail "the bar or the handle left with the pointer on the handle ($n): bar $(xwininfo -id "$bar_id" | grep -E 'Map State|upper-left Y' | tr -s ' \n' ' '), handle $(xwininfo -id "$handle_id" | grep 'Map State' | tr -s ' \n' ' ') (toolbars-wm-$wm-13-desktop-gone.png)"
  fi
  sleep 0.25
done
shot "toolbars-wm-$wm-13-desktop" || fail "the screenshot after 桌面 is blank"

# The handle's two items, as wide as each other, before the send-file button.
item_w=$(( (handle_w - 80) / 2 ))
desktop_x=$(( handle_x + 12 ))
zelk_x=$(( handle_x + item_w + 12 ))
# desktop_click_reaches_handle WHAT: a click on 桌面 hides the main window
# again: the handle, not the main window, lies under the pointer there.
desktop_click_reaches_handle() {
  xdotool mousemove "$desktop_x" 12
  sleep 0.3
  xdotool click 1
  wait_for 10 main_gone || fail "$1: a click on 桌面 did not reach the handle: $(x_stack | tr '\n' ';')"
  mapped "$bar_id" && mapped "$handle_id" || fail "$1: the bar or the handle left with the pointer on the handle"
}

step "the pointer still on the handle: Zelk brings the main window back under the bar and the handle"
xdotool mousemove "$zelk_x" 12
sleep 0.3
xdotool click 1
wait_for 20 main_window >/dev/null || fail "Zelk on the handle did not show the main window"
check_on_top 13a-held-zelk "the main window back by Zelk with the pointer held on the handle"
# Still its tool windows: raised again, the main window brings them along.
raised_over_other 13a-held-zelk-raised "the main window back by Zelk, then raised over another program's window"
xdotool mousemove "$zelk_x" 12
desktop_click_reaches_handle "after Zelk with the pointer held"

step "the pointer still on the handle: another start (3029) brings the main window back under them"
"$msg_tool" send ZELK_MAIN_FRAME 3029 0 0 5000 >/dev/null || fail "3029 was not delivered"
wait_for 20 main_window >/dev/null || fail "3029 did not show the main window"
check_on_top 13b-held-3029 "the main window back by 3029 with the pointer held on the handle"
desktop_click_reaches_handle "after 3029 with the pointer held"

step "the pointer leaves: the bar and the handle go"
xdotool mousemove 400 500
both_gone() { unmapped "$bar_id" && unmapped "$handle_id"; }
wait_for 10 both_gone || fail "the bar or the handle stayed after the pointer left: $(x_stack | tr '\n' ';')"
check_hidden 14-desktop-left "the pointer off the toolbars after 桌面"

step "the main window comes back (a second start): the bar maps once and slides down from out of sight, the handle above it"
# Every map, unmap and move of the bar on the server from now on, in order
# (a hidden window moves on the server only when it is shown again).
stdbuf -oL xev -id "$bar_id" -event structure >"$work/bar-events.log" 2>&1 &
xev_pid=$!
pids+=("$xev_pid")
sleep 0.5
"$msg_tool" send ZELK_MAIN_FRAME 3029 0 0 5000 >/dev/null || fail "3029 was not delivered"
wait_for 20 main_window >/dev/null || fail "3029 did not show the main window"
check_on_top 15-back "the main window back after 桌面"
kill_ours TERM "$xev_pid"
wait "$xev_pid" 2>/dev/null || true
# The bar's life on the server: "map", "unmap" and "yN" for each place it
# was configured to, in order.
bar_events="$(awk '
  /^MapNotify event/ { print "map" } /^UnmapNotify event/ { print "unmap" }
  /^ConfigureNotify event/ { c = 1; next }
  c && match($0, /\((-?[0-9]+),(-?[0-9]+)\)/) { p = substr($0, RSTART + 1, RLENGTH - 2); sub(/.*,/, "", p); print "y" p; c = 0 }
  ' "$work/bar-events.log" | tr '\n' ' ')"
echo "toolbars-wm($wm): the bar on the server on its way back: $bar_events"
# One map and no unmap: a bar mapped, taken away and mapped again flashes
# and misses its slide.
[ "$(grep -o 'unmap' <<<"$bar_events" | wc -l)" -eq 0 ] && [ "$(grep -ow 'map' <<<"$bar_events" | wc -l)" -eq 1 ] \
  || fail "the bar came back by more than one map: $bar_events"
# Mapped out of sight (slid up when it left), then down through the rows
# between, to rest at the top. Mutter keeps the windows it manages inside
# the screen: there the bar comes back at its place.
[ "$wm" = mutter ] || awk '{
    for (i = 1; i <= NF; ++i) {
      if ($i == "map") { m = i; continue }
      if ($i !~ /^y/) continue
      y = substr($i, 2) + 0
      if (!m) before = y
      else { if (!first) { first = 1; at = y } if (y > -24 && y < 0) between = 1; last = y }
    }
    exit !(m && (before == -24 || (first && at == -24)) && between && last == 0)
  }' <<<"$bar_events" || fail "the bar did not slide down from out of sight: $bar_events"

# The bar slides up for 500 ms once the hide is due, 100 ms after the
# pointer left. A return before it is out of sight turns it round: it ends
# at the top above the main window, never left out of sight with only its
# lowest row showing. Under mutter it shows at its place all the same.
for delay in 0.05 0.2 0.35 0.5; do
  step "the main window comes back $delay s after the pointer left the bar and the handle (3029): the bar ends at the top above it"
  desktop_click_reaches_handle "before a return $delay s after the pointer left"
  xdotool mousemove 400 500
  sleep "$delay"
  "$msg_tool" send ZELK_MAIN_FRAME 3029 0 0 5000 >/dev/null || fail "3029 was not delivered"
  wait_for 20 main_window >/dev/null || fail "3029 did not show the main window $delay s after the pointer left"
  check_on_top "16-back-after-$delay" "the main window back $delay s after the pointer left the bar and the handle"
done

# After those returns the bar has turned round on its way up. 桌面 with the
# pointer kept on the handle leaves the bar and the handle on the screen; the
# main window back at once, or a while later, lies under them again.
for pause in 0 0.5; do
  step "the pointer kept on the handle after 桌面: the main window comes back $pause s later (3029) under the bar and the handle"
  desktop_click_reaches_handle "before a return $pause s later with the pointer kept on the handle"
  sleep "$pause"
  "$msg_tool" send ZELK_MAIN_FRAME 3029 0 0 5000 >/dev/null || fail "3029 was not delivered"
  wait_for 20 main_window >/dev/null || fail "3029 did not show the main window with the pointer kept on the handle"
  check_on_top "17-held-back-after-$pause" "the main window back by 3029 $pause s after 桌面 with the pointer kept on the handle"
done

# The pointer back on the handle's place while the bar slides up: the return
# turns the bar round under the pointer, which holds both; 桌面 again leaves
# them on the screen, and the next return finds them above the main window.
step "the pointer back on the handle while the bar slides up: the main window comes back (3029), 桌面 again, and back once more under the bar and the handle"
desktop_click_reaches_handle "before the pointer comes back while the bar slides up"
xdotool mousemove 400 500
sleep 0.1
xdotool mousemove "$desktop_x" 12
sleep 0.3
"$msg_tool" send ZELK_MAIN_FRAME 3029 0 0 5000 >/dev/null || fail "3029 was not delivered"
wait_for 20 main_window >/dev/null || fail "3029 did not show the main window with the pointer back on the handle"
check_on_top 18-turned-under-pointer "the main window back with the pointer on the handle while the bar slid up"
desktop_click_reaches_handle "after the bar turned round under the pointer"
sleep 0.3
"$msg_tool" send ZELK_MAIN_FRAME 3029 0 0 5000 >/dev/null || fail "3029 was not delivered"
wait_for 20 main_window >/dev/null || fail "3029 did not show the main window after 桌面 with the pointer kept on the handle"
check_on_top 18-held-back "the main window back by 3029 after the bar turned round under the pointer and 桌面"

step "passed (screenshots in $shots)"
