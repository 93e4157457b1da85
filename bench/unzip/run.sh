#!/usr/bin/env bash
# Extraction speed and peak memory: our zip reader against Info-ZIP unzip,
# our 7z driver against 7zz, on one generated package (~200 MiB in ~5,000
# files; half text, half incompressible). Run after scripts/build.sh.
# Usage: bash bench/unzip/run.sh [total-MiB] [files]
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
build="${ZELK_BUILD_DIR:-$here/build}"
tool="$build/bench/unzip/zelk_bench_unzip"
mib="${1:-200}"
files="${2:-5000}"
[ -x "$tool" ] || { echo "build first: $tool is missing" >&2; exit 1; }
for t in zip unzip 7zz python3; do command -v "$t" >/dev/null || { echo "$t is missing" >&2; exit 1; }; done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
python3 - "$work/src" "$mib" "$files" <<'PY'
import os, random, sys
root, mib, files = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
random.seed(7)
per = mib * 1024 * 1024 // files
words = [b"channel", b"skin", b"package", b"update", b"zelk", b"resource", b"\n", b"value=", b"42"]
for i in range(files):
    d = os.path.join(root, "d%02d" % (i % 50), "s%d" % (i % 7))
    os.makedirs(d, exist_ok=True)
    size = max(1, int(per * random.uniform(0.2, 1.8)))
    if i % 2:
        data = os.urandom(size)
    else:
        data = b" ".join(random.choice(words) for _ in range(size // 6 + 1))[:size]
    with open(os.path.join(d, "f%05d.dat" % i), "wb") as f:
        f.write(data)
PY
(cd "$work/src" && zip -q -r "$work/p.zip" . && 7zz a -bd -bso0 -mx=5 "$work/p.7z" . )
sync

# Best of three: "seconds peak-KiB" of a command that extracts into $work/out.
measure() {
  local best="" mem=""
  for _ in 1 2 3; do
    rm -rf "$work/out"; mkdir -p "$work/out"
    /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" > /dev/null
    read -r t m < "$work/time.txt"
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; mem=$m; fi
  done
  echo "$best $mem"
}
check() { diff -r "$work/src" "$work/out" > /dev/null || { echo "extracted tree differs ($1)" >&2; exit 1; }; }

read -r zt zm < <(measure unzip -q -o "$work/p.zip" -d "$work/out"); check unzip
read -r ot om < <(measure "$tool" zip "$work/p.zip" "$work/out"); check zelk-zip
read -r st sm < <(measure 7zz x -y -bd -bso0 "-o$work/out" "$work/p.7z"); check 7zz
read -r pt pm < <(measure "$tool" 7z "$work/p.7z" "$work/out"); check zelk-7z

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }
zsize=$(stat -c %s "$work/p.zip"); ssize=$(stat -c %s "$work/p.7z")
echo "package: $files files, $mib MiB; zip $((zsize / 1048576)) MiB, 7z $((ssize / 1048576)) MiB"
echo "zip: unzip ${zt}s ${zm} KiB, zelk ${ot}s ${om} KiB; time ratio $(ratio "$ot" "$zt")x (target <= 1.0x)"
echo "7z:  7zz ${st}s ${sm} KiB, zelk ${pt}s ${pm} KiB; time ratio $(ratio "$pt" "$st")x (target <= 1.2x)"
