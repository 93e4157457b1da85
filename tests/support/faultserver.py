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
  ["flood", total]          body bytes 0..total-1 as fast as the peer takes
                            them, through a small send buffer; the count the
                            peer took before it closed is appended to the
                            log file + ".sent" as {"path": ..., "sent": N}
  ["ranged", options]       a file server without validators: 206 with a
                            Content-Range for a "Range: bytes=a-b" or "a-"
                            request, else 200 with the whole resource.
                            options: "total" (size, required), "rate" (body
                            bytes per second), "stallAfter" (body bytes
                            sent before the stall), "trickleMs" (during the
                            stall one byte every so many ms; else silence
                            for a minute), "wrongRange" (206 for bytes 0..n-1
                            whatever was asked), "failFrom" (a request for
                            a range starting there or later is reset
                            without a reply, the first "failCount" times
                            for that path, or every time without it)
A key "METHOD /path" (such as "HEAD /x") is preferred for that method.
An unknown path gets 404; "/_bump" changes the ranged resource (the next
generation) and answers 204. Every request head is appended to the log file
(one JSON string per line). The resource: byte i is (i * 31 + 7 + g) % 251,
g the generation (0 until the first bump; only "ranged" follows it).
"""
import argparse
import json
import re
import socket
import socketserver
import struct
import sys
import threading
import time

MAX_HEAD = 65536


def resource(first, last, generation=0):
    # The bytes repeat every 251: one period, turned and repeated.
    if last < first:
        return b""
    period = bytes(((i * 31 + 7 + generation) % 251) for i in range(251))
    start = first % 251
    count = last - first + 1
    turned = period[start:] + period[:start]
    return (turned * (count // 251 + 1))[:count]


def reset(sock):
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    sock.close()


def send_ranged(sock, request, options, generation, server, path):
    total = options["total"]
    head = request.split(b"\r\n\r\n", 1)[0].decode("latin-1")
    match = re.search(r"(?im)^range:\s*bytes=(\d+)-(\d*)\s*$", head)
    if match and "failFrom" in options and int(match.group(1)) >= options["failFrom"]:
        with server.log_lock:
            failed = server.failed.get(path, 0)
            server.failed[path] = failed + 1
        if "failCount" not in options or failed < options["failCount"]:
            reset(sock)
            return
    if match:
        first = int(match.group(1))
        last = int(match.group(2)) if match.group(2) else total - 1
        last = min(last, total - 1)
        if options.get("wrongRange"):
            first, last = 0, last - first
        sock.sendall(("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes %d-%d/%d\r\n"
                      "Content-Length: %d\r\n\r\n" % (first, last, total, last - first + 1)).encode())
    else:
        first, last = 0, total - 1
        sock.sendall(("HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % total).encode())
    data = resource(first, last, generation)
    stall_after = options.get("stallAfter", len(data))
    rate = options.get("rate", 0)
    piece = 16384 if not rate else max(1, min(16384, rate // 20))
    sent = 0
    while sent < min(stall_after, len(data)):
        part = data[sent:min(sent + piece, stall_after)]
        sock.sendall(part)
        sent += len(part)
        if rate:
            time.sleep(len(part) / rate)
    if sent >= len(data):
        return
    trickle = options.get("trickleMs")
    if not trickle:
        time.sleep(60)
        return
    while sent < len(data):
        sock.sendall(data[sent:sent + 1])
        sent += 1
        time.sleep(trickle / 1000.0)


def flood(sock, path, total, server):
    # A small send buffer: what counts as sent is then what the peer's
    # side of the connection took.
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 16384)
    piece = resource(0, 65535)
    sent = 0
    try:
        while sent < total:
            part = piece[:min(len(piece), total - sent)]
            sock.sendall(part)
            sent += len(part)
    except OSError:
        pass
    finally:
        with server.log_lock:
            with open(server.log_path + ".sent", "a", encoding="utf-8") as log:
                log.write(json.dumps({"path": path, "sent": sent}) + "\n")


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
        actions = server.scenarios.get(parts[0] + " " + path, server.scenarios.get(path))
        sock = self.request
        if path == "/_bump":
            server.generation += 1
            sock.sendall(b"HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n")
            return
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
                elif kind == "ranged":
                    send_ranged(sock, request, action[1], server.generation, server, path)
                elif kind == "flood":
                    flood(sock, path, action[1], server)
                elif kind == "reset":
                    reset(sock)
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
    server.generation = 0
    server.failed = {}
    print("port %d" % server.server_address[1])
    print("ready", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
