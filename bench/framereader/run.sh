#!/usr/bin/env bash
# Frame assembly: ZelkFrameReader (whole frames, and data payloads piece by
# piece as the receiving side of a direct transfer takes them) against
# QByteArray append-and-remove, on 1 MiB data frames arriving in 64 KiB
# reads. Ratios are of times (target: no slower, <= 1.00).
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
build="${ZELK_BUILD_DIR:-$here/build}"
"$build/bench/framereader/bench_framereader"
