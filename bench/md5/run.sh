#!/usr/bin/env bash
# MD5 of a 1 GiB file: our fileMD5 against md5sum, same file, same run.
# Usage: bash bench/md5/run.sh [size-in-MiB]   (build first: scripts/build.sh)
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
build="${ZELK_BUILD_DIR:-$here/build}"
tool="$build/bench/md5/zelk_bench_md5"
mib="${1:-1024}"
[ -x "$tool" ] || { echo "build first: $tool is missing" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
file="$work/data.bin"
head -c "$((mib * 1024 * 1024))" /dev/urandom > "$file"
cat "$file" > /dev/null   # both runs read from the page cache

best() { # best of three wall-clock seconds of a command
  local b=""
  for _ in 1 2 3; do
    local s e t
    s=$(date +%s.%N); "$@" > "$work/out.$$"; e=$(date +%s.%N)
    t=$(awk -v s="$s" -v e="$e" 'BEGIN { print e - s }')
    if [ -z "$b" ] || awk -v t="$t" -v b="$b" 'BEGIN { exit !(t < b) }'; then b=$t; fi
  done
  echo "$b"
}

ref=$(best md5sum "$file"); refsum=$(cut -d' ' -f1 "$work/out.$$")
ours=$(best "$tool" "$file"); oursum=$(cut -d' ' -f1 "$work/out.$$")
[ "$refsum" = "$oursum" ] || { echo "digests differ: $refsum vs $oursum" >&2; exit 1; }
printf 'md5 of %d MiB: md5sum %.3fs, zelk %.3fs, ratio %.2fx (target <= 1.10x)\n' \
  "$mib" "$ref" "$ours" "$(awk -v o="$ours" -v r="$ref" 'BEGIN { print o / r }')"
