"""A seeding engine under abuse on loopback, and engines that must still
reach it: peers that ask for the file and never read, a thousand idle
connections against a desktop's 1,024 open files, and an engine that learnt
nothing about its NAT. Each engine is a qj_peer_engine process (see
peer_lab); the abusers are plain sockets of this process. Every wait is
bounded; nothing asserts on wall time.

    peer_abuse_test.py --engine PATH [unittest arguments]
"""
import argparse
import os
import resource
import select
import socket
import struct
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import peer_lab  # noqa: E402
from peer_lab import wait_until, wire  # noqa: E402

ENGINE = None
SIZE = 64 << 20
A_ID, B_ID = "SEEDERPEERAAAA01", "FETCHERPEERBB001"
# How long a peer must have taken nothing before the seeder, every slot
# taken, gives its slot to a newcomer (its default; one whose slot nobody
# asks for keeps it for 30 s).
PREEMPT_MS = 5000
# The seconds a peer's closed pipe keeps its resource from opening another,
# shortened where a test waits for a peer's next try (10 s by default).
REOPEN_S = 1
# Bit 0 of the capability word says "behind a NAT".
NATTED = 1
# The task's error when no source is left (TASK_FAILURE_NO_DATA_PIPE).
NO_SOURCE = 111136
# The seeder under a desktop's limit of open files.
PRLIMIT = ["prlimit", "--nofile=1024:1024", "--"]


def read_exact(s, n):
    out = b""
    while len(out) < n:
        chunk = s.recv(n - len(out))
        if not chunk:
            return None
        out += chunk
    return out


def greedy_peer(port, gcid_hex, size, index, ask=True):
    """A peer that shakes hands, declares interest and asks for the whole
    file (with `ask`; else later through ask_whole_file), then reads nothing
    more: its receive buffer is the smallest the system allows. The socket
    when the seeder accepted it, else None."""
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1024)
    s.settimeout(30)
    try:
        s.connect(("127.0.0.1", port))
        peer_id = ("GREEDYPEER%06d" % index).encode()
        body = wire.enc_fields(wire.HANDSHAKE, 68, {"gcid": bytes.fromhex(gcid_hex), "fileSize": size,
                                                    "peerId": peer_id, "internalAddr": b"127.0.0.1"})
        s.sendall(wire.header(68, body, 100) + body)
        head = read_exact(s, 9)
        if head is None:
            s.close()
            return None
        _, length, cmd = struct.unpack("<IIB", head)
        rest = read_exact(s, length - 1)
        if cmd != 101 or not rest or rest[0] != 0:
            s.close()
            return None
        if ask:
            ask_whole_file(s, size)
        return s
    except OSError:
        s.close()
        return None


def ask_whole_file(s, size):
    interested = wire.enc_fields(wire.INTERESTED, 68, {})
    request = wire.enc_fields(wire.REQUEST, 68, {"filePos": 0, "fileLength": size})
    s.sendall(wire.header(68, interested, 102) + interested + wire.header(68, request, 106) + request)


def closed_by_peer(sockets, settle=3, timeout=peer_lab.WAIT):
    """Drains what the seeder sent on each socket and returns those it closed:
    once all are closed, or when `settle` seconds passed without one more
    closing (bounded by `timeout`). poll(), not select(): the descriptors
    run past 1,024."""
    open_ = {s.fileno(): s for s in sockets}
    poller = select.poll()
    for fd, s in open_.items():
        s.setblocking(False)
        poller.register(fd, select.POLLIN)
    closed = []
    quiet = 0.0
    for _ in range(int(timeout * 10)):
        if not open_ or quiet >= settle:
            break
        events = poller.poll(100)
        quiet += 0.1
        for fd, _ in events:
            s = open_.get(fd)
            if s is None:
                continue
            try:
                while True:
                    if not s.recv(1 << 20):
                        raise ConnectionResetError
            except BlockingIOError:
                continue
            except OSError:
                poller.unregister(fd)
                del open_[fd]
                closed.append(s)
                quiet = 0.0
    return closed


def acceptor_summary(seeder):
    """What the seeder's log (log=1) says its acceptor did: how many silent
    connections it pushed out and refused, failed accepts, and its last
    warnings and errors."""
    try:
        with open(os.path.join(seeder.folder, "engine.log"), errors="replace") as f:
            lines = f.read().splitlines()
    except OSError:
        return ""
    count = lambda text: sum(1 for line in lines if text in line)  # noqa: E731
    worst = [line for line in lines if "[WARN]" in line or "[ERROR]" in line][-15:]
    return "\nacceptor: %d pushed out, %d refused, %d failed accepts; last warnings:\n%s" % (
        count("the oldest closed"), count("incoming connection refused"), count("Accept a error socket"),
        "\n".join(worst))


def log_count(seeder, text):
    """How many lines of the seeder's log (log=1) hold `text`."""
    try:
        with open(os.path.join(seeder.folder, "engine.log"), errors="replace") as f:
            return sum(1 for line in f if text in line)
    except OSError:
        return 0


def settle_writes(paths):
    """Has what was written to these files reach the disk."""
    for path in paths:
        fd = os.open(path, os.O_RDONLY)
        try:
            os.fsync(fd)
        finally:
            os.close(fd)


def raise_file_limit(need):
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft < need:
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, max(need, soft)), hard))
    return resource.getrlimit(resource.RLIMIT_NOFILE)[0] >= need


class PeerAbuseTest(unittest.TestCase):
    def setUp(self):
        self.lab = peer_lab.Lab(ENGINE, SIZE)
        self.addCleanup(self.lab.close)
        self.sockets = []
        self.addCleanup(self.close_sockets)

    def close_sockets(self):
        for s in self.sockets:
            s.close()
        self.sockets = []

    def seeding_a(self, run=None, settings=None, name="a", **args):
        port = peer_lab.free_port()
        a = self.lab.engine(name, A_ID, port, run=run, settings=settings, seed=self.lab.source,
                            cid=self.lab.cid, gcid=self.lab.gcid, size=SIZE, **args)
        self.assertTrue(a.ready(), a.text())
        return a, port

    def fetch_from(self, port, cap=None, settings=None, name="b"):
        folder = self.lab.fetch_folder(name)
        args = {"from": "127.0.0.1:%d:%s" % (port, A_ID), "log": 1}
        if cap is not None:
            args["cap"] = cap
        b = self.lab.engine(name, B_ID, peer_lab.free_port(), settings=settings, fetch=folder, cid=self.lab.cid,
                            gcid=self.lab.gcid, bcid=self.lab.bcid, size=SIZE, upload=0, **args)
        b.result = os.path.join(folder, "file.bin")
        return b

    def assertFetched(self, b, seeder=None):
        task = b.task()
        # A fetch that failed is told by both sides: the seeder's output
        # says whether it still listened and what it refused.
        told = b.text() if seeder is None else "%s\nseeder (%s):\n%s%s" % (
            b.text(), "running" if seeder.proc.poll() is None else "exited %s" % seeder.proc.poll(),
            seeder.text()[-3000:], acceptor_summary(seeder))
        self.assertEqual(task.get("status"), "2", told)
        self.assertEqual(int(task.get("peer", 0)), SIZE, b.text())
        self.assertEqual(peer_lab.sha1_file(b.result), self.lab.sha1)

    def test_peers_that_never_read_give_their_slots_back(self):
        # B alone, from a seeder of its own: the time to match. Each timed
        # fetch starts with the files written before it on disk, so that
        # neither waits behind the write-back of the other's.
        settle_writes([self.lab.source])
        alone_seeder, alone_port = self.seeding_a(name="alone_a")
        alone = self.fetch_from(alone_port, name="alone_b")
        self.assertFetched(alone, alone_seeder)
        alone_ms = int(alone.task()["ms"])
        alone_seeder.finish()
        settle_writes([alone.result])
        # The seeder under abuse keeps its own time-outs. The greedy peers
        # shake hands first and then all ask at once, as peers of a swarm
        # do: more reads than the file keeps pending at a time, so that some
        # pipes have one refused after sending some data.
        a, port = self.seeding_a(log=1)
        for i in range(30):
            s = greedy_peer(port, self.lab.gcid, SIZE, i, ask=False)
            self.assertIsNotNone(s, "greedy peer %d was not accepted\n%s" % (i, a.text()))
            self.sockets.append(s)
        for s in self.sockets:
            ask_whole_file(s, SIZE)
        # They hold every upload slot, and a holder that has just come is not
        # pushed out: one more is refused as busy.
        self.assertEqual(peer_lab.handshake("127.0.0.1", port, self.lab.gcid, SIZE, peer_id=b"PROBEPEER0000031"),
                         106, a.text())
        # B comes once they have taken nothing for longer than the seeder
        # waits before giving a slot up, long before its time-out. Refused
        # as busy, it would ask again a second after, not ten.
        time.sleep(PREEMPT_MS / 1000 + 1)
        b = self.fetch_from(port, settings={"P2P": {"peer_reopen_after_close_seconds": REOPEN_S}})
        self.assertFetched(b, a)
        with_ms = int(b.task()["ms"])
        # The 30 held no slot against it: it got in on its first or second
        # request, in the slot of a peer that took nothing.
        tries = b.lines("CONN ")
        self.assertTrue(1 <= len(tries) <= 2, "%d requests\n%s" % (len(tries), b.text()))
        self.assertEqual(log_count(a, "its slot goes to a new peer"), 1, a.text())
        print("good peer: alone_ms=%d with_30_never_reading_ms=%d ratio=%.2f (goal <= 2)"
              % (alone_ms, with_ms, with_ms / max(alone_ms, 1)), flush=True)
        # The other 29, whose slots nobody asked for, keep them until the
        # stall time-out. Their sockets are read only then: a peer that reads
        # is no longer one that never reads.
        self.assertTrue(wait_until(lambda: log_count(a, "ms: slot freed") >= 29), a.text())
        # Each greedy peer's pipe was closed by the seeder, not by the test.
        self.assertEqual(len(closed_by_peer(self.sockets)), 30, a.text())
        # Each line of a slot given up names its own pipe.
        self.assertEqual(log_count(a, "PipeId=[0]"), 0, a.text())
        self.assertGreaterEqual(int(a.finish().get("bytes", 0)), SIZE, a.text())

    def idle_flood(self, port, count=1000):
        """`count` connections to the seeder that never send a byte."""
        self.assertTrue(raise_file_limit(count + 200), "this process may not open %d files" % (count + 200))
        for _ in range(count):
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            s.settimeout(30)
            try:
                s.connect(("127.0.0.1", port))
            except OSError:
                s.close()
                continue
            self.sockets.append(s)

    def closed_count(self):
        return len(closed_by_peer(self.sockets))

    def test_a_thousand_idle_connections_leave_a_good_peer_served(self):
        # A desktop's limit of open files, and silent connections that are
        # never timed out while the test runs: only pushing the oldest out
        # lets the good peer in.
        a, port = self.seeding_a(run=PRLIMIT, settings={"P2P": {"uint32_handshake_wait_seconds": 3600}}, log=1)
        self.idle_flood(port)
        b = self.fetch_from(port)
        self.assertFetched(b, a)
        self.assertIsNone(a.proc.poll(), a.text())
        # At most the cap of them is left waiting (128, and B's pipe). A
        # failure says how many of the thousand connected.
        self.assertGreaterEqual(self.closed_count(), 1000 - 128,
                                "%d connected\n%s" % (len(self.sockets), a.text()))
        self.assertGreaterEqual(int(a.finish().get("bytes", 0)), SIZE, a.text())

    def test_idle_connections_stop_short_of_the_file_limit(self):
        # No cap on waiting connections: the file reserve alone holds. The
        # seeder refuses what would eat into its reserve and never runs out
        # of descriptors (no failed accept).
        a, port = self.seeding_a(run=PRLIMIT, settings={"P2P": {"uint32_handshake_wait_seconds": 3600,
                                                               "uint32_max_waiting_connections": 5000}},
                                 log=1)
        self.idle_flood(port)
        closed = self.closed_count()
        # 1,024 files less the reserve of 128 and the engine's own.
        self.assertGreaterEqual(closed, 1000 - (1024 - 128), a.text())
        log = open(os.path.join(a.folder, "engine.log"), errors="replace").read()
        self.assertIn("incoming connection refused", log)
        self.assertNotIn("Accept a error socket", log)
        self.assertIsNone(a.proc.poll(), a.text())
        self.close_sockets()
        # With the flood gone the seeder serves again.
        b = self.fetch_from(port)
        self.assertFetched(b)
        self.assertGreaterEqual(int(a.finish().get("bytes", 0)), SIZE, a.text())

    def test_an_engine_that_knows_no_nat_is_reached_over_tcp(self):
        # No NAT server answers this engine: it learns nothing of its NAT.
        a, port = self.seeding_a()
        words = a.lines("CAP ")
        self.assertTrue(words, a.text())
        cap = int(peer_lab.fields(words[0])["word"])
        self.assertEqual(cap & NATTED, 0, "an engine that knows no NAT claims one: %d" % cap)
        # B gets A's own word, as the peer hub hands it on.
        b = self.fetch_from(port, cap=cap)
        self.assertFetched(b)
        conns = [peer_lab.fields(l) for l in b.lines("CONN ")]
        self.assertTrue(conns, b.text())
        self.assertEqual((conns[0].get("transport"), conns[0].get("method")), ("1", "1"), b.text())
        a.finish()

    def test_a_task_whose_only_peer_is_never_reached_ends_with_its_error(self):
        # The only source: a peer whose port nobody listens on; no origin,
        # and the peer hub names nobody else.
        dead = peer_lab.free_port()
        b = self.fetch_from(dead, settings={"P2P": {"peer_reopen_after_close_seconds": REOPEN_S}})
        task = b.task()
        self.assertEqual(task.get("status"), "3", b.text())
        self.assertEqual(task.get("error"), str(NO_SOURCE), b.text())
        log = open(os.path.join(b.folder, "engine.log"), errors="replace").read()
        self.assertIn("peer never reached", log)
        self.assertIn("no source left", log)


def main():
    global ENGINE
    parser = argparse.ArgumentParser()
    parser.add_argument("--engine", required=True)
    args, rest = parser.parse_known_args()
    ENGINE = args.engine
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
