#!/usr/bin/env bash
# Writes the seed corpus of the relayed-frame fuzzer: the peer messages of
# a relayed transfer ([u16 h][header][payload]), envelopes encoded by protoc
# from the schema.
source "$(dirname "$0")/../frame-seeds.sh"

envelope > "$tmp/verify" <<'TXT'
msgtype: TYPE_VERIFY_REQUEST
p2pmessage { request { verRequest { GlobalID: "g1" VerifiedUser: "u2" RequestUser: "u1" } } }
TXT
envelope > "$tmp/offer" <<'TXT'
msgtype: TYPE_SENDFILE_REQUEST
p2pmessage { request { sendRequest { GlobalID: "g1" UserID: "u1" UserName: "Ann" fileInfor { InfoName: "报告.docx" InfoType: "file" FileCount: 1 FileSize: 23 } Description: "" } } }
TXT
envelope > "$tmp/data" <<'TXT'
msgtype: TYPE_TRANSFERFILEDATA_REQUEST
p2pmessage { request { transRequest { FileFlag: 1 FileAddr: 0 } } }
TXT
envelope > "$tmp/done" <<'TXT'
msgtype: TYPE_TRANSFERFILESUCCESS_REQUEST
p2pmessage { request { succRequest { FileFlag: 1 LastModified: 1700000000 } } }
TXT
printf 'file bytes of one block' > "$tmp/bytes"
framing inner "$tmp/verify" > "$out/verify"
framing inner "$tmp/offer" > "$out/offer"
framing inner "$tmp/data" "$tmp/bytes" > "$out/data"
framing inner "$tmp/done" > "$out/success"
