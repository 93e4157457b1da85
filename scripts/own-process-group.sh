# Sourced first thing by the end-to-end scripts: everything the script
# starts (stand-ins, servers, the program, their children) ends with it,
# however it ends, also when CTest kills it at its time-out. The script
# leads a process group of its own; a watcher in that group kills the whole
# group once the script has gone (it looks every second: a parent-death
# signal could come before a starting shell has set its trap).
# A script re-running itself (under xvfb-run) keeps the first one's group.
# Never `wait` without pids afterwards: the watcher runs until the end.
if [ -z "${ZELK_OWN_GROUP:-}" ]; then
  if [ "$(ps -o pgid= -p $$ | tr -d ' ')" != "$$" ]; then
    exec setsid bash "$0" "$@"
  fi
  export ZELK_OWN_GROUP=$$
  sh -c 'while kill -0 "$1" 2>/dev/null; do sleep 1; done; kill -KILL 0' sh $$ </dev/null >/dev/null 2>&1 &
fi

# kill_ours SIGNAL PID...: signals those of the processes that are still
# children of this shell. Pids wrap at 32768 on a busy machine: a pid whose
# process ended and was reaped may already name another test's process (an
# X server, a stand-in), which a bare `kill` in a clean-up would hit.
kill_ours() {
  local sig="$1" pid stat ppid
  shift
  for pid in "$@"; do
    [ -n "$pid" ] || continue
    stat="$(cat "/proc/$pid/stat" 2>/dev/null)" || continue
    # The name in brackets may hold blanks: the fields after it count.
    read -r _ ppid _ <<<"${stat##*) }"
    [ "$ppid" = "$$" ] || [ "$ppid" = "${BASHPID:-$$}" ] || continue
    kill "-$sig" "$pid" 2>/dev/null || true
  done
}
