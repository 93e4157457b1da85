#!/usr/bin/env bash
# xvfb-run for a test program (arguments as xvfb-run's): the X server ends
# with the test however it ends. Run by itself, xvfb-run leaves its Xvfb
# running when it is killed (-9, CTest's time-out); here both lead a
# process group of their own that a watcher kills once xvfb-run has gone.
#
# The server never resets (-noreset is added to its arguments). By default
# an X server resets whenever its last client leaves, and drops every
# client still connecting at that moment: a program started just as a short
# client (xwininfo, import, xdotool) or the previous program ended would die
# at its start ("could not connect to display") and show no window; the
# busier the machine, the longer a reset takes and the likelier the hit.
set -euo pipefail
source "$(dirname "$0")/own-process-group.sh"
# The options as xvfb-run reads them; the command starts after "--".
parsed="$(getopt --options +ae:f:hn:lp:s:w: \
  --long auto-servernum,error-file:,auth-file:,help,server-num:,listen-tcp,xauth-protocol:,server-args:,wait: \
  --name xvfb-run.sh -- "$@")"
eval set -- "$parsed"
options=()
server="-screen 0 1280x1024x24" # xvfb-run's own default
while [ "$1" != -- ]; do
  case "$1" in
    -s | --server-args) server="$2"; shift 2 ;;
    -e | --error-file | -f | --auth-file | -n | --server-num | -p | --xauth-protocol | -w | --wait)
      options+=("$1" "$2"); shift 2 ;;
    *) options+=("$1"); shift ;;
  esac
done
shift
exec xvfb-run ${options[@]+"${options[@]}"} -s "$server -noreset" "$@"
