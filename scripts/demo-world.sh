# Sourced by scripts that run the installed program away from the user's own
# settings (scripts/e2e-*.sh, bench/startup): a private world and an
# install tree pointed at servers on free loopback ports.

# demo_world WORK: registry, runtime and XDG folders below WORK.
demo_world() {
  local work="$1"
  export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
  export XDG_CACHE_HOME="$work/home/.cache" XDG_RUNTIME_DIR="$work/run"
  export ZELK_REGISTRY_DIR="$work/registry" ZELK_RUNTIME_DIR="$work/run/zelk"
  unset ZELK_APP_DIR ZELK_CONFIG_DIR QT_QPA_PLATFORM
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  # The plug-in's presence broadcasts stay on the loopback network.
  export ZELK_LAN_BROADCAST=127.255.255.255
}

# demo_fit_check BUILD LOG: every Qt program started from here on checks
# its visible windows as the unit tests' fit check does (every label, button
# and line edit has room for its text, a picture strip shows one state),
# through a plug-in of the build tree that only these runs load; what it
# finds goes to LOG. fit_clean reads it.
demo_fit_check() {
  local build="$1" log="$2"
  [ -f "$build/tests/support/windowfit/generic/libzelk_window_fit.so" ] || {
    echo "no fit-check plug-in in $build (build the target zelk_window_fit)" >&2; return 1; }
  export QT_PLUGIN_PATH="$build/tests/support/windowfit${QT_PLUGIN_PATH:+:$QT_PLUGIN_PATH}"
  export QT_QPA_GENERIC_PLUGINS=zelkwindowfit
  export ZELK_WINDOW_FIT_LOG="$log"
  : > "$log"
}

# fit_clean NAME: the windows shown so far fit their texts; fails listing the
# misfits, and when no window was looked at at all.
fit_clean() {
  local log="$ZELK_WINDOW_FIT_LOG"
  # A window shown just now is checked within a second.
  sleep 1.2
  grep -q '^checked ' "$log" || { echo "$1: the fit check looked at no window" >&2; return 1; }
  if grep -q '^misfit ' "$log"; then
    echo "$1: drawn without room:" >&2
    grep '^misfit ' "$log" | sed 's/^misfit /  /' >&2
    return 1
  fi
  echo "$1: $(grep -c '^checked ' "$log") windows fit their texts"
}

# demo_desktop FOLDER FILE: the desktop's handler, as the programs find it
# on PATH (xdg-open), writes "open-url<TAB><address>" to FILE for each
# address it is given instead of starting a browser.
demo_desktop() {
  local folder="$1" file="$2"
  mkdir -p "$folder"
  printf '#!/bin/sh\nfor a; do printf "open-url\\t%%s\\n" "$a" >> %q; done\n' "$file" > "$folder/xdg-open"
  chmod 755 "$folder/xdg-open"
  export PATH="$folder:$PATH"
}

# wait_for SECONDS COMMAND...: runs the command every 0.1 s until it
# succeeds; fails after the given seconds, or after the hang bound of 60 s
# when that is longer: the bound only catches a hang, and on a loaded
# machine each try of the command may itself take seconds.
wait_for() { # seconds command...
  local until=$(( SECONDS + ($1 > 60 ? $1 : 60) ))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$until" ] || return 1
    sleep 0.1
  done
}

# Screenshot helpers.
pixel() { # file x y -> "r,g,b"
  convert "$1" -format '%[fx:int(255*p{'"$2,$3"'}.r)],%[fx:int(255*p{'"$2,$3"'}.g)],%[fx:int(255*p{'"$2,$3"'}.b)]' info:
}
near() { # "r,g,b" "r,g,b": each channel within 6
  python3 - "$1" "$2" <<'EOF'
import sys
a = [int(v) for v in sys.argv[1].split(",")]
b = [int(v) for v in sys.argv[2].split(",")]
sys.exit(0 if all(abs(x - y) <= 6 for x, y in zip(a, b)) else 1)
EOF
}

not_blank() { # file: more than one colour on the screen
  [ "$(convert "$1" -format '%[fx:standard_deviation > 0.01]' info:)" = 1 ]
}

# Mapped top-level windows as "width height x y" (no window manager runs
# under Xvfb, so the root's children are the programs' windows).
x_windows() {
  local id
  for id in $(xwininfo -root -children | sed -nE 's/^ +(0x[0-9a-f]+) .*/\1/p'); do
    xwininfo -id "$id" 2>/dev/null | awk '
      /Absolute upper-left X:/ { x = $NF } /Absolute upper-left Y:/ { y = $NF }
      /^ +Width:/ { w = $NF } /^ +Height:/ { h = $NF } /Map State: IsViewable/ { v = 1 }
      END { if (v) print w, h, x, y }'
  done
}

# The same windows as "width height x y title" (the title as the window
# system has it; a window without a title of its own gets the program's name).
x_titled_windows() {
  local id
  for id in $(xwininfo -root -children | sed -nE 's/^ +(0x[0-9a-f]+) .*/\1/p'); do
    xwininfo -id "$id" 2>/dev/null | awk '
      /Window id:/ { t = $0; sub(/^[^"]*"/, "", t); sub(/"[^"]*$/, "", t); if (t ~ /Window id:/) t = "" }
      /Absolute upper-left X:/ { x = $NF } /Absolute upper-left Y:/ { y = $NF }
      /^ +Width:/ { w = $NF } /^ +Height:/ { h = $NF } /Map State: IsViewable/ { v = 1 }
      END { if (v) print w, h, x, y, t }'
  done
}

# window_check NAME TITLE [X Y]: the one mapped window with that title, as
# "width height x y", waited for up to a minute (a busy machine maps windows
# late); fails with a reason when there is none, when it is not
# at X Y (where a Part gives its place) or, without a place, when it sits in
# the screen's top-left corner (where windows land that nobody placed).
window_check() {
  local found wx wy _
  # Bounded by the clock: on a busy machine each look takes seconds.
  local until=$((SECONDS + 60))
  while :; do
    found="$(x_titled_windows | awk -v t="$2" '{ n = $1 " " $2 " " $3 " " $4; $1 = $2 = $3 = $4 = ""; sub(/^ +/, ""); if ($0 == t) print n }')"
    [ -n "$found" ] && break
    [ "$SECONDS" -lt "$until" ] || break
    sleep 0.1
  done
  [ -n "$found" ] || { echo "$1: no window titled '$2' (windows: $(x_titled_windows | tr '\n' ';'))" >&2; return 1; }
  [ "$(wc -l <<<"$found")" -eq 1 ] || { echo "$1: more than one window titled '$2'" >&2; return 1; }
  read -r _ _ wx wy <<<"$found"
  if [ $# -ge 4 ]; then
    [ "$wx $wy" = "$3 $4" ] || { echo "$1: '$2' at $wx,$wy, not at $3,$4" >&2; return 1; }
  elif [ "$wx" = 0 ] && [ "$wy" = 0 ]; then
    echo "$1: '$2' opened in the screen's corner" >&2; return 1
  fi
  echo "$found"
}

# titles_real NAME: every mapped window has a title of its own or the
# program's (task switchers list them), never none or the designer's "Form".
titles_real() {
  local bad
  bad="$(x_titled_windows | awk '{ g = $1 " " $2 " " $3 " " $4; $1 = $2 = $3 = $4 = ""; sub(/^ +/, ""); if ($0 == "" || $0 == "Form") print g " \"" $0 "\"" }')"
  [ -z "$bad" ] || { echo "$1: windows without a real title: $bad" >&2; return 1; }
}

# demo_tray OUT: a system tray of the run's own starts, as a desktop panel
# does ($ZELK_TEST_TRAY: an XEmbed tray, a strip at the screen's bottom
# right); its pid goes to tray_pid, its lines to OUT: "tray ID" once it has
# announced itself, "dock ID" for each icon that asks to be docked.
demo_tray() {
  local program="${ZELK_TEST_TRAY:-}"
  [ -x "$program" ] || { echo "no test tray (ZELK_TEST_TRAY='$program')" >&2; return 1; }
  "$program" >"$1" 2>&1 &
  tray_pid=$!
  wait_for 10 grep -q '^tray ' "$1"
}
# tray_docked OUT N: the tray of OUT has been asked at least N times to dock.
tray_docked() { [ "$(grep -c '^dock ' "$1")" -ge "$2" ]; }
# tray_icon_drawn OUT PNG: the icon last docked in the tray of OUT lies in
# the tray's strip, viewable, and shows a picture; what it shows goes to PNG.
# Read from the icon's own window, not from a screenshot: a compositing
# manager (mutter) need not bring to the screen at once what is drawn into
# a window inside another program's window; the window holds what the
# program drew.
tray_icon_drawn() {
  local tray icon n
  tray="$(sed -n 's/^tray //p' "$1" | head -1)"
  icon="$(sed -n 's/^dock //p' "$1" | tail -1)"
  [ -n "$icon" ] || { echo "no icon docked in the tray" >&2; return 1; }
  xwininfo -id "$tray" -children 2>/dev/null | grep -q "^ *$icon " \
    || { echo "the icon $icon is not in the tray's strip $tray" >&2; return 1; }
  xwininfo -id "$icon" 2>/dev/null | grep -q 'Map State: IsViewable' \
    || { echo "the icon $icon is not shown" >&2; return 1; }
  import -window "$icon" "$2" 2>/dev/null || { echo "the icon $icon could not be read" >&2; return 1; }
  n="$(convert "$2" -colorspace gray -format '%[fx:int(100*standard_deviation)]' info:)"
  [ "$n" -ge 5 ] || { echo "the tray's icon spreads only $n/100 in grey" >&2; return 1; }
}

# A port nobody listens on (a server picks its own: port 0).
free_port() {
  # The system interpreter: a user-level shim in PATH may take seconds.
  "$( [ -x /usr/bin/python3 ] && echo /usr/bin/python3 || echo python3)" -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# hold_port WORK: a loopback port that stays the caller's while it runs,
# for a server that is started later on a port named beforehand, or for a
# port where nothing may listen. A socket bound with address reuse and not
# listening holds it: the system hands the number to nobody else, a
# connection to it is refused, and the caller's own server binds it beside
# the holder. The holder's pid goes to the caller's pids array (it ends with
# the caller's process group too); the port is left in held_port.
hold_port() {
  local file
  held_port=
  file="$(mktemp "$1/held-port.XXXXXX")" || return 1
  "$( [ -x /usr/bin/python3 ] && echo /usr/bin/python3 || echo python3)" -c 'import socket, time
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1], flush=True)
while True:
    time.sleep(3600)' </dev/null >"$file" 2>&1 &
  pids+=("$!")
  wait_for 60 grep -qx '[0-9]\+' "$file" || { echo "no port could be held: $(cat "$file")" >&2; return 1; }
  held_port="$(cat "$file")"
}

# listen_port PID: a TCP port the process itself listens on (a socket it
# holds, never one another process took in between); fails while none.
listen_port() {
  local fd link inodes=" " table sl local rem st inode
  for fd in /proc/"$1"/fd/*; do
    link="$(readlink "$fd" 2>/dev/null)" || continue
    [[ "$link" =~ ^socket:\[([0-9]+)\]$ ]] && inodes+="${BASH_REMATCH[1]} "
  done
  for table in /proc/net/tcp /proc/net/tcp6; do
    # "sl local_address rem_address st ... inode": state 0A is LISTEN.
    while read -r sl local rem st _ _ _ _ _ inode _; do
      if [ "$st" = 0A ] && [[ "$inodes" == *" $inode "* ]]; then
        echo "$((16#${local##*:}))"
        return 0
      fi
    done < <(tail -n +2 "$table")
  done
  return 1
}

# A process that has not ended (a child not waited for stays a zombie).
running() {
  local stat
  stat="$(cat /proc/"$1"/stat 2>/dev/null)" || return 1
  stat="${stat##*) }"
  [ "${stat%% *}" != Z ]
}

# program_state PID: for a failure message, how a program this shell
# started stands: "running (state, waiting in <kernel function>)" or "ended
# with status N" (128 + N: ended by signal N).
program_state() {
  local status=0
  if running "$1"; then
    echo "running ($(sed -n 's/^State:[[:space:]]*//p' "/proc/$1/status"), waiting in $(cat "/proc/$1/wchan" 2>/dev/null || echo '?'))"
  else
    wait "$1" 2>/dev/null || status=$?
    echo "ended with status $status"
  fi
}

# listens_or_ended PID PORT: true once the process listens on PORT (it says
# so) or has ended (it says "ended").
listens_or_ended() {
  running "$1" || { echo ended; return 0; }
  [ "$(listen_port "$1")" = "$2" ] && echo listens
}

# on_free_port START: for a server that needs its port named and cannot
# report one it chose. `START PORT` starts it in the background and leaves
# its pid in server_pid; when another process took PORT first, the server
# ends and another port is tried. Leaves the port in server_port.
on_free_port() {
  local start="$1" attempt port state
  server_port=
  for attempt in 1 2 3 4 5 6 7 8 9 10; do
    port="$(free_port)"
    "$start" "$port" || return 1
    state="$(wait_for 60 listens_or_ended "$server_pid" "$port")" || return 1
    if [ "$state" = listens ]; then
      server_port="$port"
      return 0
    fi
    wait "$server_pid" 2>/dev/null || true
  done
  return 1
}

# own_port PID: waits (bounded) for a server started on port 0 and prints
# the port it took.
own_port() {
  local port
  wait_for 60 listen_port "$1" >/dev/null || return 1
  listen_port "$1"
}

# demo_install BUILD PREFIX: the install tree of the build in PREFIX.
demo_install() {
  cmake --install "$1" --prefix "$2" >/dev/null
}

# demo_point_at BIN PAGE_PORT WEB_PORT ONLINE_PORT CHAT_PORT ACCOUNT_FILE:
# the installation's web page, web sites and message server move to these
# ports; the login stand-in's demo account is written to ACCOUNT_FILE.
demo_point_at() {
  local bin="$1" page_port="$2" web_port="$3" online_port="$4" chat_port="$5" account="$6"
  sed -i "s#http://127.0.0.1:18090/#http://127.0.0.1:$page_port/#" "$bin/channel.ini"
  python3 - "$bin/config.ini" "$web_port" "$online_port" <<'PY'
# Adds the site keys to the file's [General] group.
import sys
path, web, online = sys.argv[1], sys.argv[2], sys.argv[3]
sites = ["cloudWebsite", "companionWebsite", "logWebsite", "VipWebsite", "cloudWebsiteUpdate",
         "accountApiWebsite", "accountWebsite", "skinWebsite"]
extra = ["%s=http://127.0.0.1:%s" % (k, web) for k in sites]
extra += ["onlineServiceSite=http://127.0.0.1:%s" % online]
lines = open(path, encoding="utf-8").read().splitlines()
if "[General]" not in lines:
    lines = ["[General]"] + lines
at = lines.index("[General]") + 1
lines[at:at] = extra
open(path, "w", encoding="utf-8").write("\n".join(lines) + "\n")
PY
  printf '{"account":"zhangwei","messageServerHost":"127.0.0.1","messageServerPort":%s}\n' "$chat_port" >"$account"
  export ZELK_LOGIN_ACCOUNT="$account"
}

# web_services_start PREFIX DATA WORK: starts the installed web services on
# DATA, each site on a port of its own choosing, logging requests to
# WORK/requests.log, with the faults of the caller's web_faults array
# ("PATH=FAULT" each) when it has one; waits (bounded) for it and leaves its
# pid in web_pid and the ports it reported in web_port and online_port.
web_services_start() {
  local prefix="$1" data="$2" work="$3" fault faults=()
  for fault in ${web_faults[@]+"${web_faults[@]}"}; do faults+=(--fault "$fault"); done
  "$prefix/Standins/ZelkWebServices" --listen 127.0.0.1:0 --online-listen 127.0.0.1:0 \
    --data "$data" --log "$work/requests.log" ${faults[@]+"${faults[@]}"} </dev/null >"$work/webservices.log" 2>&1 &
  web_pid=$!
  wait_for 60 grep -qx ready "$work/webservices.log" || { echo "the web services did not start" >&2; return 1; }
  web_port="$(sed -n 's/^port //p' "$work/webservices.log")"
  online_port="$(sed -n 's/^online-port //p' "$work/webservices.log")"
}

# demo_serve PREFIX DATA WORK: starts the installed web services on DATA and
# the first channel's web page on loopback ports of their own (their pids
# appended to the caller's pids array), waits for both and points the
# installation's Core/Bin at them; the ports are left in web_port,
# online_port, page_port and chat_port (held: nobody listens on it unless
# the caller starts a server there). Fails when either does not start.
demo_serve() {
  local prefix="$1" data="$2" work="$3"
  hold_port "$work" || return 1
  chat_port="$held_port"
  web_services_start "$prefix" "$data" "$work" || return 1
  pids+=("$web_pid")
  python3 -u -m http.server --bind 127.0.0.1 --directory "$prefix/Channels/WebDemo" 0 \
    </dev/null >"$work/webpage.log" 2>&1 &
  pids+=("$!")
  wait_for 60 grep -q "^Serving HTTP on .* port [0-9]" "$work/webpage.log" \
    || { echo "the web page did not start" >&2; return 1; }
  page_port="$(sed -nE 's/^Serving HTTP on .* port ([0-9]+) .*/\1/p' "$work/webpage.log")"
  demo_point_at "$prefix/Core/Bin" "$page_port" "$web_port" "$online_port" "$chat_port" "$work/account.json"
}
