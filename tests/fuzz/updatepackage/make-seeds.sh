#!/usr/bin/env bash
# Writes the seed corpus of the update-package fuzzer with the package tool
# of a normal build (build/ or $ZELK_BUILD_DIR): small packages signed with
# the seed key of UpdatePackageFuzz.h, and a manifest alone. Each seed
# starts with the mode byte of UpdatePackageFuzz::run.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${ZELK_BUILD_DIR:-$here/../../../build}"
tool="$(find "$build" -name zelk_make_setup -type f -perm -u+x | head -1)"
out="$here/corpus"
mkdir -p "$out"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

sed -n 's/.*SeedKeyHex = "\([0-9a-f]*\)".*/\1/p' "$here/UpdatePackageFuzz.h" > "$tmp/key"
printf '#!/bin/sh\nexit 0\n' > "$tmp/stub"
mkdir -p "$tmp/tree/Core/Bin"
printf 'version 2.1.0.5\n' > "$tmp/tree/Core/Bin/readme.txt"

"$tool" --key "$tmp/key" --version 2.1.0.5 --stub "$tmp/stub" --tree "$tmp/tree" --out "$tmp/p1"
"$tool" --key "$tmp/key" --version 3.0 --stub "$tmp/stub" --fault exit1 --entry "Core/Bin/a b.txt=$tmp/stub" \
  --out "$tmp/p2"
{ printf '\x00'; cat "$tmp/p1"; } > "$out/package"
{ printf '\x00'; cat "$tmp/p2"; } > "$out/package-with-fault"
python3 - "$tmp/p1" "$out/manifest" <<'PY'
import struct, sys
p = open(sys.argv[1], 'rb').read()
t = p[-(128 + 64 + 8):]
offset, size = struct.unpack('<QQ', t[64:80])
open(sys.argv[2], 'wb').write(b'\x01' + p[offset:offset + size])
PY
