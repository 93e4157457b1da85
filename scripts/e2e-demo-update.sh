#!/usr/bin/env bash
# The demo's update end to end, as a user runs it: the tree is installed into
# a temporary prefix and scripts/start-demo.sh runs it with ZELK_DEMO_UPDATE=1
# on the demo's own ports under Xvfb. The prompt offers the next version;
# "立即升级" hands over to the installed updater, which downloads the signed
# package from the demo's services (still up although the program ended),
# installs it and starts the new main program through the loader. The
# program then running from the tree must carry the offered version; ending
# the demo (as Ctrl-C does) must end it and stop the services.
# Screenshots are kept in SHOTS as demo-update-*.png.
#   bash scripts/e2e-demo-update.sh BUILD_DIR SHOTS
# Exit code 77 (skipped): the build pins a release key, so the demo offers no
# update.
set -euo pipefail
source "$(dirname "$0")/own-process-group.sh"
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "$1" && pwd)"
shots="$2"

if [ -z "${ZELK_E2E_XVFB:-}" ]; then
  export ZELK_E2E_XVFB=1
  exec bash "$(dirname "$0")/xvfb-run.sh" -a -s "-screen 0 1280x800x24" bash "$0" "$@"
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/zelk-demo-update.XXXXXX")"
pids=()
demo_pid=
cleanup() {
  status=$?
  kill_ours TERM "$demo_pid"
  [ -z "$demo_pid" ] || wait "$demo_pid" 2>/dev/null || true
  kill_ours TERM "${pids[@]}"
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  if [ "$status" -ne 0 ]; then
    echo "--- demo"; cat "$work/demo.out" 2>/dev/null || true
    echo "--- demo's own lines"; cat "$work"/zelk-demo.*/start-demo.log 2>/dev/null || true
    echo "--- program log"; cat "$work"/Zelk/Core/Bin/log/Zelk.log* 2>/dev/null | tail -40 || true
    echo "--- program output"; tail -40 "$work"/zelk-demo.*/zelk.out 2>/dev/null || true
    for dump in $(find "$work/home" -path '*/Dump/*' -type f 2>/dev/null); do
      echo "--- crash dump $dump"; awk '/^maps/ { m = 1 } /^backtrace/ { m = 0 } !m' "$dump" | head -80
    done
    echo "--- updater log"; cat "$work"/Zelk/Core/Common/log/ZelkUpdate*.log* 2>/dev/null | tail -60 || true
    echo "--- installer"; cat "$work/installer.log" 2>/dev/null || true
    echo "--- requests"; tail -20 "$work"/zelk-demo.*/webservices-requests.log 2>/dev/null || true
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
fail() { echo "demo-update: FAILED: $*" >&2; exit 1; }
step() { echo "demo-update: $*"; }

source "$here/scripts/demo-world.sh"
demo_world "$work"
# The demo's log folder lands in the work folder and goes with it.
export TMPDIR="$work"
export ZELK_INSTALLER_LOG="$work/installer.log" ZELK_LOADER_LOG="$work/loader.log"

prefix="$work/Zelk"
demo_install "$build" "$prefix"
bin="$prefix/Core/Bin"
core="$prefix/Core"
msg_tool="$prefix/Standins/zelk_msg_tool"
[ -x "$bin/Zelk" ] || fail "no Core/Bin/Zelk in the install tree"
[ -x "$core/Update/ZelkUpdate" ] || fail "no updater in Core/Update"
[ -x "$core/ZelkLoader" ] || fail "no loader in Core"
offer="$prefix/Standins/WebServicesUpdate/world-update.json"
if [ ! -f "$offer" ]; then
  echo "demo-update: this build offers no demo update (it pins a release key); skipped"
  exit 77
fi
offered="$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1], encoding="utf-8"))["updates"]["0"]["fileVersion"])' "$offer")"

# The version block of a file, as the programs' own reader finds it: the
# first marker whose block checks out (layout in cmake/versionblock.c.in).
block_version() {
  python3 - "$1" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
marker = b"ZELK-VERSION-BLK"
at = data.find(marker)
while at >= 0:
    block = data[at:at + 72]
    if len(block) == 72:
        numbers = struct.unpack_from("<4H", block, 16)
        text = block[36:68].split(b"\0")[0].decode("ascii", "replace")
        check = struct.unpack_from("<I", block, 68)[0]
        a, b, c, d = numbers
        if check == (((a * 1000003 + b * 10007 + c * 101 + d) & 0xFFFFFFFF) ^ 0x5A454C4B):
            print(text)
            sys.exit(0)
    at = data.find(marker, at + 1)
sys.exit(1)
PY
}
installed="$(block_version "$bin/Zelk")" || fail "no version block in Core/Bin/Zelk"
[ "$installed" != "$offered" ] || fail "the demo offers the installed version $installed"

# The demo's fixed ports must be free: another demo would answer in its place.
for port in 12345 18080 18081 18090; do
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
    fail "port $port is taken: another demo runs (run this test alone)"
  fi
done

mkdir -p "$shots"
rm -f "$shots"/demo-update-*.png
# Every window the programs show fits its texts.
demo_fit_check "$build" "$work/fit.log" || fail "no fit check"
shot() { import -window root "$shots/$1.png" && not_blank "$shots/$1.png"; }
main_mutex='Zelk-{2A81BC55-E64A-4F02-B7FF-AAACB826B74}'
updater_mutex='ZelkUpdate-{1422A2FA-CE15-46BE-8242-169919D3089B}'
holders() { "$msg_tool" mutex "$1" 2>/dev/null | sed -n 's/^held //p'; }
# 475 x 327 windows titled "TorvanZelk更新": the prompt, later the updater.
update_window() {
  local id WIDTH HEIGHT X Y
  for id in $(xdotool search --onlyvisible --name '^TorvanZelk更新$' 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$id")"
    if [ "$WIDTH" = 475 ] && [ "$HEIGHT" = 327 ]; then echo "$X $Y"; return 0; fi
  done
  return 1
}
listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

step "the demo starts with an update on offer ($installed -> $offered)"
ZELK_DEMO_UPDATE=1 ZELK_DEMO_TIMEOUT=900 bash "$here/scripts/start-demo.sh" "$prefix" </dev/null >"$work/demo.out" 2>&1 &
demo_pid=$!
wait_for 60 grep -q "newer version" "$work/demo.out" || fail "the demo did not offer the update"
wait_for 90 update_window >/dev/null || fail "no update prompt"
read -r X Y <<<"$(update_window)"
first_pid="$(holders "$main_mutex")"
[ -n "$first_pid" ] || fail "no main program holds its mutex"
sleep 1 # the animation's first frame and the texts
shot demo-update-1-prompt || fail "the prompt's screenshot is blank"

step "立即升级: the program ends and the installed updater takes over"
xdotool mousemove $((X + 300)) $((Y + 295)) click 1
# Ended (a process no parent reaps stays a zombie a while).
gone() { ! running "$1"; }
wait_for 30 gone "$first_pid" || fail "the program did not end after 立即升级"
# One holder, read together with its program: a second updater started
# meanwhile holds the mutex too until it sees the first and ends, and a
# holder read apart from its program may have ended in between.
updater= updater_exe=
one_updater() {
  local pid exe
  pid="$(holders "$updater_mutex")"
  [[ "$pid" =~ ^[0-9]+$ ]] && exe="$(readlink "/proc/$pid/exe")" || return 1
  updater="$pid" updater_exe="$exe"
}
wait_for 30 one_updater || fail "no updater runs (mutex: $("$msg_tool" mutex "$updater_mutex" 2>&1))"
[ "$updater_exe" = "$core/Common/ZelkUpdate" ] || fail "the updater runs from $updater_exe, not Core/Common"
cmp -s "$core/Update/ZelkUpdate" "$core/Common/ZelkUpdate" || fail "Core/Common holds another updater than the tree's"
kill -0 "$demo_pid" || fail "the demo ended with the program"
listening 18080 || fail "the web services stopped when the program ended"

step "the updater downloads and installs"
updater_log() { cat "$core"/Common/log/ZelkUpdate*.log* 2>/dev/null; }
during=
until=$((SECONDS + 400))
while running "$updater"; do
  if [ -z "$during" ] && updater_log | grep -Eq 'screen (downloading|installing)' && update_window >/dev/null; then
    shot demo-update-2-updating && during=1
  fi
  updater_log | grep -q 'screen finished' && { shot demo-update-3-finished || true; break; }
  if failed="$(updater_log | grep -Eo 'screen (check-failed|download-failed|install-failed|newest)')"; then
    shot demo-update-3-failed || true
    fail "the updater showed ${failed#screen }"
  fi
  [ "$SECONDS" -lt "$until" ] || fail "the updater did not finish"
  sleep 0.2
done
updater_log | grep -q 'screen finished' || fail "the updater ended before the update finished"
[ -n "$during" ] || echo "demo-update: (the update ran too fast for a screenshot of its progress)"
grep -q -- '-update' "$work/installer.log" || fail "the installer did not run"
[ "$(block_version "$bin/Zelk")" = "$offered" ] || fail "Core/Bin/Zelk is not $offered"

step "the updater starts the new version"
new_program() {
  local pid
  pid="$(holders "$main_mutex")"
  [ -n "$pid" ] && [ "$pid" != "$first_pid" ] && [ "$(readlink "/proc/$pid/exe")" = "$bin/Zelk" ] && echo "$pid"
}
wait_for 60 new_program >/dev/null || fail "no new main program runs from Core/Bin"
new_pid="$(new_program)"
running_version="$(block_version "/proc/$new_pid/exe")" || fail "the running program carries no version block"
[ "$running_version" = "$offered" ] || fail "the running program is $running_version, not $offered"
tr '\0' ' ' <"/proc/$new_pid/cmdline" | grep -q -- '-Force' || fail "the new program was not started by the loader"
grep -qx -- '-Force' "$work/loader.log" || fail "the loader was not asked to start the program"
wait_for 60 xdotool search --onlyvisible --name '^TorvanZelk$' >/dev/null || fail "the new program shows no main window"
wait_for 30 gone "$updater" || fail "the updater did not end after the restart"
sleep 3 # the pages paint
shot demo-update-4-new-version || fail "the new version's screenshot is blank"
update_window >/dev/null && fail "a prompt offers an update over the new version"
kill -0 "$demo_pid" || fail "the demo ended"

step "ending the demo ends the program and stops the services"
kill -TERM "$demo_pid"
demo_ended() { ! kill -0 "$demo_pid" 2>/dev/null; }
wait_for 60 demo_ended || fail "the demo did not end"
wait "$demo_pid" 2>/dev/null || true
demo_pid=
wait_for 30 gone "$new_pid" || fail "the new program still runs after the demo ended"
for port in 12345 18080 18081 18090; do
  listening "$port" && fail "port $port still answers after the demo ended"
done
fit_clean demo-update || fail "a window drawn without room for its text"
step "passed (screenshots in $shots)"
