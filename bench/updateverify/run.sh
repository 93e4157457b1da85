#!/usr/bin/env bash
# The update package check (Ed25519 signature + SHA-256 of every byte) on a
# 1 GiB package against sha256sum of the same file, same run; then the check
# with the MD5 of the reply in the same pass against sha256sum + md5sum.
# Peak RSS of the check at the full size and at 1 MiB shows it flat.
# Usage: bash bench/updateverify/run.sh [size-in-MiB]   (build first: scripts/build.sh)
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
build="${ZELK_BUILD_DIR:-$here/build}"
tool="$build/bench/updateverify/zelk_bench_updateverify"
mib="${1:-1024}"
[ -x "$tool" ] || { echo "build first: $tool is missing" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
pkg="$work/5.2.0.1.exe"
"$tool" make "$pkg" "$mib" "$work/key.pub"
"$tool" make "$work/small.exe" 1 "$work/small.pub"
cat "$pkg" > /dev/null   # every run reads from the page cache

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
both() { sha256sum "$1" && md5sum "$1"; }

md5=$(md5sum "$pkg" | cut -d' ' -f1)
ref=$(best sha256sum "$pkg")
ours=$(best "$tool" verify "$pkg" "$work/key.pub"); rss=$(sed -n 's/^ok peak_rss_kib=//p' "$work/out.$$")
[ -n "$rss" ] || { echo "check failed: $(cat "$work/out.$$")" >&2; exit 1; }
ref2=$(best both "$pkg")
ours2=$(best "$tool" verify "$pkg" "$work/key.pub" --md5 "$md5")
grep -q '^ok' "$work/out.$$" || { echo "check with MD5 failed: $(cat "$work/out.$$")" >&2; exit 1; }
"$tool" verify "$work/small.exe" "$work/small.pub" > "$work/small.out"
small=$(sed -n 's/^ok peak_rss_kib=//p' "$work/small.out")
printf 'package check of %d MiB: sha256sum %.3fs, zelk %.3fs, ratio %.2fx (target <= 1.20x)\n' \
  "$mib" "$ref" "$ours" "$(awk -v o="$ours" -v r="$ref" 'BEGIN { print o / r }')"
printf 'with MD5 in the same pass: sha256sum+md5sum %.3fs, zelk %.3fs, ratio %.2fx\n' \
  "$ref2" "$ours2" "$(awk -v o="$ours2" -v r="$ref2" 'BEGIN { print o / r }')"
printf 'peak RSS of the check: %d KiB at %d MiB, %d KiB at 1 MiB\n' "$rss" "$mib" "$small"
