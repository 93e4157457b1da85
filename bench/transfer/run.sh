#!/usr/bin/env bash
# Direct transfer between two agents on 127.0.0.2 and 127.0.0.3 (stand-in
# message server, one file system, warm cache, debug output off on both
# sides) against md5sum + socat + md5sum for one large file and
# tar | socat | tar + md5sum on both ends for many small files in nested
# folders; median of three runs, ratios, files per second, peak RSS.
# Build first (scripts/build.sh; a Release build for figures:
# ZELK_BUILD_TYPE=Release ZELK_BUILD_DIR=build-release bash scripts/build.sh).
#   bash bench/transfer/run.sh                        # 1 GiB, 1,000 x 100 KiB, 10,000 x 4 KiB, 1,000 x 512 KiB
#   bash bench/transfer/run.sh --mib 64 --small 100 --tiny 500 --medium 100 --runs 1   # smoke run
#   bash bench/transfer/run.sh --relay                # the same through the message server (target <= 2x)
set -euo pipefail
exec python3 "$(dirname "$0")/rig.py" bench "$@"
