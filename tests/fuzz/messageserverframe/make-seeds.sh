#!/usr/bin/env bash
# Writes the seed corpus of the message server's frame-reader fuzzer: what
# clients send the server (verification, sign-in, look-up, a relayed
# transfer, keep-alive), envelopes encoded by protoc from the schema. Each
# seed starts with the two control bytes of MessageServerFrameFuzz::run.
source "$(dirname "$0")/../frame-seeds.sh"

# [u32 C][AES-128-CBC of the body] with the default frame key.
sealed() {
  openssl enc -aes-128-cbc -K 5a6b342d4c6d382e5071325f57763678 -iv 6854336e42372d7852312e6346355f71 \
    -in "$1" -out "$tmp/c"
  python3 - "$tmp/c" <<'PY'
import struct, sys
c = open(sys.argv[1], 'rb').read()
sys.stdout.buffer.write(struct.pack('>I', len(c)) + c)
PY
}

envelope > "$tmp/verify" <<'TXT'
msgtype: TYPE_VERIFYCLIENT_REQUEST
immessage { request { verifyRequest { VerificationCode: "c0de" Version: "1.0" } } }
TXT
envelope > "$tmp/login" <<'TXT'
msgtype: TYPE_LOGIN_REQUEST
immessage { request { loginRequest { EmployeeID: "u1" TorvanyunID: "g1" LoginCode: "lc" ClientIP: 16777343 QuorlOrgID: "o1" } } }
TXT
envelope > "$tmp/ip" <<'TXT'
msgtype: TYPE_IP_REQUEST
immessage { request { ipRequest { UserID: "u1" GlobalID: "g1" QuorlOrgID: "o1" DestUserID: "u2" } } }
TXT
envelope > "$tmp/keepalive" <<'TXT'
msgtype: TYPE_KEEPALIVE_REQUEST
immessage { request { keepaliveRequest { UserID: "u1" GlobalID: "g1" QuorlOrgID: "o1" UserStatus { UserID: "u1" UserStatus: ONLINE } } } }
TXT
envelope > "$tmp/exchange" <<'TXT'
msgtype: TYPE_EXCHANGE_REQUEST
immessage { request { DatachangeRequest { UserID: "u1" GlobalID: "g1" QuorlOrgID: "o1" DestUserID: "u2" } } }
TXT
envelope > "$tmp/transfer" <<'TXT'
msgtype: TYPE_TRANSFERFILEDATA_REQUEST
p2pmessage { request { transRequest { FileFlag: 1 FileAddr: 0 } } }
TXT
printf 'file bytes of one block' > "$tmp/data"

# The plain text of a frame: [u16 H][header][payload].
for m in verify login ip keepalive; do framing inner "$tmp/$m" > "$tmp/b-$m"; done
framing inner "$tmp/transfer" "$tmp/data" > "$tmp/inner"
framing inner "$tmp/exchange" "$tmp/inner" > "$tmp/b-exchange"

# Plain bodies, each sized as the fuzzer's encipher mode takes it,
# enciphered by the fuzzer, read 16 bytes at a time.
{ printf '\x0f\x01'; framing sized "$tmp/b-verify" "$tmp/b-login" "$tmp/b-ip"; } > "$out/sign-in"
{ printf '\x3f\x01'; framing sized "$tmp/b-exchange" "$tmp/b-keepalive"; } > "$out/relayed-transfer"
# The link's own bytes, byte by byte and whole.
{ printf '\x00\x00'; sealed "$tmp/b-login"; sealed "$tmp/b-keepalive"; } > "$out/link-bytewise"
{ printf '\xff\x00'; sealed "$tmp/b-exchange"; } > "$out/link-exchange"
