# Sourced by the make-seeds.sh of the fuzzers that read the links' frames:
# envelopes encoded by protoc from the schema and the framings around them.
# Leaves out (the calling target's corpus folder) and tmp (a scratch folder
# removed at exit).
set -euo pipefail
seeds_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
out="$(cd "$(dirname "$0")" && pwd)/corpus"
mkdir -p "$out"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# Text format on standard input, the encoded message on standard output.
envelope() { protoc -I"$seeds_root/src/Interfaces/wire" --encode=Zelk.CP_Message Compositive.proto; }

# framing KIND FILE...: to standard output, numbers big-endian:
#   inner HEADER [PAYLOAD]  [u16 h][header][payload], a peer message
#   frame HEADER [PAYLOAD]  [u32 L][u16 h][header][payload], L counting
#                           what follows it: a frame of a link
#   sized FILE...           [u16 n][n bytes] for each
#   sized-but-last FILE...  the same, with the last one bare
framing() {
  python3 - "$@" <<'PY'
import struct, sys
kind, blobs = sys.argv[1], [open(n, 'rb').read() for n in sys.argv[2:]]
put = sys.stdout.buffer.write
if kind in ('inner', 'frame'):
    body = struct.pack('>H', len(blobs[0])) + blobs[0] + (blobs[1] if len(blobs) > 1 else b'')
    put(struct.pack('>I', len(body)) + body if kind == 'frame' else body)
elif kind in ('sized', 'sized-but-last'):
    for i, b in enumerate(blobs):
        bare = kind == 'sized-but-last' and i == len(blobs) - 1
        put((b'' if bare else struct.pack('>H', len(b))) + b)
else:
    sys.exit('framing: no kind ' + kind)
PY
}
