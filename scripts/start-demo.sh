#!/usr/bin/env bash
# Starts every installed stand-in server on its default address and the web
# demo page on 127.0.0.1:18090, then the main program from the install tree,
# and stops what it started when the program ends.
# With $DISPLAY the program shows there. Without one it runs under xvfb-run:
# a screenshot is saved once its window shows (the path is printed), and it
# is asked to quit (message 3027) after ZELK_DEMO_TIMEOUT seconds (default:
# at Ctrl-C on a terminal, else after 30 s).
# Without an installed program the servers stay up as long.
#   bash scripts/start-demo.sh [PREFIX]     (default $ZELK_PREFIX or ./install)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
prefix="$(cd "${1:-${ZELK_PREFIX:-$here/install}}" && pwd)"

if [ -z "${DISPLAY:-}" ] && [ -x "$prefix/Core/Bin/Zelk" ] && [ -z "${ZELK_DEMO_XVFB:-}" ]; then
  if ! command -v xvfb-run >/dev/null; then
    echo "start-demo: no \$DISPLAY and no xvfb-run (bash scripts/install-deps.sh installs it)" >&2
    exit 1
  fi
  export ZELK_DEMO_XVFB=1
  exec xvfb-run -a -s "-screen 0 1280x800x24" bash "$0" "$prefix"
fi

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

# The web channel's page, on the address channel.ini names.
if [ -d "$prefix/Channels/WebDemo" ]; then
  python3 -m http.server --bind 127.0.0.1 --directory "$prefix/Channels/WebDemo" 18090 \
    </dev/null >"$logs/webdemo.log" 2>&1 &
  web_pid=$!
  for _ in $(seq 100); do
    if (exec 3<>/dev/tcp/127.0.0.1/18090) 2>/dev/null; then
      pids+=("$web_pid")
      echo "start-demo: web demo page on http://127.0.0.1:18090/index.html"
      break
    fi
    kill -0 "$web_pid" 2>/dev/null || { echo "start-demo: the web demo page did not start:" >&2; sed 's/^/  /' "$logs/webdemo.log" >&2; break; }
    sleep 0.1
  done
fi

# The plug-in's presence broadcasts stay on the loopback network.
export ZELK_LAN_BROADCAST="${ZELK_LAN_BROADCAST:-127.255.255.255}"

timeout="${ZELK_DEMO_TIMEOUT:-}"
if [ -z "$timeout" ]; then
  if [ -t 0 ]; then timeout=0; else timeout=30; fi
fi

if [ -x "$prefix/Core/Bin/Zelk" ]; then
  msg_tool="$prefix/Standins/zelk_msg_tool"
  # The installer would have named the installation's Core folder; the
  # update prompt hands over to the updater only with it.
  if [ -x "$msg_tool" ]; then
    "$msg_tool" regset --keep 'HKEY_CURRENT_USER\Software\Velmarch\Zelk' InstallPath "$prefix/Core" >/dev/null \
      || echo "start-demo: could not set InstallPath in the registry store" >&2
  fi
  (cd "$prefix/Core/Bin" && exec ./Zelk) &
  zelk_pid=$!
  # Asks the program to quit as its own close does, then waits (bounded).
  quit_zelk() {
    kill -0 "$zelk_pid" 2>/dev/null || return 0
    if [ -x "$msg_tool" ]; then
      "$msg_tool" send ZELK_MAIN_FRAME 3027 0 0 3000 >/dev/null 2>&1 || true
    fi
    for _ in $(seq 100); do kill -0 "$zelk_pid" 2>/dev/null || return 0; sleep 0.1; done
    kill -TERM "$zelk_pid" 2>/dev/null || true
  }
  trap 'quit_zelk; exit 130' INT TERM
  if [ -n "${ZELK_DEMO_XVFB:-}" ]; then
    for _ in $(seq 300); do
      xdotool search --onlyvisible --name TorvanZelk >/dev/null 2>&1 && break
      kill -0 "$zelk_pid" 2>/dev/null || break
      sleep 0.1
    done
    sleep 3 # the pages paint and the web page loads
    shot="${ZELK_DEMO_SCREENSHOT:-$logs/screenshot.png}"
    if kill -0 "$zelk_pid" 2>/dev/null && import -window root "$shot" 2>/dev/null; then
      echo "start-demo: screenshot of the program saved as $shot"
    fi
    if [ "$timeout" = 0 ]; then
      echo "start-demo: the program runs under Xvfb until Ctrl-C"
    else
      echo "start-demo: the program runs under Xvfb for $timeout s (ZELK_DEMO_TIMEOUT)"
      (sleep "$timeout"; [ -x "$msg_tool" ] && "$msg_tool" send ZELK_MAIN_FRAME 3027 0 0 3000 >/dev/null 2>&1) &
      pids+=("$!")
    fi
  fi
  status=0
  wait "$zelk_pid" || status=$?
  echo "start-demo: the program ended with $status (logs in $logs)"
  exit "$status"
fi

echo "start-demo: the main program is not built yet ($prefix/Core/Bin/Zelk)"
[ ${#pids[@]} -gt 0 ] || exit 0
if [ "$timeout" = 0 ]; then
  echo "start-demo: the stand-in servers stay up until Ctrl-C"
  while true; do sleep 3600 & wait $!; done
else
  echo "start-demo: the stand-in servers stay up for $timeout s (ZELK_DEMO_TIMEOUT) or until Ctrl-C"
  sleep "$timeout" & wait $!
fi
