#!/usr/bin/env bash
# Starts every installed stand-in server on its default address and the web
# demo page on 127.0.0.1:18090, then the main program from the install tree,
# and stops what it started when the demo ends: at Ctrl-C, after
# ZELK_DEMO_TIMEOUT seconds, or once neither the program nor an updater it
# handed over to runs any more. A program that ends to let the updater
# install a new version keeps the servers: the updater needs them and starts
# the new program, which the demo then goes on with.
# With $DISPLAY the program shows there (a time-out only when one is set).
# Without one it runs under xvfb-run: a screenshot is saved once its window
# shows (the path is printed), and the time-out defaults to none on a
# terminal (Ctrl-C ends it), else 30 s. At the end the program is asked to
# quit (message 3027).
# Without an installed program the servers stay up as long.
# The world offers nothing newer than the build; ZELK_DEMO_UPDATE=1 offers a
# newer signed version. What the stand-ins and the program print goes to the
# demo's log folder, not the terminal.
#   bash scripts/start-demo.sh [PREFIX]     (default $ZELK_PREFIX or ./install)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
# The physical path: running programs are found by it.
prefix="$(cd "${1:-${ZELK_PREFIX:-$here/install}}" && pwd -P)"

if [ -z "${DISPLAY:-}" ] && [ -x "$prefix/Core/Bin/Zelk" ] && [ -z "${ZELK_DEMO_XVFB:-}" ]; then
  if ! command -v xvfb-run >/dev/null; then
    echo "start-demo: no \$DISPLAY and no xvfb-run (bash scripts/install-deps.sh installs it)" >&2
    exit 1
  fi
  export ZELK_DEMO_XVFB=1
  # A server that never resets (see scripts/xvfb-run.sh); not that wrapper,
  # whose process group of its own would keep Ctrl-C from the demo.
  exec xvfb-run -a -s "-screen 0 1280x800x24 -noreset" bash "$0" "$prefix"
fi

logs="$(mktemp -d "${TMPDIR:-/tmp}/zelk-demo.XXXXXX")"
pids=()
# The demo's own lines; the terminal gets the few a user needs.
note() { echo "$*" >>"$logs/start-demo.log"; }
echo "start-demo: starting Zelk (logs in $logs)"

stop_servers() {
  for pid in "${pids[@]}"; do
    kill -TERM "$pid" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  [ ${#pids[@]} -eq 0 ] || note "start-demo: stand-in servers stopped"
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
      note "start-demo: $name is ready (log $log)"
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
world="$prefix/Standins/WebServices"
if [ "${ZELK_DEMO_UPDATE:-}" = 1 ]; then
  # A copy of the world whose update service offers the signed newer version.
  if [ -f "$prefix/Standins/WebServicesUpdate/world-update.json" ]; then
    cp -a "$world" "$logs/world"
    cp -a "$prefix/Standins/WebServicesUpdate/files/." "$logs/world/files/"
    cp "$prefix/Standins/WebServicesUpdate/world-update.json" "$logs/world/world.json"
    world="$logs/world"
    echo "start-demo: the update service offers a newer version (ZELK_DEMO_UPDATE=1)"
  else
    echo "start-demo: this build has no signed demo update (it pins a release key)" >&2
  fi
fi
if [ -x "$prefix/Standins/ZelkWebServices" ]; then
  start_server "web services on 127.0.0.1:18080 and 127.0.0.1:18081" "$logs/webservices.log" \
    "$prefix/Standins/ZelkWebServices" --listen 127.0.0.1:18080 --online-listen 127.0.0.1:18081 \
    --data "$world" --log "$logs/webservices-requests.log" || true
fi

# The web channel's page, on the address channel.ini names.
if [ -d "$prefix/Channels/WebDemo" ]; then
  python3 -m http.server --bind 127.0.0.1 --directory "$prefix/Channels/WebDemo" 18090 \
    </dev/null >"$logs/webdemo.log" 2>&1 &
  web_pid=$!
  for _ in $(seq 100); do
    if (exec 3<>/dev/tcp/127.0.0.1/18090) 2>/dev/null; then
      pids+=("$web_pid")
      note "start-demo: web demo page on http://127.0.0.1:18090/index.html"
      break
    fi
    kill -0 "$web_pid" 2>/dev/null || { echo "start-demo: the web demo page did not start:" >&2; sed 's/^/  /' "$logs/webdemo.log" >&2; break; }
    sleep 0.1
  done
fi

# The plug-in's presence broadcasts stay on the loopback network.
export ZELK_LAN_BROADCAST="${ZELK_LAN_BROADCAST:-127.255.255.255}"

# A colleague online to send files to: 李娜 of the demo company, the
# file-transfer test agent in a world of her own on 127.0.0.3, accepting
# every offer into $logs/colleague/recv. The program's own peer listener
# takes 127.0.0.1, so both listen on the usual port.
agent="$prefix/Core/Bin/zelk_ft_agent"
if [ -x "$agent" ] && [ -x "$prefix/Standins/ZelkMessageServer" ]; then
  export ZELK_PEER_ADDRESS="${ZELK_PEER_ADDRESS:-127.0.0.1}"
  c="$logs/colleague"
  mkdir -p "$c"/{home,config,data,cache,work,recv,registry}
  mkdir -p -m 700 "$c/runtime"
  cat >"$c/account.json" <<JSON
{"account": "lina", "employeeId": "10002", "name": "李娜", "loginCode": "lina", "token": "demo-colleague",
 "organizationId": "ORG-1001", "companies": [{"id": "C1001", "name": "云岭工程造价咨询有限公司"}],
 "messageServerHost": "127.0.0.1", "messageServerPort": "12345"}
JSON
  printf '[FileTransfer]\nReceivedfileDir=%s\n' "$c/recv" >"$c/work/config.ini"
  (cd "$c/work" && exec env HOME="$c/home" XDG_CONFIG_HOME="$c/config" XDG_DATA_HOME="$c/data" \
     XDG_CACHE_HOME="$c/cache" XDG_RUNTIME_DIR="$c/runtime" ZELK_RUNTIME_DIR="$c/runtime" \
     ZELK_REGISTRY_DIR="$c/registry" ZELK_CONFIG_DIR="$c/work" ZELK_LOGIN_ACCOUNT="$c/account.json" \
     ZELK_LOCAL_IPV4=127.0.0.3 ZELK_PEER_ADDRESS=127.0.0.3 ZELK_LAN_PORT=23457 QT_QPA_PLATFORM=offscreen \
     python3 - "$agent" "$c/events.log" <<'PY'
# Runs the agent and accepts each offer it reports; its lines go to a log.
import json, signal, subprocess, sys
agent = subprocess.Popen([sys.argv[1]], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, text=True, bufsize=1)
def stop(*_):
    agent.terminate()
    try:
        agent.wait(5)
    except subprocess.TimeoutExpired:
        agent.kill()
    sys.exit(0)
signal.signal(signal.SIGTERM, stop)
signal.signal(signal.SIGINT, stop)
with open(sys.argv[2], "a", buffering=1) as log:
    for line in agent.stdout:
        log.write(line)
        try:
            event = json.loads(line)
        except ValueError:
            continue
        if event.get("event") == "offer":
            agent.stdin.write(json.dumps({"cmd": "accept", "job": event.get("job")}) + "\n")
            agent.stdin.flush()
        if event.get("event") == "signed in":
            print("ready", flush=True)
agent.wait()
PY
  ) >"$c/colleague.log" 2>&1 &
  colleague_pid=$!
  for _ in $(seq 100); do
    grep -qx ready "$c/colleague.log" 2>/dev/null && break
    kill -0 "$colleague_pid" 2>/dev/null || break
    sleep 0.1
  done
  pids+=("$colleague_pid")
  if grep -qx ready "$c/colleague.log" 2>/dev/null; then
    note "start-demo: colleague 李娜 is online (files arrive in $c/recv)"
  else
    note "start-demo: the colleague did not sign in (see $c/colleague.log)"
  fi
fi

timeout="${ZELK_DEMO_TIMEOUT:-}"
if [ -z "$timeout" ]; then
  if [ -t 0 ] || [ -z "${ZELK_DEMO_XVFB:-}" ]; then timeout=0; else timeout=30; fi
fi

if [ -x "$prefix/Core/Bin/Zelk" ]; then
  msg_tool="$prefix/Standins/zelk_msg_tool"
  # The installer would have named the product folder ("Path", where the
  # updater checks and installs) and its Core folder ("InstallPath", which
  # the update prompt hands over to).
  if [ -x "$msg_tool" ]; then
    "$msg_tool" regset --keep 'HKEY_CURRENT_USER\Software\Velmarch\Zelk' InstallPath "$prefix/Core" >/dev/null \
      || echo "start-demo: could not set InstallPath in the registry store" >&2
    "$msg_tool" regset --keep 'HKEY_CURRENT_USER\Software\Velmarch\Zelk' Path "$prefix" >/dev/null \
      || echo "start-demo: could not set Path in the registry store" >&2
  fi
  (cd "$prefix/Core/Bin" && exec ./Zelk) >>"$logs/zelk.out" 2>&1 &
  zelk_pid=$!
  # tree_pids PROGRAM...: the processes running these programs of the tree
  # (paths below the prefix), also after the installer replaced the file.
  tree_pids() {
    local args=() program exe
    for program in "$@"; do
      args+=(${args[0]+-o} -lname "$prefix/$program" -o -lname "$prefix/$program (deleted)")
    done
    for exe in $(find /proc/[0-9]*/exe -maxdepth 0 \( "${args[@]}" \) 2>/dev/null); do
      exe="${exe#/proc/}"
      echo "${exe%/exe}"
    done
  }
  # The demo's program: the one it started, or the one the updater started.
  demo_program_pids() { tree_pids Core/Bin/Zelk; }
  # Asks the program to quit as its own close does, then waits (bounded).
  quit_zelk() {
    local pid
    [ -z "$(demo_program_pids)" ] && ! { [ -n "$zelk_pid" ] && kill -0 "$zelk_pid" 2>/dev/null; } && return 0
    if [ -x "$msg_tool" ]; then
      "$msg_tool" send ZELK_MAIN_FRAME 3027 0 0 3000 >/dev/null 2>&1 || true
    fi
    for _ in $(seq 100); do
      [ -z "$(demo_program_pids)" ] && ! { [ -n "$zelk_pid" ] && kill -0 "$zelk_pid" 2>/dev/null; } && return 0
      sleep 0.1
    done
    for pid in $(demo_program_pids) $zelk_pid; do kill -TERM "$pid" 2>/dev/null || true; done
  }
  status=0
  end_demo() { # STATUS
    quit_zelk
    note "start-demo: the demo ends"
    echo "start-demo: the demo ended (logs in $logs)"
    exit "$1"
  }
  trap 'end_demo 130' INT TERM
  # The time-out ends the demo as Ctrl-C does, whatever runs then.
  trap 'end_demo "$status"' USR1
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
    fi
  fi
  if [ "$timeout" != 0 ]; then
    echo "start-demo: the demo runs for $timeout s (ZELK_DEMO_TIMEOUT)"
    demo_pid=$$
    (sleep "$timeout"; kill -USR1 "$demo_pid" 2>/dev/null) </dev/null >/dev/null 2>&1 &
    pids+=("$!")
  fi
  wait "$zelk_pid" || status=$?
  # wait returns early for a trapped signal; the trap has ended the demo then.
  # Here the program ended and was reaped: its number may now belong to
  # another process, which quit_zelk must never signal.
  zelk_pid=
  echo "start-demo: Zelk ended with $status"
  # Ended to let the updater install: the servers stay while the updater,
  # the loader it starts the new version with, or that version runs; a few
  # seconds without any of them end the demo.
  last_seen=$SECONDS told=
  while [ $((SECONDS - last_seen)) -lt 3 ]; do
    if [ -n "$(tree_pids Core/Bin/Zelk Core/Common/ZelkUpdate Core/Update/ZelkUpdate Core/ZelkLoader)" ]; then
      last_seen=$SECONDS
      [ -n "$told" ] || echo "start-demo: the servers stay up for the updater and the program it starts"
      told=1
    fi
    sleep 0.5 & wait $!
  done
  echo "start-demo: the demo ended (logs in $logs)"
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
