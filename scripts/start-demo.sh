#!/usr/bin/env bash
# Starts every installed stand-in server on its default address, then the
# main program from the install tree, and stops the servers when it ends.
# Without an installed program the servers stay up until Ctrl-C, or for
# ZELK_DEMO_TIMEOUT seconds (default: until Ctrl-C on a terminal, else 30).
#   bash scripts/start-demo.sh [PREFIX]     (default $ZELK_PREFIX or ./install)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
prefix="$(cd "${1:-${ZELK_PREFIX:-$here/install}}" && pwd)"
logs="$(mktemp -d "${TMPDIR:-/tmp}/zelk-demo.XXXXXX")"
pids=()

stop_servers() {
  for pid in "${pids[@]}"; do
    kill -TERM "$pid" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  [ ${#pids[@]} -eq 0 ] || echo "start-demo: stand-in servers stopped"
}
trap stop_servers EXIT
trap 'exit 130' INT TERM

# start_server NAME LOG PROGRAM ARGS...: starts it and waits (up to 10 s) for
# its "ready" line.
start_server() {
  local name="$1" log="$2"
  shift 2
  "$@" </dev/null >"$log" 2>&1 &
  local pid=$!
  for _ in $(seq 100); do
    if grep -qx ready "$log" 2>/dev/null; then
      pids+=("$pid")
      echo "start-demo: $name is ready (log $log)"
      return 0
    fi
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "start-demo: $name did not start:" >&2
      sed 's/^/  /' "$log" >&2
      return 1
    fi
    sleep 0.1
  done
  kill -TERM "$pid" 2>/dev/null || true
  echo "start-demo: $name gave no ready line within 10 s" >&2
  return 1
}

# The message server knows the demo world's companies: their organisation
# replies are its rosters.
rosters=()
for org in "$prefix"/Standins/WebServices/companies/*/org.json; do
  [ -f "$org" ] || continue
  company="$(basename "$(dirname "$org")")"
  rosters+=(--roster "$company=$org")
done
if [ -x "$prefix/Standins/ZelkMessageServer" ]; then
  start_server "message server on 127.0.0.1:12345" "$logs/messageserver.log" \
    "$prefix/Standins/ZelkMessageServer" --listen 127.0.0.1:12345 --trace "$logs/messageserver.trace" \
    "${rosters[@]}" || true
fi
if [ -x "$prefix/Standins/ZelkWebServices" ]; then
  start_server "web services on 127.0.0.1:18080 and 127.0.0.1:18081" "$logs/webservices.log" \
    "$prefix/Standins/ZelkWebServices" --listen 127.0.0.1:18080 --online-listen 127.0.0.1:18081 \
    --data "$prefix/Standins/WebServices" --log "$logs/webservices-requests.log" || true
fi

# The plug-in's presence broadcasts stay on the loopback network.
export ZELK_LAN_BROADCAST="${ZELK_LAN_BROADCAST:-127.255.255.255}"

if [ -x "$prefix/Core/Bin/Zelk" ]; then
  (cd "$prefix/Core/Bin" && ./Zelk)
  exit 0
fi

echo "start-demo: the main program is not built yet ($prefix/Core/Bin/Zelk)"
[ ${#pids[@]} -gt 0 ] || exit 0
timeout="${ZELK_DEMO_TIMEOUT:-}"
if [ -z "$timeout" ]; then
  if [ -t 0 ]; then timeout=0; else timeout=30; fi
fi
if [ "$timeout" = 0 ]; then
  echo "start-demo: the stand-in servers stay up until Ctrl-C"
  while true; do sleep 3600 & wait $!; done
else
  echo "start-demo: the stand-in servers stay up for $timeout s (ZELK_DEMO_TIMEOUT) or until Ctrl-C"
  sleep "$timeout" & wait $!
fi
