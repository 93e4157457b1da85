#!/usr/bin/env bash
# End-to-end run of the usage-record uploader from an install tree:
#   bash scripts/usagelog-e2e.sh [build-dir]
# Installs the build into <build>/usagelog-install, starts the installed
# web-services stand-in, and lets the installed driver (linked to the
# installed ZelkCommonFunc, the login stand-in found in Core/Service) queue
# 200 usage records while the stand-in is killed and started again on the
# same port. The stand-in's log must show each record once, in order.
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
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait "${pids[@]}" 2>/dev/null || true
  rm -rf "$world"
}
trap cleanup EXIT
mkdir -p "$world"/{registry,runtime,config,data}
chmod 700 "$world/runtime"
export ZELK_REGISTRY_DIR="$world/registry" ZELK_RUNTIME_DIR="$world/runtime" XDG_RUNTIME_DIR="$world/runtime"
export XDG_CONFIG_HOME="$world/config" XDG_DATA_HOME="$world/data" ZELK_CONFIG_DIR="$world/config"
unset ZELK_APP_DIR ZELK_LOGIN_ACCOUNT
export QT_QPA_PLATFORM=offscreen

fail() { echo "usagelog-e2e: $*" >&2; exit 1; }
log="$world/requests.log"
# Starts the stand-in on $1 (0: a port of its own) and leaves the port it
# listens on in $port.
start_services() {
  "$services" --listen "127.0.0.1:$1" --online-listen 127.0.0.1:0 --log "$log" >"$world/services.out" 2>"$world/services.err" &
  services_pid=$!
  pids+=("$services_pid")
  local until=$((SECONDS + 60))
  while [ "$SECONDS" -lt "$until" ]; do
    grep -qx ready "$world/services.out" 2>/dev/null && break
    kill -0 "$services_pid" 2>/dev/null || break
    sleep 0.1
  done
  grep -qx ready "$world/services.out" 2>/dev/null || fail "the stand-in did not start: $(cat "$world/services.err")"
  port="$(sed -n 's/^port //p' "$world/services.out")"
}
start_services 0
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

cat > "$world/config/config.ini" <<INI
[General]
logWebsite=http://127.0.0.1:$port

[UsageLog]
PeriodMs=200
RetryCapMs=800
INI

# The driver queues one record every 10 ms and keeps running until told.
coproc DRIVER { "$driver" burst 200 e2e 10 2>"$world/driver.err"; }
driver_pid=$DRIVER_PID
pids+=("$driver_pid")
# One bound for every wait below; it only catches a hang.
deadline=$((SECONDS + 120))
# The stand-in goes while records are on their way.
until [ "$(delivered | wc -l)" -ge 1 ]; do
  [ "$SECONDS" -lt "$deadline" ] || fail "no record arrived: $(cat "$world/driver.err")"
  sleep 0.1
done
kill -9 "$services_pid"
wait "$services_pid" 2>/dev/null || true
sleep 1
# Back on the port the driver knows, which it held itself.
start_services "$port"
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
