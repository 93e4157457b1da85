#!/usr/bin/env bash
# Fault harness of the direct transfer: each run kills -9 the sending or the
# receiving agent at a random point, starts it again and sends again; the
# final MD5 must equal the source's and a resumed file must start no later
# than what the receiver had kept (only outstanding bytes travel again) and,
# when it had kept any, not from 0.
#   bash bench/transfer/faults.sh                      # 50 runs of 512 MiB
#   bash bench/transfer/faults.sh --runs 3 --mib 64 --min-kill 0.5 --max-kill 1.5   # smoke run
#   bash bench/transfer/faults.sh --relay              # relayed; the server may be the one killed
set -euo pipefail
exec python3 "$(dirname "$0")/rig.py" faults "$@"
