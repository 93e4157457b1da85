#!/usr/bin/env bash
# xvfb-run for a test program (arguments as xvfb-run's): the X server ends
# with the test however it ends. Run by itself, xvfb-run leaves its Xvfb
# running when it is killed (-9, CTest's time-out); here both lead a
# process group of their own that a watcher kills once xvfb-run has gone.
set -euo pipefail
source "$(dirname "$0")/own-process-group.sh"
exec xvfb-run "$@"
