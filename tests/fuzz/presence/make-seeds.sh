#!/usr/bin/env bash
# Writes the seed corpus of the presence fuzzer: the sign-in and sign-out
# announcements colleagues broadcast, envelopes encoded by protoc from the
# schema. Each seed starts with the datagram count of PresenceFuzz::run.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
proto="$here/../../../src/FileTrans/ProtoClass"
out="$here/corpus"
mkdir -p "$out"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

envelope() { protoc -I"$proto" --encode=Zelk.CP_Message Compositive.proto; }
# [u32 L][u16 H][header], big-endian: one datagram.
frame() {
  python3 - "$1" <<'PY'
import struct, sys
h = open(sys.argv[1], 'rb').read()
sys.stdout.buffer.write(struct.pack('>IH', 2 + len(h), len(h)) + h)
PY
}
# [u16 n][n bytes] for every datagram but the last.
sized() {
  python3 - "$@" <<'PY'
import struct, sys
names = sys.argv[1:]
for i, name in enumerate(names):
    b = open(name, 'rb').read()
    sys.stdout.buffer.write((struct.pack('>H', len(b)) if i < len(names) - 1 else b'') + b)
PY
}

envelope > "$tmp/in" <<'TXT'
msgtype: TYPE_LOGIN_REQUEST
immessage { request { loginRequest { EmployeeID: "u2" TorvanyunID: "g2" LoginCode: "lc" ClientIP: 16777343 ClientIP: 33663168 QuorlOrgID: "o1" } } }
TXT
envelope > "$tmp/self" <<'TXT'
msgtype: TYPE_LOGIN_REQUEST
immessage { request { loginRequest { EmployeeID: "u0" TorvanyunID: "g0" QuorlOrgID: "o1" } } }
TXT
envelope > "$tmp/out" <<'TXT'
msgtype: TYPE_LOGOUT_REQUEST
immessage { request { logoutRequest { UserID: "u2" GlobalID: "g2" QuorlOrgID: "o1" } } }
TXT
envelope > "$tmp/foreign" <<'TXT'
msgtype: TYPE_LOGIN_REQUEST
immessage { request { loginRequest { EmployeeID: "u3" TorvanyunID: "g3" QuorlOrgID: "o9" } } }
TXT
for m in in self out foreign; do frame "$tmp/$m" > "$tmp/d-$m"; done

{ printf '\x00'; cat "$tmp/d-in"; } > "$out/sign-in"
{ printf '\x02'; sized "$tmp/d-self" "$tmp/d-in" "$tmp/d-foreign"; } > "$out/own-and-others"
{ printf '\x01'; sized "$tmp/d-in" "$tmp/d-out"; } > "$out/sign-in-and-out"
