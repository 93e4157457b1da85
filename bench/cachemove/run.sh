#!/usr/bin/env bash
# The cloud-disk cache move against `cp -a` of the same tree on the same file
# system, in one run: a few large files and many small ones, the worker once
# with its pause per entry off and once with the pause it ships with. Prints
# wall time, the ratio and peak RSS of each.
# Usage: bash bench/cachemove/run.sh [large-MiB-total] [small-file-count]
#        (defaults 2048 in 8 files, 20000 files of 4 KiB; build first)
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
build="${ZELK_BUILD_DIR:-$here/build}"
tool="$build/bench/cachemove/zelk_bench_cachemove"
large_mib="${1:-2048}"
small_count="${2:-20000}"
[ -x "$tool" ] || { echo "build first: $tool is missing" >&2; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/cachemove.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# One timed run: prints "<seconds> <peak RSS KiB>".
timed() {
  local out="$work/time.$$"
  /usr/bin/time -f '%e %M' -o "$out" "$@" >/dev/null
  cat "$out"
}

median() { printf '%s\n' "$@" | sort -n | sed -n 2p; }

# Three rounds, each tool starting after the dirty pages of the round before
# are written out, so neither pays for the other's writeback; medians. The
# worker runs with its pause per entry off and as shipped (no override).
compare() { # label target source
  local label=$1 target=$2 src=$3 round s kb cp_s=() off_s=() on_s=() cp_kb=0 off_kb=0 on_kb=0
  cat "$src"/* >/dev/null 2>&1 || find "$src" -type f -exec cat {} + >/dev/null
  for round in 1 2 3; do
    rm -rf "$work/cp" "$work/off" "$work/on"
    sync
    read -r s kb < <(timed cp -a "$src" "$work/cp")
    cp_s+=("$s"); (( kb > cp_kb )) && cp_kb=$kb
    sync
    read -r s kb < <(timed "$tool" --pause-ms 0 "$src" "$work/off")
    off_s+=("$s"); (( kb > off_kb )) && off_kb=$kb
    sync
    read -r s kb < <(timed "$tool" "$src" "$work/on")
    on_s+=("$s"); (( kb > on_kb )) && on_kb=$kb
    diff -r "$src" "$work/off" >/dev/null && diff -r "$src" "$work/on" >/dev/null \
      || { echo "$label: copies differ" >&2; exit 1; }
  done
  local cp_m off_m on_m
  cp_m="$(median "${cp_s[@]}")"; off_m="$(median "${off_s[@]}")"; on_m="$(median "${on_s[@]}")"
  ratio() { awk -v o="$1" -v r="$cp_m" 'BEGIN { print (r > 0 ? o / r : 0) }'; }
  printf '%s (medians of 3): cp -a %.2fs (%d KiB RSS)\n' "$label" "$cp_m" "$cp_kb"
  printf '  zelk, pause off:     %.2fs (%d KiB RSS), ratio %.2fx (%s)\n' "$off_m" "$off_kb" "$(ratio "$off_m")" "$target"
  printf '  zelk, shipped pause: %.2fs (%d KiB RSS), ratio %.2fx (reported)\n' "$on_m" "$on_kb" "$(ratio "$on_m")"
  rm -rf "$work/cp" "$work/off" "$work/on"
}

large="$work/large/Torvan云U盘"
mkdir -p "$large"
for i in 1 2 3 4 5 6 7 8; do
  head -c "$((large_mib * 1024 * 1024 / 8))" /dev/urandom > "$large/part$i.bin"
done
compare "large files (${large_mib} MiB in 8)" "target <= 1.20x" "$large"
rm -rf "$work/large"

small="$work/small/Torvan云U盘"
mkdir -p "$small"
head -c "$((small_count * 4096))" /dev/urandom > "$work/blob"
(cd "$small" && split -b 4096 -a 6 "$work/blob" f)
rm -f "$work/blob"
compare "small files ($small_count of 4 KiB)" "reported" "$small"
