#!/usr/bin/env python3
"""HTTP/1.1 server for fault tests, Python standard library only.

Listens on 127.0.0.1 on an ephemeral port, prints "port N" and then "ready".
Each request is answered by the scenario named by its path (query ignored),
from a JSON file: {"/path": [action, ...], ...}. Actions:
  ["send", text]            bytes of text (code points 0-255)
  ["body", first, last]     bytes first..last (inclusive) of the resource
  ["chunked", first, last, size, final]
                            those bytes as chunks of at most size bytes,
                            then "0\\r\\n\\r\\n" when final is true
  ["drip", text, ms]        text one byte at a time, ms between bytes
  ["sleep", ms]             wait
  ["reset"]                 end the connection with a reset
An unknown path gets 404. Every request head is appended to the log file
(one JSON string per line). The resource: byte i is (i * 31 + 7) % 251.
"""
import argparse
import json
import socket
import socketserver
import struct
import sys
import threading
import time

MAX_HEAD = 65536


def resource(first, last):
    return bytes(((i * 31 + 7) % 251) for i in range(first, last + 1))


class Handler(socketserver.BaseRequestHandler):
    def read_head(self):
        data = b""
        while b"\r\n\r\n" not in data:
            piece = self.request.recv(4096)
            if not piece:
                return None
            data += piece
            if len(data) > MAX_HEAD:
                return None
        head, _, rest = data.partition(b"\r\n\r\n")
        length = 0
        for line in head.split(b"\r\n")[1:]:
            name, _, value = line.partition(b":")
            if name.strip().lower() == b"content-length":
                length = int(value.strip() or b"0")
        while len(rest) < length:
            piece = self.request.recv(4096)
            if not piece:
                break
            rest += piece
        return head + b"\r\n\r\n" + rest

    def handle(self):
        server = self.server
        request = self.read_head()
        if request is None:
            return
        with server.log_lock:
            with open(server.log_path, "a", encoding="latin-1") as log:
                log.write(json.dumps(request.decode("latin-1")) + "\n")
        line = request.split(b"\r\n", 1)[0].decode("latin-1")
        parts = line.split(" ")
        path = parts[1] if len(parts) > 1 else "/"
        if path.startswith("http://"):
            path = "/" + path.split("/", 3)[3] if path.count("/") >= 3 else "/"
        path = path.split("?", 1)[0]
        actions = server.scenarios.get(path)
        sock = self.request
        try:
            if actions is None:
                sock.sendall(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")
                return
            for action in actions:
                kind = action[0]
                if kind == "send":
                    sock.sendall(action[1].encode("latin-1"))
                elif kind == "body":
                    sock.sendall(resource(action[1], action[2]))
                elif kind == "chunked":
                    first, last, size, final = action[1:5]
                    data = resource(first, last)
                    for i in range(0, len(data), size):
                        part = data[i:i + size]
                        sock.sendall(b"%x\r\n" % len(part) + part + b"\r\n")
                    if final:
                        sock.sendall(b"0\r\n\r\n")
                elif kind == "drip":
                    for b in action[1].encode("latin-1"):
                        sock.sendall(bytes([b]))
                        time.sleep(action[2] / 1000.0)
                elif kind == "sleep":
                    time.sleep(action[1] / 1000.0)
                elif kind == "reset":
                    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                    sock.close()
                    return
        except OSError:
            return


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--scenarios", required=True)
    parser.add_argument("--log", required=True)
    args = parser.parse_args()
    server = Server(("127.0.0.1", 0), Handler)
    with open(args.scenarios, encoding="utf-8") as f:
        server.scenarios = json.load(f)
    server.log_path = args.log
    server.log_lock = threading.Lock()
    print("port %d" % server.server_address[1])
    print("ready", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
