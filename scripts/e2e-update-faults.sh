#!/usr/bin/env bash
# End-to-end run of the main program's own downloads (the updater upkeep and
# the channel packages) from an installed tree under Xvfb, against the
# stand-in web services' fault switches. Nothing here is a test seam: the
# program runs as installed, with its delays shortened in config.ini.
#   1. The signatures of the offered updater archive and of a channel
#      package trickle without end: the program quits at once on 3027,
#      exits 0, installs nothing and leaves no temporary file.
#   2. The offered updater is sent without a length and without end, a
#      channel's reply names another channel's package at a higher version,
#      and another channel's signature floods: each download takes no more
#      than its bound, nothing is installed, and the program quits at once.
#   bash scripts/e2e-update-faults.sh BUILD_DIR MAKE_SETUP SIGNING_KEY
# Exit code 77 (skipped): the build pins a release key, so nothing can be
# signed here.
set -euo pipefail
source "$(dirname "$0")/own-process-group.sh"
build="$(cd "$1" && pwd)"
make_setup="$2"
signing_key="$3"

if [ -z "$signing_key" ] || [ ! -s "$signing_key" ]; then
  echo "e2e-update-faults: no signing key in this build; skipped"
  exit 77
fi
if [ -z "${ZELK_E2E_XVFB:-}" ]; then
  export ZELK_E2E_XVFB=1
  exec bash "$(dirname "$0")/xvfb-run.sh" -a -s "-screen 0 1280x800x24" bash "$0" "$@"
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/zelk-e2e-faults.XXXXXX")"
pids=()
zelk_pid=
cleanup() {
  status=$?
  kill_ours KILL "$zelk_pid"
  kill_ours TERM "${pids[@]}"
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  if [ "$status" -ne 0 ]; then
    echo "--- program output"; tail -60 "$work/zelk.out" 2>/dev/null || true
    echo "--- program log"; cat "$work"/Zelk/Core/Bin/log/Zelk.log* 2>/dev/null | grep -v '^$' | tail -80 || true
    echo "--- requests"; tail -30 "$work/requests.log" 2>/dev/null || true
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
fail() { echo "e2e-update-faults: FAILED: $*" >&2; exit 1; }
step() { echo "e2e-update-faults: $*"; }

source "$(dirname "$0")/demo-world.sh"
demo_world "$work"
prefix="$work/Zelk"
demo_install "$build" "$prefix"
bin="$prefix/Core/Bin"
core="$prefix/Core"
world="$prefix/Standins/WebServices"
keygen="$build/src/UpdatePackage/zelk_update_keygen"
msg_tool="$prefix/Standins/zelk_msg_tool"
[ -x "$bin/Zelk" ] || fail "no Core/Bin/Zelk in the install tree"
[ -x "$core/Update/ZelkUpdate" ] || fail "no Core/Update/ZelkUpdate in the install tree"
[ "$("$msg_tool" regset --keep 'HKEY_CURRENT_USER\Software\Velmarch\Zelk' InstallPath "$core")" = set ] \
  || fail "InstallPath was not set"
# The program's temporary files go here, where the test can see them.
export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR"
updater_before="$(sha256sum <"$core/Update/ZelkUpdate")"

# Two channels of this installation with files of their own.
printf '\n[4]\nid=6\nname=报表\ntype=1\nfileName=E2eReport.exe\npath=/Zelk/Channels/E2eReport\n' \
  | iconv -f UTF-8 -t GBK >>"$bin/channel.ini"
printf '\n[5]\nid=7\nname=图表\ntype=1\nfileName=E2eChart.exe\npath=/Zelk/Channels/E2eChart\n' \
  | iconv -f UTF-8 -t GBK >>"$bin/channel.ini"
cat >>"$bin/config.ini" <<INI

[Channel]
CheckDelaySeconds=1

[Timers]
UpdaterUpkeepFirstMs=1000
INI

# The updater version on offer: the build's + 1 (last part).
offered="$(python3 - "$world/world.json" <<'PY'
import json, sys
w = json.load(open(sys.argv[1], encoding="utf-8"))
parts = w["updates"]["1"]["fileVersion"].split(".")
parts[-1] = str(int(parts[-1]) + 1)
print(".".join(parts))
PY
)"
mkdir -p "$world/files/channels" "$world/files/update"
zip_of() { # zip text
  python3 - "$1" "$2" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("readme.txt", sys.argv[2] + "\n")
PY
}
offer() { # updater-file channel-packages-json
  python3 - "$world/world.json" "$offered" "$1" "$2" <<'PY'
import json, sys
path, offered, updater, packages = sys.argv[1:5]
w = json.load(open(path, encoding="utf-8"))
w["updates"]["1"] = {"fileVersion": offered, "fileDescription": "updater", "updateType": 0, "id": "e2e-updater",
                     "file": updater}
w["channels"]["packages"] = json.loads(packages)
json.dump(w, open(path, "w", encoding="utf-8"), ensure_ascii=False, indent=1)
PY
}
start_zelk() {
  (cd "$bin" && exec ./Zelk) >>"$work/zelk.out" 2>&1 &
  zelk_pid=$!
}
# requests TARGET: the log lines of the ended requests of TARGET.
requests() { grep -F "\"target\":\"$1\"" "$work/requests.log" 2>/dev/null || true; }
# requested TARGET: a request of TARGET has ended.
requested() { [ -n "$(requests "$1")" ]; }
# largest_body TARGET: the most body bytes one request of TARGET got out.
largest_body() { requests "$1" | sed -nE 's/.*"bytes":([0-9]+).*/\1/p' | sort -n | tail -1; }
# quit_in_bound: 3027 and the program has ended, well within the main
# window's stop bounds (5 s for each worker), with exit code 0.
quit_in_bound() {
  local started=$SECONDS status=0
  "$msg_tool" send ZELK_MAIN_FRAME 3027 0 0 5000 >/dev/null || true
  local until=$((SECONDS + 20))
  while running "$zelk_pid" && [ "$SECONDS" -lt "$until" ]; do sleep 0.1; done
  running "$zelk_pid" && fail "the program still runs $((SECONDS - started)) s after 3027"
  wait "$zelk_pid" || status=$?
  zelk_pid=
  [ "$status" -eq 0 ] || fail "the program ended with $status"
  step "ended $((SECONDS - started)) s after 3027"
}
nothing_installed() {
  [ "$(sha256sum <"$core/Update/ZelkUpdate")" = "$updater_before" ] || fail "Core/Update/ZelkUpdate was replaced"
  [ -z "$(ls -A "$core/Update" | grep -v -x -e ZelkUpdate -e libTvDownloadForUpdate.so -e 'libZelkCommonFunc.so.*' -e libZelkCommonFunc.so || true)" ] \
    || fail "Core/Update holds more: $(ls -A "$core/Update" | tr '\n' ' ')"
  [ ! -e "$prefix/Channels/E2eReport" ] || fail "a package was installed for E2eReport"
  [ ! -e "$prefix/Channels/E2eChart" ] || fail "a package was installed for E2eChart"
  ! grep -rqi 'E2eReport\|E2eChart' "$ZELK_REGISTRY_DIR" || fail "a channel version was recorded"
  [ -z "$(requests '/api/v1/channel?dbid=41')$(requests '/api/v1/channel?dbid=51')" ] || fail "a package was reported installed"
  [ -z "$(ls -A "$TMPDIR")" ] || fail "temporary files are left: $(ls -A "$TMPDIR" | tr '\n' ' ')"
}

# One run of the stand-ins for both steps, with every fault switched on
# from the start (each on a file of its own step); the offers change with
# world.json, which the web services read again when it changes.
web_faults=("/files/update/ZelkUpdate-$offered.zip.sig=endless,rate:40"
            "/files/channels/report.zip.sig=endless,rate:40"
            "/files/update/ZelkUpdate-$offered.bin=endless"
            "/files/channels/chart2.zip.sig=endless")

step "1. signatures that trickle without end"
zip_of "$world/files/update/ZelkUpdate-$offered.zip" "updater $offered"
"$keygen" sign "$signing_key" "$world/files/update/ZelkUpdate-$offered.zip" updater - "$offered" >/dev/null \
  || fail "the updater archive was not signed"
zip_of "$world/files/channels/report.zip" "report 1.0.0.1"
"$keygen" sign "$signing_key" "$world/files/channels/report.zip" channel E2eReport 1.0.0.1 >/dev/null \
  || fail "the channel package was not signed"
offer "update/ZelkUpdate-$offered.zip" '[{"c_id": "4", "version": "1.0.0.1", "file": "channels/report.zip", "dbid": 41}]'
demo_serve "$prefix" "$world" "$work" || fail "the stand-ins did not start"
start_zelk
wait_for 90 requested "/files/update/ZelkUpdate-$offered.zip" || fail "the updater archive was not fetched"
wait_for 90 requested /files/channels/report.zip || fail "the channel package was not fetched"
# Both signatures are coming now, a byte every 25 ms.
sleep 3
running "$zelk_pid" || fail "the program ended by itself"
quit_in_bound
# Each signature was asked for and cut off by the quit, not ended by the site.
[ "$(requests "/files/update/ZelkUpdate-$offered.zip.sig" | grep -c '"outcome":"aborted"')" -ge 1 ] \
  || fail "the updater archive's signature was not being fetched at the quit: $(requests "/files/update/ZelkUpdate-$offered.zip.sig")"
[ "$(requests /files/channels/report.zip.sig | grep -c '"outcome":"aborted"')" -ge 1 ] \
  || fail "the channel package's signature was not being fetched at the quit"
nothing_installed

step "2. a package without end, another channel's package, a flooding signature"
updater_file="$world/files/update/ZelkUpdate-$offered.bin"
"$make_setup" --key "$signing_key" --version "$offered" --out "$updater_file" --stub "$msg_tool" >/dev/null \
  || fail "the updater package was not made"
announced="$(stat -c %s "$updater_file")"
# Chart's package, signed for Chart at 1.0.0.1, offered as Report's at 9.9.9.9.
zip_of "$world/files/channels/chart.zip" "chart 1.0.0.1"
"$keygen" sign "$signing_key" "$world/files/channels/chart.zip" channel E2eChart 1.0.0.1 >/dev/null \
  || fail "the chart package was not signed"
cp "$world/files/channels/chart.zip" "$world/files/channels/chart2.zip"
offer "update/ZelkUpdate-$offered.bin" '[{"c_id": "4", "version": "9.9.9.9", "file": "channels/chart.zip", "dbid": 41},
                                         {"c_id": "5", "version": "1.0.0.1", "file": "channels/chart2.zip", "dbid": 51}]'
slack=$((8 * 1024 * 1024)) # the socket buffers of a loopback connection
# The new offers are read before the program asks.
sleep 2
start_zelk
wait_for 90 requested "/files/update/ZelkUpdate-$offered.bin" || fail "the updater was not fetched"
wait_for 90 requested /files/channels/chart.zip.sig || fail "the reused package's signature was not fetched"
wait_for 90 requested /files/channels/chart2.zip.sig || fail "the flooding signature was not fetched"
# Both packages are refused by now (checked after the quit, when nothing
# can come later).
sleep 2
taken="$(largest_body "/files/update/ZelkUpdate-$offered.bin")"
[ "$taken" -le $((announced + slack)) ] || fail "the updater download took $taken bytes for $announced offered"
taken="$(largest_body /files/channels/chart2.zip.sig)"
[ "$taken" -le "$slack" ] || fail "a signature fetch took $taken bytes"
running "$zelk_pid" || fail "the program ended by itself"
quit_in_bound
nothing_installed
[ -z "$(find "$XDG_DATA_HOME" \( -name '*.tmp' -o -name '*.tmp.cfg' -o -name '.sig-*' \) 2>/dev/null)" ] \
  || fail "partial downloads are left: $(find "$XDG_DATA_HOME" -name '*.tmp*' -o -name '.sig-*')"
step "passed"
