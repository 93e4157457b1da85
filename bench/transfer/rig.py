#!/usr/bin/env python3
"""Two test agents (tests/support/zelk_ft_agent) on 127.0.0.2 and 127.0.0.3
with the stand-in message server, each with a world of its own; used by
run.sh (the benchmark against md5sum + socat) and faults.sh (kill -9 and
resume). With --relay both agents announce addresses where nothing
listens (127.0.0.251 and 127.0.0.250), so every Send goes through the
server; the reference then runs through a socat forwarder."""

import argparse
import hashlib
import json
import os
import random
import select
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
BUILD = os.environ.get("ZELK_BUILD_DIR", os.path.join(ROOT, "build"))
# ZELK_FT_AGENT: another build of the agent (a before/after comparison in one run).
AGENT = os.environ.get("ZELK_FT_AGENT") or os.path.join(BUILD, "tests/support/zelk_ft_agent")
SERVER = os.path.join(BUILD, "standins/MessageServer/ZelkMessageServer")
WAIT = 600
# The reference copies in 1 MiB blocks, as a tuned copy would (socat's
# default of 8 KiB makes it slower than it need be).
SOCAT_BLOCK = "1048576"


def free_port():
    while True:
        with socket.socket() as s:
            s.bind(("0.0.0.0", 0))
            port = s.getsockname()[1]
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as u:
            try:
                u.bind(("0.0.0.0", port))
                return port
            except OSError:
                continue


def md5_of(path):
    h = hashlib.md5()
    with open(path, "rb") as f:
        while True:
            b = f.read(1 << 20)
            if not b:
                return h.hexdigest().upper()
            h.update(b)


def peak_rss_kib(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


class Server:
    def __init__(self, work):
        self.work = work
        self.port = 0
        self.proc = None
        self.start()

    def start(self):
        """Starts on the same port again after a kill (0 the first time)."""
        end = time.time() + 30
        while True:
            # No --trace: a relay that writes a record of every frame is not
            # the ground to measure the clients on.
            self.proc = subprocess.Popen([SERVER, "--listen", "127.0.0.1:%d" % self.port],
                                         stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                         text=True)
            port = None
            for line in self.proc.stdout:
                if line.startswith("port "):
                    port = int(line.split()[1])
                if line.strip() == "ready":
                    break
            if port:
                self.port = port
                return
            self.proc.wait()
            if time.time() > end:
                raise SystemExit("message server did not start")
            time.sleep(0.2)

    def kill(self):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGKILL)
            self.proc.wait()

    def pid(self):
        return self.proc.pid

    def stop(self):
        self.proc.terminate()
        self.proc.wait(10)


class Agent:
    def __init__(self, work, ident, name, code, address, peer_port, lan_port, server_port, receive_mode,
                 announced=None):
        self.root = os.path.join(work, ident)
        self.ident = ident
        for d in ("home/Documents", "config", "data", "cache", "runtime", "registry", "work", "recv"):
            os.makedirs(os.path.join(self.root, d), exist_ok=True)
        os.chmod(os.path.join(self.root, "runtime"), 0o700)
        self._write("config/user-dirs.dirs", 'XDG_DOCUMENTS_DIR="%s/home/Documents"\n' % self.root)
        self._write("work/config.ini", "[FileTransfer]\nReceiveMode=%s\nReceivedfileDir=%s/recv\n"
                    % (receive_mode, self.root))
        self._write("answers.json", json.dumps({"是否覆盖": 0}))
        self._write("account.json", json.dumps({
            "account": ident, "employeeId": ident, "name": name, "loginCode": code,
            "organizationId": "G-" + ident, "companies": [{"id": "C1", "name": "Firm"}],
            "messageServerHost": "127.0.0.1", "messageServerPort": str(server_port)}))
        self.env = dict(os.environ)
        r = self.root
        self.env.update({
            "HOME": r + "/home", "XDG_CONFIG_HOME": r + "/config", "XDG_DATA_HOME": r + "/data",
            "XDG_CACHE_HOME": r + "/cache", "XDG_RUNTIME_DIR": r + "/runtime", "ZELK_RUNTIME_DIR": r + "/runtime",
            "ZELK_REGISTRY_DIR": r + "/registry", "ZELK_CONFIG_DIR": r + "/work",
            "ZELK_LOGIN_ACCOUNT": r + "/account.json", "ZELK_LOCAL_IPV4": announced or address,
            "ZELK_PEER_ADDRESS": address, "ZELK_PEER_PORT": str(peer_port), "ZELK_LAN_PORT": str(lan_port),
            "ZELK_LAN_BROADCAST": "127.255.255.255", "ZELK_FT_RECONNECT_MS": "500",
            "ZELK_UI_ANSWERS": r + "/answers.json", "QT_QPA_PLATFORM": "offscreen",
            # Both agents log alike and as little as the reference tools.
            "QT_LOGGING_RULES": "*.debug=false;*.info=false"})
        self.proc = None
        # Output read so far; lines before pos are consumed. A bytearray
        # with an offset: an agent's output that nobody consumes (the
        # receiver's, thousands of lines a Send) must not be copied whole on
        # every read, or the rig takes the cores the agents are measured on.
        self.buffer = bytearray()
        self.pos = 0
        # Agents whose output is read on while this one is waited for: an
        # agent blocks in its event loop once its stdout pipe is full.
        self.peers = []
        # Called after every read, with the output read so far left in place;
        # scanned marks how much of the buffer it has seen.
        self.on_read = None
        self.scanned = 0

    def _write(self, rel, text):
        with open(os.path.join(self.root, rel), "w") as f:
            f.write(text)

    def start(self):
        self.kill()
        self.proc = subprocess.Popen([AGENT], cwd=self.root + "/work", env=self.env, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.buffer = bytearray()
        self.pos = 0
        self.scanned = 0
        if not self.wait("ready") or not self.wait("signed in"):
            raise SystemExit("agent %s did not start" % self.ident)

    def kill(self):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGKILL)
            self.proc.wait()
        self.proc = None

    def quit(self):
        if self.proc and self.proc.poll() is None:
            self.send({"cmd": "quit"})
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.kill()
        self.proc = None

    def send(self, command):
        self.proc.stdin.write((json.dumps(command) + "\n").encode())
        self.proc.stdin.flush()

    def lines(self, timeout):
        """Yields event lines until timeout seconds pass without the caller stopping."""
        end = time.time() + timeout
        fd = self.proc.stdout.fileno()
        while time.time() < end:
            while True:
                i = self.buffer.find(b"\n", self.pos)
                if i < 0:
                    break
                line = bytes(self.buffer[self.pos:i])
                self.pos = i + 1
                if self.pos > (1 << 16) and 2 * self.pos > len(self.buffer):
                    del self.buffer[:self.pos]
                    self.scanned = max(0, self.scanned - self.pos)
                    self.pos = 0
                try:
                    yield json.loads(line)
                except ValueError:
                    pass
            if self.proc.poll() is not None:
                return
            others = [p for p in self.peers if p.proc and p.proc.poll() is None]
            ready, _, _ = select.select([fd] + [p.proc.stdout.fileno() for p in others], [], [], 0.05)
            for p in others:
                if p.proc.stdout.fileno() in ready:
                    p.buffer += os.read(p.proc.stdout.fileno(), 65536)
            if fd in ready:
                chunk = os.read(fd, 65536)
                if not chunk:
                    return
                self.buffer += chunk
            if ready and self.on_read:
                self.on_read()
            if ready:
                # Lines come a few per file: read them in batches, or the
                # rig wakes for each one on the cores the agents run on.
                time.sleep(0.005)

    def wait(self, event, timeout=WAIT, match=None, also=()):
        for o in self.lines(timeout):
            if (o.get("event") == event or o.get("event") in also) and (match is None or match(o)):
                return o
        return None

    def pid(self):
        return self.proc.pid


class Rig:
    def __init__(self, work, relay=False):
        self.work = work
        self.server = Server(work)
        peer_port, lan_port = free_port(), free_port()
        self.a = Agent(work, "A", "甲", "jia", "127.0.0.2", peer_port, lan_port, self.server.port, "1",
                       "127.0.0.251" if relay else None)
        self.b = Agent(work, "B", "乙", "yi", "127.0.0.3", peer_port, lan_port, self.server.port, "1",
                       "127.0.0.250" if relay else None)
        self.a.peers, self.b.peers = [self.b], [self.a]
        # B accepts every offer as its user would: automatic acceptance asks
        # for an organisation, which the rig does not load.
        self.accepted = set()
        # Tags of A's Sends: each event of a Send names its own.
        self.tag = 0
        self.a.on_read = self.b.on_read = self.accept_offers
        try:
            self.b.start()
            self.a.start()
            self.wait_presence()
        except BaseException:
            # Nothing of a rig that did not come up is left running.
            self.a.kill()
            self.b.kill()
            self.server.kill()
            raise

    def wait_presence(self):
        # B accepts by itself only from an address the LAN showed for A.
        end = time.time() + 60
        while time.time() < end:
            self.b.send({"cmd": "presence"})
            o = self.b.wait("presence", 5)
            if o and "A" in o.get("table", {}):
                return
            time.sleep(0.2)
        raise SystemExit("B never saw A on the LAN")

    def accept_offers(self):
        b = self.b
        end = b.buffer.rfind(b"\n") + 1
        start = max(b.scanned, b.pos)
        if end <= start:
            return
        fresh = bytes(b.buffer[start:end])
        b.scanned = end
        if b'"event":"offer"' not in fresh:
            return
        for line in fresh.split(b"\n"):
            if b'"event":"offer"' not in line:
                continue
            try:
                job = json.loads(line).get("job")
            except ValueError:
                continue
            key = (self.b.proc.pid, job)
            if key not in self.accepted:
                self.accepted.add(key)
                self.b.send({"cmd": "accept", "job": job})

    def target(self):
        return os.path.join(self.b.root, "recv", "甲(jia)")

    def send(self, paths, timeout=WAIT):
        """A sends to B; returns (seconds, summary line). The summary is the
        one of this Send (by its tag): an earlier Send's summary may still be
        unread, a success among them when it ended just before a kill. A
        Send the agent refused (one still runs) returns its refusal."""
        self.tag += 1
        tag = self.tag
        t = time.time()
        self.a.send({"cmd": "send", "ids": ["B"], "paths": paths, "tag": tag})
        summary = self.a.wait("send summary", timeout, lambda o: o.get("tag") == tag,
                              also=("send refused",))
        return time.time() - t, summary

    def wait_send_idle(self, timeout):
        """Until no Send of A runs (a refused ping says one does)."""
        end = time.time() + timeout
        while time.time() < end:
            self.tag += 1
            tag = self.tag
            self.a.send({"cmd": "send", "ids": [], "paths": [], "tag": tag})
            o = self.a.wait("send refused", max(0.1, end - time.time()), lambda o: o.get("tag") == tag)
            if o and o.get("detail") == "nothing to send":
                return True
            if o is None:
                return False
            self.a.wait("send idle", min(5, max(0.1, end - time.time())))
        return False

    def stop(self):
        self.a.quit()
        self.b.quit()
        self.server.stop()


def make_tree(root, count, size, rng):
    for i in range(count):
        d = os.path.join(root, "d%02d" % (i % 17), "e%02d" % (i % 5))
        os.makedirs(d, exist_ok=True)
        with open(os.path.join(d, "f%05d.bin" % i), "wb") as f:
            f.write(rng.randbytes(size))


def tree_md5(root):
    out = {}
    for base, _, files in os.walk(root):
        for n in files:
            p = os.path.join(base, n)
            out[os.path.relpath(p, root)] = md5_of(p)
    return out


def warm(path):
    subprocess.run("find '%s' -type f -exec cat {} + > /dev/null" % path, shell=True, check=True)


def socat_port():
    return free_port()


def wait_listening(port, timeout=10):
    """Until a socket listens on port: the receiving socat takes one connection only, so no probe connects."""
    end = time.time() + timeout
    while time.time() < end:
        with open("/proc/net/tcp") as f:
            for row in f.read().splitlines()[1:]:
                fields = row.split()
                if fields[1].endswith(":%04X" % port) and fields[3] == "0A":
                    return
        time.sleep(0.01)
    raise SystemExit("reference receiver never listened on %d" % port)


class Forwarder:
    """socat on 127.0.0.1 passing one connection on to the receiver: the
    reference's stand-in for the relaying server."""

    def __init__(self, target_port):
        self.port = socat_port()
        self.proc = subprocess.Popen(["socat", "-b", SOCAT_BLOCK, "TCP-LISTEN:%d,bind=127.0.0.1,reuseaddr" % self.port,
                                      "TCP:127.0.0.3:%d" % target_port])
        wait_listening(self.port)

    def wait(self):
        self.proc.wait()


def reference_file(src, dst, relay=False):
    """md5sum, socat copy over 127.0.0.2 -> 127.0.0.3 (through a socat
    forwarder on 127.0.0.1 with relay), md5sum."""
    port = socat_port()
    t = time.time()
    subprocess.run(["md5sum", src], check=True, stdout=subprocess.DEVNULL)
    rx = subprocess.Popen(["socat", "-b", SOCAT_BLOCK, "-u", "TCP-LISTEN:%d,bind=127.0.0.3,reuseaddr" % port, "CREATE:" + dst])
    wait_listening(port)
    via = Forwarder(port) if relay else None
    to = "127.0.0.1:%d" % via.port if via else "127.0.0.3:%d" % port
    subprocess.run(["socat", "-b", SOCAT_BLOCK, "-u", "FILE:" + src, "TCP:%s,bind=127.0.0.2" % to], check=True)
    rx.wait()
    if via:
        via.wait()
    subprocess.run(["md5sum", dst], check=True, stdout=subprocess.DEVNULL)
    return time.time() - t


def reference_tree(src, dst, relay=False):
    """tar | socat | tar, md5sum of every file on both ends."""
    port = socat_port()
    os.makedirs(dst, exist_ok=True)
    t = time.time()
    subprocess.run("find . -type f -print0 | xargs -0 md5sum > /dev/null", shell=True, cwd=src, check=True)
    rx = subprocess.Popen("socat -b %s -u TCP-LISTEN:%d,bind=127.0.0.3,reuseaddr - | tar x -C '%s'" % (SOCAT_BLOCK, port, dst),
                          shell=True)
    wait_listening(port)
    via = Forwarder(port) if relay else None
    to = "127.0.0.1:%d" % via.port if via else "127.0.0.3:%d" % port
    subprocess.run("tar c -C '%s' . | socat -b %s -u - TCP:%s,bind=127.0.0.2" % (src, SOCAT_BLOCK, to), shell=True, check=True)
    rx.wait()
    if via:
        via.wait()
    subprocess.run("find . -type f -print0 | xargs -0 md5sum > /dev/null", shell=True, cwd=dst, check=True)
    return time.time() - t


def bench(args):
    work = tempfile.mkdtemp(prefix="zelk-bench-")
    rng = random.Random(1)
    try:
        rig = Rig(work, args.relay)
        results = []
        # One large file.
        big = os.path.join(work, "src", "big.bin")
        os.makedirs(os.path.dirname(big))
        subprocess.run("head -c %d /dev/urandom > '%s'" % (args.mib << 20, big), shell=True, check=True)
        small_tree = os.path.join(work, "src", "small")
        tiny_tree = os.path.join(work, "src", "tiny")
        # Files above one piece (512 KiB): each leaves its file incomplete
        # after the first piece, so the reception keeps a progress record
        # for every one; what a reception does per file shows here.
        medium_tree = os.path.join(work, "src", "medium")
        make_tree(small_tree, args.small, 100 * 1024, rng)
        make_tree(tiny_tree, args.tiny, 4 * 1024, rng)
        make_tree(medium_tree, args.medium, 512 * 1024, rng)
        # Targets: (largest ratio, fewest files per second); None where
        # the figure is reported only.
        if args.relay:
            targets = [(2.0, None), (None, None), (None, 1000), (None, None)]
        else:
            targets = [(1.0, None), (1.5, None), (None, 2000), (1.5, None)]
        sets = [("%d MiB file" % args.mib, big, 1, reference_file),
                ("%d x 100 KiB" % args.small, small_tree, args.small, reference_tree),
                ("%d x 4 KiB" % args.tiny, tiny_tree, args.tiny, reference_tree),
                ("%d x 512 KiB" % args.medium, medium_tree, args.medium, reference_tree)]
        for (label, src, files, ref), (max_ratio, min_rate) in zip(sets, targets):
            warm(src)
            ours, theirs = [], []
            for _ in range(args.runs):
                shutil.rmtree(os.path.join(rig.b.root, "recv"), ignore_errors=True)
                os.makedirs(os.path.join(rig.b.root, "recv"))
                seconds, summary = rig.send([src])
                if not summary or summary.get("event") != "send summary" or summary.get("failures"):
                    raise SystemExit("%s: send failed: %s" % (label, summary))
                ours.append(seconds)
                out = os.path.join(work, "ref")
                shutil.rmtree(out, ignore_errors=True)
                theirs.append(ref(src, out if files > 1 else out + ".bin", args.relay))
                if os.path.exists(out + ".bin"):
                    os.remove(out + ".bin")
            # The last run's copy must be exact.
            got = os.path.join(rig.target(), os.path.basename(src))
            if files == 1:
                ok = md5_of(got) == md5_of(src)
            else:
                ok = tree_md5(got) == tree_md5(src)
            if not ok:
                raise SystemExit("%s: received data differ" % label)
            o, r = statistics.median(ours), statistics.median(theirs)
            line = "%-16s zelk %.3fs, md5sum+socat %.3fs, ratio %.2fx" % (label, o, r, o / r)
            if max_ratio is not None:
                line += " (target <= %.2fx)" % max_ratio
            if files > 1:
                line += ", %.0f files/s (reference %.0f)" % (files / o, files / r)
                if min_rate is not None:
                    line += " (target >= %d files/s)" % min_rate
            results.append(line)
            print(line, flush=True)
        print("peak RSS: sender %d KiB, receiver %d KiB, server %d KiB"
              % (peak_rss_kib(rig.a.pid()), peak_rss_kib(rig.b.pid()), peak_rss_kib(rig.server.pid())))
        # RSS against file size: a file of a sixteenth with fresh agents.
        rig.stop()
        rig = Rig(work, args.relay)
        part = os.path.join(work, "src", "part.bin")
        subprocess.run("head -c %d '%s' > '%s'" % ((args.mib << 20) // 16, big, part), shell=True, check=True)
        shutil.rmtree(os.path.join(rig.b.root, "recv"), ignore_errors=True)
        rig.send([part])
        print("peak RSS with a file of %d MiB: sender %d KiB, receiver %d KiB, server %d KiB"
              " (target: flat in file size, as with the full size above)"
              % (args.mib // 16, peak_rss_kib(rig.a.pid()), peak_rss_kib(rig.b.pid()),
                 peak_rss_kib(rig.server.pid())))
        rig.stop()
    finally:
        shutil.rmtree(work, ignore_errors=True)


def faults(args):
    """kill -9 of either agent at a random point, restart, send again, until
    the file is complete; the final MD5 must equal the source's, a resumed
    start must not lie beyond what the receiver had kept, and a Send the
    sender reports received must have been received: the receiver ended the
    file (or found it whole) during that Send."""
    work = tempfile.mkdtemp(prefix="zelk-faults-")
    rng = random.Random(args.seed)
    failures = 0
    try:
        rig = Rig(work, args.relay)
        src = os.path.join(work, "src", "f.bin")
        os.makedirs(os.path.dirname(src))
        victims = {"A": rig.a, "B": rig.b, "server": rig.server}
        for run in range(1, args.runs + 1):
            # No Send of the run before may still read the source.
            if not rig.wait_send_idle(60):
                raise SystemExit("run %d: the sender's last Send never ended" % run)
            subprocess.run("head -c %d /dev/urandom > '%s'" % (args.mib << 20, src), shell=True, check=True)
            want = md5_of(src)
            shutil.rmtree(os.path.join(rig.b.root, "recv"), ignore_errors=True)
            if args.victim:
                victim = victims[args.victim]
            else:
                victim = rng.choice([rig.a, rig.b, rig.server] if args.relay else [rig.a, rig.b])
            delay = rng.uniform(args.min_kill if args.min_kill is not None else (1.5 if args.relay else 1.0),
                                args.max_kill if args.max_kill is not None else (4.0 if args.relay else 2.6))
            t = time.time()
            rig.tag += 1
            rig.a.send({"cmd": "send", "ids": ["B"], "paths": [src], "tag": rig.tag})
            ended = False  # the receiver reported how its reception ended
            if args.kill_on:
                # At a point of the exchange instead of a time: the first
                # line of that event from either agent.
                hit = False
                while not hit and time.time() - t < WAIT:
                    for agent in (rig.b, rig.a):
                        for o in agent.lines(0.02):
                            ended = ended or (agent is rig.b and o.get("event") == "result")
                            if o.get("event") == args.kill_on:
                                hit = True
                                break
                        if hit:
                            break
                delay = time.time() - t
            else:
                while time.time() - t < delay:
                    for o in rig.b.lines(0.05):
                        ended = ended or o.get("event") == "result"
            partial = os.path.join(rig.target(), "f.bin.zelktmp")
            victim.kill()
            if victim is not rig.b and not ended:
                # The receiver writes what reached it until it sees the loss.
                rig.b.wait("result", 30)
            kept = os.path.getsize(partial) if os.path.exists(partial) else 0
            victim.start()
            if victim is rig.server:
                # Both agents sign in again (reconnect every 500 ms).
                rig.a.wait("signed in", 30)
                rig.b.wait("signed in", 30)
            rig.wait_presence()
            # The sender may still be winding down its failed Send.
            rig.wait_send_idle(60)
            # What the receiver reports from here on belongs to the Sends below.
            for _ in rig.b.lines(0.05):
                pass
            summaries = []
            seen = []
            backed = False
            summary = None
            for attempt in range(3):
                seconds, summary = rig.send([src])
                mine = list(rig.b.lines(0.2))
                seen += mine
                if summary and summary.get("event") == "send refused":
                    summaries.append("refused: %s" % summary.get("detail"))
                    rig.wait_send_idle(60)
                    continue
                summaries.append(summary.get("text") if summary else "no summary")
                if summary and not summary.get("failures"):
                    # Received means the receiver ended the file in this Send
                    # with a matching digest, or found it there whole.
                    backed = any((o.get("event") == "file end" and o.get("ok"))
                                 or (o.get("event") == "file start" and o.get("skipped")) for o in mine)
                    break
            reported = bool(summary and summary.get("event") == "send summary" and not summary.get("failures"))
            target = os.path.join(rig.target(), "f.bin")
            got = md5_of(target) if os.path.exists(target) else "missing"
            starts = [o for o in seen if o.get("event") == "file start"]
            offset = starts[-1].get("offset", 0) if starts else None
            # Bytes the receiver kept must not travel again: a start from 0
            # with data kept fails as much as a start beyond it.
            restarted = kept > 0 and offset == 0
            unbacked = reported and not backed
            ok = got == want and (offset is None or offset <= kept) and not restarted and not unbacked
            if not ok:
                failures += 1
            name = "server" if victim is rig.server else victim.ident
            print("run %2d: killed %s after %.2fs, partial %d, resumed at %s, md5 %s%s%s"
                  % (run, name, delay, kept, offset, "ok" if got == want else "WRONG",
                     ", RESTARTED FROM 0" if restarted else "",
                     ", REPORTED RECEIVED WITHOUT THE RECEIVER ENDING THE FILE" if unbacked else ""), flush=True)
            if not ok:
                # What the sender said of each try and how the receiver ended.
                print("        sends: %s; receiver: %s"
                      % (summaries, [o.get("text") for o in seen if o.get("event") == "result"]), flush=True)
        rig.stop()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("%d of %d runs failed" % (failures, args.runs))
    return 1 if failures else 0


def main():
    p = argparse.ArgumentParser()
    sub = p.add_subparsers(dest="what", required=True)
    b = sub.add_parser("bench")
    b.add_argument("--mib", type=int, default=1024)
    b.add_argument("--small", type=int, default=1000)
    b.add_argument("--tiny", type=int, default=10000)
    b.add_argument("--medium", type=int, default=1000, help="files of 512 KiB, above one piece")
    b.add_argument("--runs", type=int, default=3)
    b.add_argument("--relay", action="store_true", help="through the message server")
    f = sub.add_parser("faults")
    f.add_argument("--relay", action="store_true", help="through the message server; the server may be killed")
    f.add_argument("--runs", type=int, default=50)
    f.add_argument("--mib", type=int, default=512)
    # Seconds after the Send starts: the window in which 512 MiB are under
    # way on a desktop machine (the direct data flows from about 1 s, after
    # the sender's MD5, and is through before 3 s; the relay takes longer).
    f.add_argument("--min-kill", type=float, help="default 1.0, relayed 1.5")
    f.add_argument("--max-kill", type=float, help="default 2.6, relayed 4.0")
    f.add_argument("--seed", type=int, default=int(time.time()))
    f.add_argument("--victim", choices=["A", "B", "server"], help="always this one (default: chosen at random)")
    f.add_argument("--kill-on", metavar="EVENT",
                   help="kill at the first line of this event of either agent (e.g. 'file start', 'file end',"
                        " 'history', 'send summary') instead of after a random time")
    args = p.parse_args()
    for tool in (AGENT, SERVER):
        if not os.access(tool, os.X_OK):
            raise SystemExit("build first: %s is missing" % tool)
    if args.what == "bench":
        bench(args)
        return 0
    return faults(args)


if __name__ == "__main__":
    sys.exit(main())
