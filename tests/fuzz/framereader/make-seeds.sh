#!/usr/bin/env bash
# Writes the seed corpus of the frame-reader fuzzer: real frames of the
# links, envelopes encoded by protoc from the schema. Each seed starts with
# the two control bytes of ZelkFrameFuzz::run (read size - 1, flags).
source "$(dirname "$0")/../frame-seeds.sh"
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

framing frame "$tmp/ip" > "$tmp/f-ip"
framing frame "$tmp/transfer" "$tmp/data" > "$tmp/f-transfer"
# A peer message inside an exchange frame.
framing inner "$tmp/transfer" "$tmp/data" > "$tmp/i-transfer"
framing frame "$tmp/exchange" "$tmp/i-transfer" > "$tmp/f-exchange"

# Whole frames read 16 bytes at a time, plain, large bound.
{ printf '\x0f\x02'; cat "$tmp/f-ip"; } > "$out/ip-response"
{ printf '\x0f\x02'; cat "$tmp/f-transfer"; } > "$out/transfer-data"
# Byte by byte, small bound, two frames in one stream.
{ printf '\x00\x00'; cat "$tmp/f-transfer" "$tmp/f-ip"; } > "$out/two-frames-bytewise"
{ printf '\x07\x02'; cat "$tmp/f-exchange"; } > "$out/relayed-transfer"
