"""Engines on loopback find each other through the fake hubs and download
from each other. Each engine is a qj_peer_engine process with its own
folder, peer id and TCP listen port chosen here; the hubs are the python3
fakes, the origin is nginx, the content ids come from the python3 oracle
and sha1sum checks every result.

    peer_acceptance_test.py --engine PATH [unittest arguments]
"""
import argparse
import os
import signal
import socket
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import peer_lab  # noqa: E402
from peer_lab import wait_until  # noqa: E402

ENGINE = None
SEEDER_ENGINE = None
SIZE = 24 << 20
A_ID, B_ID, C_ID, D_ID = "SEEDERPEERAAAA01", "FETCHERPEERBB001", "FETCHERPEERCC001", "FETCHERPEERDD001"
# The fake seeder answers its handshakes with this peer id.
FAKE_SEEDER_ID = "SEEDERPEER000001"


def nginx_serves(lab):
    if lab.nginx.poll() is not None:
        return False
    for port in (lab.fast_port, lab.slow_port):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=2).close()
        except OSError:
            return False
    return True


class PeerAcceptanceTest(unittest.TestCase):
    def setUp(self):
        self.lab = peer_lab.Lab(ENGINE, SIZE)
        self.addCleanup(self.lab.close)
        self.origin = self.lab.start_nginx()
        self.assertTrue(wait_until(lambda: nginx_serves(self.lab)), "nginx did not start")

    def seeding_a(self, **args):
        """A seeds the source from its local-resource record (no download)."""
        port = peer_lab.free_port()
        a = self.lab.engine("a", A_ID, port, seed=self.lab.source, cid=self.lab.cid, gcid=self.lab.gcid,
                            size=SIZE, **args)
        self.assertTrue(a.ready(), a.text())
        return a, port

    def cid_fetch(self, name, peer_id, wait=peer_lab.WAIT, **args):
        folder = self.lab.fetch_folder(name)
        e = self.lab.engine(name, peer_id, peer_lab.free_port(), fetch=folder, cid=self.lab.cid,
                            gcid=self.lab.gcid, bcid=self.lab.bcid, size=SIZE, wait=wait, **args)
        e.result = os.path.join(folder, "file.bin")
        return e

    def assertSameFile(self, path):
        self.assertEqual(peer_lab.sha1_file(path), self.lab.sha1, path)

    def test_seeds_after_its_download_and_two_engines_fetch_from_peers(self):
        # A: a P2SP download from nginx, content ids from the index hub.
        port_a = peer_lab.free_port()
        a = self.lab.engine("a", A_ID, port_a, fetch=self.lab.fetch_folder("a"), url=self.origin, seed_after=1)
        task_a = a.task()
        self.assertEqual(task_a.get("status"), "2", a.text())
        self.assertEqual(task_a.get("gcid", "").lower(), self.lab.gcid)
        self.assertSameFile(os.path.join(self.lab.dir, "a_out", "file.bin"))
        self.assertTrue(a.ready(), a.text())
        # Its InsertRC reached the peer hub, which from then on lists A.
        self.assertTrue(wait_until(self.lab.inserted), "no InsertRC for the file reached the peer hub")
        self.assertIn(A_ID.encode(), self.lab.inserted()[0])
        self.lab.list_peers([(A_ID, "127.0.0.1", port_a)])

        # B: a CID task with the content ids alone takes every byte from A.
        b = self.cid_fetch("b", B_ID, seed_after=1)
        task_b = b.task()
        self.assertEqual(task_b.get("status"), "2", b.text())
        self.assertEqual(int(task_b["peer"]), SIZE, b.text())
        self.assertEqual(int(task_b["origin"]) + int(task_b["server"]), 0, b.text())
        self.assertGreaterEqual(int(task_b["peers"]), 1, b.text())
        self.assertEqual(task_b.get("gcid", "").lower(), self.lab.gcid)
        self.assertSameFile(b.result)
        self.assertTrue(self.lab.peer_hub.framing_b(59), "B asked the peer hub")
        self.assertTrue(b.ready(), b.text())

        # C: a P2SP task whose origin trickles takes most bytes from A and B.
        self.lab.list_peers([(A_ID, "127.0.0.1", port_a), (B_ID, "127.0.0.1", b.port)])
        folder_c = self.lab.fetch_folder("c")
        c = self.lab.engine("c", C_ID, peer_lab.free_port(), fetch=folder_c, url=self.lab.url(self.lab.slow_port))
        task_c = c.task()
        self.assertEqual(task_c.get("status"), "2", c.text())
        self.assertGreater(int(task_c["peer"]), SIZE // 2, c.text())
        self.assertEqual(task_c.get("gcid", "").lower(), self.lab.gcid)
        self.assertSameFile(os.path.join(folder_c, "file.bin"))

        served_a = int(a.finish().get("bytes", -1))
        served_b = int(b.finish().get("bytes", -1))
        self.assertGreaterEqual(served_a, SIZE, a.text())
        self.assertGreater(served_b, 0, "C took bytes from B too\n" + b.text())
        self.assertGreaterEqual(served_a + served_b, int(task_b["peer"]) + int(task_c["peer"]),
                                a.text() + b.text())

    def test_a_corrupted_block_fails_its_check_and_comes_again_from_a(self):
        a, port_a = self.seeding_a()
        seeder_port, seeder_log = self.lab.start_seeder("spoiler", ["--corrupt-block", "3"])
        self.assertNotEqual(seeder_port, 0)
        self.lab.list_peers([(FAKE_SEEDER_ID, "127.0.0.1", seeder_port), (A_ID, "127.0.0.1", port_a)])
        d = self.cid_fetch("d", D_ID)
        task_d = d.task()
        self.assertEqual(task_d.get("status"), "2", d.text())
        self.assertSameFile(d.result)
        # Every byte came from peers, the spoiled block twice.
        self.assertEqual(int(task_d["origin"]) + int(task_d["server"]), 0, d.text())
        self.assertGreater(int(task_d["peer"]), SIZE, d.text())
        with open(seeder_log) as f:
            seen = f.read()
        self.assertIn("corrupted block", seen)
        self.assertGreater(int(a.finish().get("bytes", 0)), 0, a.text())

    def test_a_without_the_file_answers_102_and_is_reported_invalid(self):
        # A holds a record of a file that is gone.
        copy = os.path.join(self.lab.dir, "held.bin")
        with open(self.lab.source, "rb") as src, open(copy, "wb") as dst:
            dst.write(src.read())
        port_a = peer_lab.free_port()
        a = self.lab.engine("a", A_ID, port_a, seed=copy, cid=self.lab.cid, gcid=self.lab.gcid, size=SIZE)
        self.assertTrue(a.ready(), a.text())
        os.unlink(copy)
        self.assertEqual(peer_lab.handshake("127.0.0.1", port_a, self.lab.gcid, SIZE), 102)
        self.lab.list_peers([(A_ID, "127.0.0.1", port_a)])
        b = self.cid_fetch("b", B_ID, wait=30)
        self.assertTrue(wait_until(lambda: [p for p in self.lab.peer_hub.datagrams(21) if A_ID.encode() in p]),
                        "no invalid-peer report naming A reached the peer hub\n" + b.text())
        b.stop()

    def test_a_spent_budget_ends_the_pipe_and_answers_106(self):
        a, port_a = self.seeding_a(budget=1 << 20)
        self.lab.list_peers([(A_ID, "127.0.0.1", port_a)])
        b = self.cid_fetch("b", B_ID)
        self.assertTrue(wait_until(lambda: b.peer_bytes_so_far() >= 1 << 20), b.text())
        self.assertEqual(wait_until(lambda: peer_lab.handshake("127.0.0.1", port_a, self.lab.gcid, SIZE) == 106,
                                    timeout=60, step=1), True)
        b.stop()
        served = int(a.finish().get("bytes", -1))
        self.assertGreaterEqual(served, 1 << 20, a.text())
        self.assertLess(served, SIZE, a.text())

    def test_a_killed_mid_transfer_leaves_b_to_finish_from_its_origin(self):
        # A serves at 2 MiB/s so that it is killed with most bytes still to come.
        a, port_a = self.seeding_a(upload_speed=2 << 20)
        self.lab.list_peers([(A_ID, "127.0.0.1", port_a)])
        folder = self.lab.fetch_folder("b")
        b = self.lab.engine("b", B_ID, peer_lab.free_port(), fetch=folder, url=self.lab.url(self.lab.slow_port))
        self.assertTrue(wait_until(lambda: b.peer_bytes_so_far() >= 2 << 20 or b.lines("TASK ")), b.text())
        a.stop(signal.SIGKILL)
        task_b = b.task()
        self.assertEqual(task_b.get("status"), "2", b.text())
        self.assertGreater(int(task_b["peer"]), 0, b.text())
        self.assertLess(int(task_b["peer"]), SIZE, b.text())
        self.assertSameFile(os.path.join(folder, "file.bin"))


class FrameworkSeedTest(unittest.TestCase):
    """A is an engine of the framework library (corvekit_peer_engine), B one
    of the add-on's flavour (the --engine program)."""

    SIZE = 4 << 20

    def setUp(self):
        if not SEEDER_ENGINE:
            self.skipTest("no --seeder-engine given")
        self.lab = peer_lab.Lab(ENGINE, self.SIZE)
        self.addCleanup(self.lab.close)
        self.origin = self.lab.start_nginx()
        self.assertTrue(wait_until(lambda: nginx_serves(self.lab)), "nginx did not start")

    def test_a_framework_engine_seeds_what_it_fetched_and_b_takes_every_byte(self):
        size = self.SIZE
        # A: a P2SP download from nginx, content ids from the index hub; then
        # it seeds the finished file.
        port_a = peer_lab.free_port()
        folder_a = self.lab.fetch_folder("a")
        a = self.lab.engine("a", A_ID, port_a, program=SEEDER_ENGINE, fetch=folder_a, url=self.origin,
                            seed_after=1)
        task_a = a.task()
        self.assertEqual(task_a.get("status"), "2", a.text())
        self.assertEqual(task_a.get("gcid", "").lower(), self.lab.gcid, a.text())
        self.assertEqual(peer_lab.sha1_file(os.path.join(folder_a, "file.bin")), self.lab.sha1)
        self.assertTrue(a.ready(), a.text())
        self.assertTrue(wait_until(self.lab.inserted), "no InsertRC for the file reached the peer hub")
        self.assertIn(A_ID.encode(), self.lab.inserted()[0])
        self.lab.list_peers([(A_ID, "127.0.0.1", port_a)])

        # B: a CID task with the content ids alone learns A from the peer hub
        # and takes every byte from it, each block once and checked.
        folder_b = self.lab.fetch_folder("b")
        b = self.lab.engine("b", B_ID, peer_lab.free_port(), fetch=folder_b, cid=self.lab.cid, gcid=self.lab.gcid,
                            bcid=self.lab.bcid, size=size)
        task_b = b.task()
        self.assertEqual(task_b.get("status"), "2", b.text())
        self.assertTrue(self.lab.peer_hub.framing_b(59), "B asked the peer hub")
        self.assertEqual(int(task_b["peer"]), size, b.text())
        self.assertEqual(int(task_b["origin"]) + int(task_b["server"]), 0, b.text())
        self.assertEqual(int(task_b["checked"]), size, b.text())
        self.assertEqual(task_b.get("gcid", "").lower(), self.lab.gcid, b.text())
        self.assertEqual(peer_lab.sha1_file(os.path.join(folder_b, "file.bin")), self.lab.sha1)

        # A's upload figures and its last "PureUpload" report count them.
        served = int(a.finish().get("bytes", -1))
        self.assertGreaterEqual(served, size, a.text())
        pure = a.pure_upload()
        self.assertEqual(pure.get("pure_bytes"), served, a.text())
        self.assertGreaterEqual(pure.get("pure_pipes", 0), 1, a.text())
        self.assertGreaterEqual(pure.get("pure_had", 0), 1, a.text())
        self.assertLessEqual(pure.get("pure_had", 0), pure.get("pure_pipes", 0), a.text())

    def test_a_framework_engine_takes_every_byte_from_an_engine_seeder(self):
        # A, an engine of the add-on's flavour, seeds the file from its
        # local-resource record; B, a framework engine, receives one command
        # per read over the connection and takes every byte from A.
        size = self.SIZE
        port_a = peer_lab.free_port()
        a = self.lab.engine("a", A_ID, port_a, seed=self.lab.source, cid=self.lab.cid, gcid=self.lab.gcid,
                            size=size)
        self.assertTrue(a.ready(), a.text())
        self.lab.list_peers([(A_ID, "127.0.0.1", port_a)])
        folder_b = self.lab.fetch_folder("b")
        b = self.lab.engine("b", B_ID, peer_lab.free_port(), program=SEEDER_ENGINE, fetch=folder_b,
                            cid=self.lab.cid, gcid=self.lab.gcid, bcid=self.lab.bcid, size=size)
        task_b = b.task()
        self.assertEqual(task_b.get("status"), "2", b.text())
        self.assertEqual(int(task_b["peer"]), size, b.text())
        self.assertEqual(int(task_b["origin"]) + int(task_b["server"]), 0, b.text())
        self.assertEqual(peer_lab.sha1_file(os.path.join(folder_b, "file.bin")), self.lab.sha1)
        self.assertGreaterEqual(int(a.finish().get("bytes", -1)), size, a.text())


def main():
    global ENGINE, SEEDER_ENGINE
    parser = argparse.ArgumentParser()
    parser.add_argument("--engine", required=True)
    parser.add_argument("--seeder-engine", help="the engine program of the framework flavour (FrameworkSeedTest)")
    args, rest = parser.parse_known_args()
    ENGINE, SEEDER_ENGINE = args.engine, args.seeder_engine
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
