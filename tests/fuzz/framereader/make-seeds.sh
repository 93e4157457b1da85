#!/usr/bin/env bash
# Writes the seed corpus of the frame-reader fuzzer: real frames of the
# links, envelopes encoded by protoc from the schema. Each seed starts with
# the two control bytes of ZelkFrameFuzz::run (read size - 1, flags).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
proto="$here/../../../src/FileTrans/ProtoClass"
out="$here/corpus"
mkdir -p "$out"

envelope() { protoc -I"$proto" --encode=Zelk.CP_Message Compositive.proto; }

# [u32 L][u16 H][header][payload], big-endian.
frame() {
  local header="$1" payload="$2"
  python3 - "$header" "$payload" <<'PY'
import struct, sys
h = open(sys.argv[1], 'rb').read()
p = open(sys.argv[2], 'rb').read()
sys.stdout.buffer.write(struct.pack('>IH', 2 + len(h) + len(p), len(h)) + h + p)
PY
}

# [u16 h][header][payload]: a peer message inside an exchange frame.
inner() {
  python3 - "$1" "$2" <<'PY'
import struct, sys
h = open(sys.argv[1], 'rb').read()
p = open(sys.argv[2], 'rb').read()
sys.stdout.buffer.write(struct.pack('>H', len(h)) + h + p)
PY
}

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
: > "$tmp/empty"
printf 'file bytes of one block' > "$tmp/data"

envelope > "$tmp/ip" <<'TXT'
msgtype: TYPE_IP_RESPONSE
immessage { response { ipResponse { UserID: "u1" GlobalID: "g1" QuorlOrgID: "o1"
  IpInfo { personStatus { UserID: "u2" UserStatus: ONLINE } IPAddr: 0x0100007f InternetIP: "127.0.0.1" InternetPort: 23455 } } } }
TXT
envelope > "$tmp/transfer" <<'TXT'
msgtype: TYPE_TRANSFERFILEDATA_REQUEST
p2pmessage { request { transRequest { FileFlag: 1 FileAddr: 0 } } }
TXT
envelope > "$tmp/exchange" <<'TXT'
msgtype: TYPE_EXCHANGE_REQUEST
immessage { request { DatachangeRequest { UserID: "u1" GlobalID: "g1" QuorlOrgID: "o1" DestUserID: "u2" } } }
TXT

frame "$tmp/ip" "$tmp/empty" > "$tmp/f-ip"
frame "$tmp/transfer" "$tmp/data" > "$tmp/f-transfer"
inner "$tmp/transfer" "$tmp/data" > "$tmp/i-transfer"
frame "$tmp/exchange" "$tmp/i-transfer" > "$tmp/f-exchange"

# Whole frames read 16 bytes at a time, plain, large bound.
{ printf '\x0f\x02'; cat "$tmp/f-ip"; } > "$out/ip-response"
{ printf '\x0f\x02'; cat "$tmp/f-transfer"; } > "$out/transfer-data"
# Byte by byte, small bound, two frames in one stream.
{ printf '\x00\x00'; cat "$tmp/f-transfer" "$tmp/f-ip"; } > "$out/two-frames-bytewise"
{ printf '\x07\x02'; cat "$tmp/f-exchange"; } > "$out/relayed-transfer"
