#!/usr/bin/env bash
# Writes the seed corpus of the presence fuzzer: the sign-in and sign-out
# announcements colleagues broadcast, envelopes encoded by protoc from the
# schema. Each seed starts with the datagram count of PresenceFuzz::run.
source "$(dirname "$0")/../frame-seeds.sh"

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
# One datagram each: [u32 L][u16 H][header].
for m in in self out foreign; do framing frame "$tmp/$m" > "$tmp/d-$m"; done

# Every datagram but the last sized.
{ printf '\x00'; cat "$tmp/d-in"; } > "$out/sign-in"
{ printf '\x02'; framing sized-but-last "$tmp/d-self" "$tmp/d-in" "$tmp/d-foreign"; } > "$out/own-and-others"
{ printf '\x01'; framing sized-but-last "$tmp/d-in" "$tmp/d-out"; } > "$out/sign-in-and-out"
