#!/usr/bin/env bash
# Frame assembly: ZelkFrameReader against QByteArray append-and-remove, on
# 1 MiB data frames arriving in 64 KiB reads.
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
build="${ZELK_BUILD_DIR:-$here/build}"
"$build/bench/framereader/bench_framereader"
