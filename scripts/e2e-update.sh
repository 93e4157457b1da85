#!/usr/bin/env bash
# End-to-end run of the main program's update paths from an installed tree
# under Xvfb, with the stand-in web services offering a newer main program.
# The installation's updater is a stand-in (zelk_msg_tool under the name
# ZelkUpdate) that logs how and from where it was started.
#   1. The prompt shows (screenshot), "立即升级" is clicked: the program
#      ends and the updater runs from Core/Common with "-ShowWizardStart".
#   2. A second start: "暂不升级" is clicked and the program keeps running;
#      with the delays shortened in config.ini it installs and reports a
#      channel package and replaces Core/Update/ZelkUpdate with the signed
#      updater the service offers.
# Screenshots are kept in SHOTS.
#   bash scripts/e2e-update.sh BUILD_DIR MAKE_SETUP SIGNING_KEY SHOTS
# Exit code 77 (skipped): the build pins a release key, so no updater
# package can be signed here.
set -euo pipefail
source "$(dirname "$0")/own-process-group.sh"
build="$(cd "$1" && pwd)"
make_setup="$2"
signing_key="$3"
shots="$4"

if [ -z "$signing_key" ] || [ ! -s "$signing_key" ]; then
  echo "e2e-update: no signing key in this build; skipped"
  exit 77
fi
if [ -z "${ZELK_E2E_XVFB:-}" ]; then
  export ZELK_E2E_XVFB=1
  exec bash "$(dirname "$0")/xvfb-run.sh" -a -s "-screen 0 1280x800x24" bash "$0" "$@"
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/zelk-e2e-update.XXXXXX")"
pids=()
zelk_pid=
cleanup() {
  status=$?
  kill_ours KILL "$zelk_pid"
  # The stand-in updater ends on 3027 (it is found by its window, not by name).
  [ -z "${msg_tool:-}" ] || "$msg_tool" send VekUpdate_Main_Frame 3027 0 0 2000 >/dev/null 2>&1 || true
  kill_ours TERM "${pids[@]}"
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  if [ "$status" -ne 0 ]; then
    echo "--- program output"; tail -60 "$work/zelk.out" 2>/dev/null || true
    echo "--- program log"; cat "$work"/Zelk/Core/Bin/log/Zelk.log* 2>/dev/null | tail -60 || true
    echo "--- updater log"; cat "$work/updater.log" 2>/dev/null || true
    echo "--- requests"; tail -30 "$work/requests.log" 2>/dev/null || true
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
fail() { echo "e2e-update: FAILED: $*" >&2; exit 1; }
step() { echo "e2e-update: $*"; }

source "$(dirname "$0")/demo-world.sh"
demo_world "$work"

prefix="$work/Zelk"
demo_install "$build" "$prefix"
bin="$prefix/Core/Bin"
core="$prefix/Core"
msg_tool="$prefix/Standins/zelk_msg_tool"
[ -x "$bin/Zelk" ] || fail "no Core/Bin/Zelk in the install tree"
[ -x "$msg_tool" ] || fail "no Standins/zelk_msg_tool in the install tree"
[ -f "$core/Update/libTvDownloadForUpdate.so" ] || fail "no download library in Core/Update"

# The stand-in updater in the installation's update folder.
cp "$msg_tool" "$core/Update/ZelkUpdate"
export ZELK_FAKE_UPDATER_LOG="$work/updater.log" ZELK_FAKE_UPDATER_SECONDS=120
# As the demo's start does: the registry names the installation's Core.
[ "$("$msg_tool" regset --keep 'HKEY_CURRENT_USER\Software\Velmarch\Zelk' InstallPath "$core")" = set ] \
  || fail "InstallPath was not set"

# The world offers the build's version + 1 (last part) of the main program.
world="$prefix/Standins/WebServices"
offered="$(python3 - "$world/world.json" <<'PY'
import json, sys
w = json.load(open(sys.argv[1], encoding="utf-8"))
parts = w["updates"]["0"]["fileVersion"].split(".")
parts[-1] = str(int(parts[-1]) + 1)
print(".".join(parts))
PY
)"
python3 - "$world/world.json" "$offered" <<'PY'
import json, sys
path, offered = sys.argv[1], sys.argv[2]
w = json.load(open(path, encoding="utf-8"))
w["updates"]["0"]["fileVersion"] = offered
w["updates"]["0"]["fileDescription"] = "端到端测试的新版本"
json.dump(w, open(path, "w", encoding="utf-8"), ensure_ascii=False, indent=1)
PY

demo_serve "$prefix" "$world" "$work" || fail "the stand-ins did not start"
# Every window the programs show fits its texts.
demo_fit_check "$build" "$work/fit.log" || fail "no fit check"

mkdir -p "$shots"
shot() { import -window root "$shots/$1.png"; }
UPGRADE_BLUE="48,145,242" # the "立即升级" button
LATER_WHITE="255,255,255" # the "暂不升级" button

# The prompt: the visible 475x327 window; sets X and Y to its corner.
prompt=
find_prompt() {
  local id
  for id in $(xdotool search --onlyvisible --name '^TorvanZelk更新$' 2>/dev/null); do
    local WIDTH= HEIGHT=
    eval "$(xdotool getwindowgeometry --shell "$id")"
    if [ "$WIDTH" = 475 ] && [ "$HEIGHT" = 327 ]; then prompt=$id; return 0; fi
  done
  return 1
}
prompt_gone() { ! xdotool search --onlyvisible --name '^TorvanZelk更新$' >/dev/null 2>&1; }
# show_prompt SHOT: waits for the prompt, takes the screenshot and checks
# that the dialog is drawn (its buttons' colours where they belong).
show_prompt() {
  wait_for 90 find_prompt || fail "no update prompt"
  eval "$(xdotool getwindowgeometry --shell "$prompt")"
  # Found by its title; where it opens is the program's choice, not the corner.
  [ "$X" != 0 ] || [ "$Y" != 0 ] || fail "the prompt opened in the screen's corner"
  sleep 1 # the animation's first frame and the texts
  shot "$1"
  # Beside the buttons' texts.
  near "$(pixel "$shots/$1.png" $((X + 256)) $((Y + 295)))" "$UPGRADE_BLUE" \
    || fail "the prompt's upgrade button is not drawn ($(pixel "$shots/$1.png" $((X + 256)) $((Y + 295))))"
  near "$(pixel "$shots/$1.png" $((X + 366)) $((Y + 295)))" "$LATER_WHITE" \
    || fail "the prompt's later button is not drawn"
  [ "$(convert "$shots/$1.png" -crop "475x327+$X+$Y" -format '%k' info:)" -gt 50 ] \
    || fail "the prompt in $1.png is nearly blank"
}
start_zelk() {
  (cd "$bin" && exec ./Zelk) >>"$work/zelk.out" 2>&1 &
  zelk_pid=$!
}

step "first start: the prompt offers $offered"
start_zelk
show_prompt prompt
step "立即升级: the program ends, the updater runs from Core/Common"
xdotool mousemove $((X + 300)) $((Y + 295)) click 1
wait_for 30 bash -c "! kill -0 $zelk_pid 2>/dev/null" || fail "the program did not end after 立即升级"
status=0
wait "$zelk_pid" || status=$?
zelk_pid=
[ "$status" -eq 0 ] || fail "the program ended with $status"
wait_for 10 grep -qx ready "$work/updater.log" || fail "the updater did not start"
grep -qx -- "start -ShowWizardStart" "$work/updater.log" || fail "the updater's arguments: $(head -1 "$work/updater.log")"
grep -qx "path $core/Common/ZelkUpdate" "$work/updater.log" || fail "the updater did not run from Core/Common"
cmp -s "$core/Update/ZelkUpdate" "$core/Common/ZelkUpdate" || fail "Core/Common holds another updater"
[ -x "$core/Common/ZelkUpdate" ] || fail "the copy in Core/Common is not executable"
# The updater is done with for this run: it ends on 3027 and lets go of its mutex.
updater_gone() { [ "$("$msg_tool" send VekUpdate_Main_Frame 3032 0 0 500 2>/dev/null)" = "no window" ]; }
"$msg_tool" send VekUpdate_Main_Frame 3027 0 0 1000 >/dev/null 2>&1 || true
wait_for 10 updater_gone || fail "the stand-in updater did not end"

step "second run: a channel package and a signed updater on offer; delays shortened"
# A channel of this installation with a folder and a file name of its own.
printf '\n[4]\nid=6\nname=报表\ntype=1\nfileName=E2eReport.exe\npath=/Zelk/Channels/E2eReport\n' \
  | iconv -f UTF-8 -t GBK >>"$bin/channel.ini"
stage="$work/stage"
mkdir -p "$stage" "$world/files/channels" "$world/files/update"
python3 - "$world/files/channels/e2e-report.zip" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("readme.txt", "report channel 1.0.0.1\n")
    z.writestr("pages/index.html", "<html><body>report</body></html>\n")
PY
# Channel packages are code: the client unpacks only what the build's key signed.
"$build/src/UpdatePackage/zelk_update_keygen" sign "$signing_key" "$world/files/channels/e2e-report.zip" \
  channel E2eReport 1.0.0.1 \
  || fail "the channel package was not signed"
"$make_setup" --key "$signing_key" --version "$offered" --out "$world/files/update/ZelkUpdate-$offered.bin" \
  --stub "$msg_tool" >/dev/null || fail "the updater package was not made"
python3 - "$world/world.json" "$offered" <<'PY'
import json, sys
path, offered = sys.argv[1], sys.argv[2]
w = json.load(open(path, encoding="utf-8"))
w["updates"]["1"] = {"fileVersion": offered, "fileDescription": "updater", "updateType": 0, "id": "e2e-updater",
                     "file": "update/ZelkUpdate-%s.bin" % offered, "fileName": "ZelkUpdate.exe"}
w["channels"]["packages"] = [{"c_id": "4", "version": "1.0.0.1", "file": "channels/e2e-report.zip", "dbid": 41}]
json.dump(w, open(path, "w", encoding="utf-8"), ensure_ascii=False, indent=1)
PY
cat >>"$bin/config.ini" <<INI

[Channel]
CheckDelaySeconds=1

[Timers]
UpdaterUpkeepFirstMs=2000
INI
served_updater="$world/files/update/ZelkUpdate-$offered.bin"

start_zelk
show_prompt prompt-again
step "暂不升级: the program keeps running"
xdotool mousemove $((X + 410)) $((Y + 295)) click 1
wait_for 10 prompt_gone || fail "the prompt did not close"
xdotool search --onlyvisible --name '^TorvanZelk$' >/dev/null || fail "no main window after 暂不升级"

step "the channel package is installed and reported"
report_dir="$work/Zelk/Channels/E2eReport/1.0.0.1"
wait_for 90 test -f "$report_dir/pages/index.html" || fail "the channel package was not installed in $report_dir"
grep -qx 'report channel 1.0.0.1' "$report_dir/readme.txt" || fail "the channel package's files differ"
wait_for 10 grep -rq '"Version"=sz:"1.0.0.1"' "$ZELK_REGISTRY_DIR" || fail "the channel's registry version is not set"
wait_for 10 grep -q '"target":"/api/v1/channel?dbid=41"' "$work/requests.log" || fail "the package was not reported"

step "the offered updater replaces Core/Update/ZelkUpdate"
wait_for 90 cmp -s "$served_updater" "$core/Update/ZelkUpdate" || fail "Core/Update/ZelkUpdate was not replaced"
[ -x "$core/Update/ZelkUpdate" ] || fail "the new updater is not executable"
ls "$core/Update" | grep -q '\.new$' && fail "a temporary file is left in Core/Update"
kill -0 "$zelk_pid" || fail "the program ended"
shot running

step "3027: the program ends"
"$msg_tool" send ZELK_MAIN_FRAME 3027 0 0 5000 >/dev/null || true
wait_for 30 bash -c "! kill -0 $zelk_pid 2>/dev/null" || fail "the program did not end after 3027"
status=0
wait "$zelk_pid" || status=$?
zelk_pid=
[ "$status" -eq 0 ] || fail "the program ended with $status"
fit_clean e2e-update || fail "a window drawn without room for its text"
step "passed (screenshots in $shots)"
