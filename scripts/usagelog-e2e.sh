#!/usr/bin/env bash
# End-to-end run of the usage-record uploader from an install tree:
#   bash scripts/usagelog-e2e.sh [build-dir]
# Installs the build into <build>/usagelog-install, starts the installed
# web-services stand-in, and lets the installed driver (linked to the
# installed ZelkCommonFunc, the login stand-in found in Core/Service) queue
# 200 usage records while the stand-in is killed and started again. The stand-in's log must show each record once, in order.
# Private registry, runtime and config folders; loopback only.
set -euo pipefail
source "$(dirname "$0")/own-process-group.sh"
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$here/build}" && pwd)"

prefix="$build/usagelog-install/Zelk"
rm -rf "$build/usagelog-install"
cmake --install "$build" --prefix "$prefix" >/dev/null
cmake --install "$build" --prefix "$prefix" --component demo >/dev/null
driver="$prefix/Core/Bin/zelk_usagelog_driver"
services="$prefix/Standins/ZelkWebServices"

world="$(mktemp -d)"
pids=()
cleanup() {
  kill_ours TERM "${pids[@]}"
  wait "${pids[@]}" 2>/dev/null || true
  rm -rf "$world"
}
trap cleanup EXIT
mkdir -p "$world"/{registry,runtime,config,data,home}
chmod 700 "$world/runtime"
# The home too: nothing of the user's own is read or written.
export HOME="$world/home" ZELK_REGISTRY_DIR="$world/registry" ZELK_RUNTIME_DIR="$world/runtime" XDG_RUNTIME_DIR="$world/runtime"
export XDG_CONFIG_HOME="$world/config" XDG_DATA_HOME="$world/data" ZELK_CONFIG_DIR="$world/config"
unset ZELK_APP_DIR ZELK_LOGIN_ACCOUNT
export QT_QPA_PLATFORM=offscreen

fail() { echo "usagelog-e2e: $*" >&2; exit 1; }
log="$world/requests.log"
# One bound for every wait below; it only catches a hang.
deadline=$((SECONDS + 120))
# Starts the stand-in on a port of its own, left in $port; its control
# lines go through a pipe ($ctl), its answers to services.out.
start_services() {
  rm -f "$world/ctl" "$world/services.out"
  mkfifo "$world/ctl"
  "$services" --listen 127.0.0.1:0 --online-listen 127.0.0.1:0 --log "$log" <"$world/ctl" >"$world/services.out" 2>"$world/services.err" &
  services_pid=$!
  pids+=("$services_pid")
  exec {ctl}>"$world/ctl"
  while ! grep -qx ready "$world/services.out" 2>/dev/null; do
    kill -0 "$services_pid" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ] ||
      fail "the stand-in did not start: $(cat "$world/services.err")"
    sleep 0.1
  done
  port="$(sed -n 's/^port //p' "$world/services.out")"
}
# control JSON: sends a control line, prints the stand-in's answer.
control() {
  local answers
  answers="$(grep -c '^{' "$world/services.out" || true)"
  echo "$1" >&"$ctl"
  while [ "$(grep -c '^{' "$world/services.out" || true)" -le "$answers" ]; do
    [ "$SECONDS" -lt "$deadline" ] || fail "no answer to $1"
    sleep 0.05
  done
  grep '^{' "$world/services.out" | tail -n 1
}
posts() {
  control '{"cmd":"requests"}' | python3 -c 'import json, sys; print(json.load(sys.stdin)["requests"].get("/api/client/log", 0))'
}
# The programs read config.ini anew at every post.
point_at_services() {
  cat > "$world/config/config.ini.new" <<INI
[General]
logWebsite=http://127.0.0.1:$port

[UsageLog]
PeriodMs=200
RetryCapMs=800
INI
  mv "$world/config/config.ini.new" "$world/config/config.ini"
}
start_services
delivered() {
  python3 - "$log" <<'PY'
import json, sys
for line in open(sys.argv[1], encoding="utf-8"):
    try:
        e = json.loads(line)
    except ValueError:
        continue
    if e.get("target") == "/api/client/log" and e.get("status") == 200:
        print(json.loads(e["body"])["modularOperation"])
PY
}

point_at_services

# The driver queues one record every 10 ms and keeps running until told.
coproc DRIVER { "$driver" burst 200 e2e 10 2>"$world/driver.err"; }
driver_pid=$DRIVER_PID
pids+=("$driver_pid")
# The stand-in goes while records are on their way.
until [ "$(delivered | wc -l)" -ge 1 ]; do
  [ "$SECONDS" -lt "$deadline" ] || fail "no record arrived: $(cat "$world/driver.err")"
  sleep 0.1
done
# Killed between two answers: a kill just after an answer left, before its
# log line, would hide a record that was delivered. Posts now get no
# answer; once one hangs, every earlier answer has its line.
control '{"cmd":"fault","path":"/api/client/log","silent":true}' | grep -q '"ok":true' || fail "fault refused"
before="$(posts)"
until [ "$(posts)" -gt "$before" ] || [ "$(delivered | wc -l)" -ge 200 ]; do
  [ "$SECONDS" -lt "$deadline" ] || fail "no post after the fault"
  sleep 0.1
done
kill -9 "$services_pid"
wait "$services_pid" 2>/dev/null || true
exec {ctl}>&-
sleep 1
# Back on a port of its own (the old one may be another program's by now).
start_services
point_at_services
until [ "$(delivered | wc -l)" -ge 200 ] || [ "$SECONDS" -ge "$deadline" ]; do
  sleep 0.1
done
echo quit >&"${DRIVER[1]}"
wait "$driver_pid" || fail "the driver failed: $(cat "$world/driver.err")"

expected="$(for i in $(seq 200); do echo "e2e-$i"; done)"
got="$(delivered)"
if [ "$got" != "$expected" ]; then
  diff <(echo "$expected") <(echo "$got") | head -20 >&2
  fail "the log does not hold each record once, in order"
fi
# The login stand-in was found: records carry its demo account.
python3 - "$log" <<'PY' || fail "records without the signed-in account"
import json, sys
ids = {json.loads(json.loads(l)["body"])["employeeId"] for l in open(sys.argv[1], encoding="utf-8")
       if '"/api/client/log"' in l and '"status":200' in l}
sys.exit(0 if ids == {"10001"} else 1)
PY
echo "usagelog-e2e: 200 records, each once, in order, across a restart"
