#!/usr/bin/env python3
"""Engine processes behind emulated NATs find each other through the fake
hubs and download from each other, verified by their content ids. The
namespaces are those of the NAT-traversal rig (nat_netns_test.NatLab): a
wan namespace with the NAT-check pair, the NAT server and super node (and
here a second such set for the engines, and nginx and the two python3 fake
hubs on 203.0.113.1); routers natA
and natB (masquerade, random or full cone) in front of peerA and peerB; a
public peer namespace on 192.0.2.2. Each engine (qj_peer_engine) runs in the
namespace of its row with its own folder, peer id and TCP listen port.

    peer_nat_matrix_test.py --engine PATH [--size BYTES] [--rows a,b,...]

A row prints "ok", "FAILED" or "skipped: <why>"; exit 1 when a row failed,
77 (skipped) without root, namespaces, nftables or nginx."""
import argparse
import os
import re
import shutil
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "ptl", "transport", "discovery", "netns"))
import nat_netns_test  # noqa: E402
import netns_lab  # noqa: E402
import peer_lab  # noqa: E402
import peer_nat_lab  # noqa: E402
from peer_lab import wait_until  # noqa: E402

WAN = "203.0.113.1"
PUBLIC = "192.0.2.2"
NAT_A_WAN = "203.0.113.18"
# The engines' NAT-check pair, NAT server and super node: a second set of
# the rig's servers, all on one port (the transport asks its NAT server on
# the port of its NAT check, and looks up peers' super nodes on the port it
# had at start, 8000 by default).
SERVER_PORT = 8000
CHECK_1, CHECK_2, NAT_SERVER, NAT_SUPER_NODE = "203.0.113.6", "203.0.113.7", "203.0.113.4", "203.0.113.5"
ENGINE_SERVERS = {"server": {"nat_check_host": CHECK_1, "nat_check_ports": str(SERVER_PORT),
                             "nat_host": NAT_SERVER}}
# The NAT types the NAT check gives (as nat_netns_test reads them).
NAT_PUBLIC, NAT_MASQUERADE = 0xFFFFFFFD, 0x00030100
# The peer capability words the peer hub reports: a public peer is reached
# over TCP as it is; a natted one is natted (bit 0) and TCP only (bit 11).
PUBLIC_TCP = 1 << 11
NATTED_TCP = (1 << 0) | (1 << 11)
A_ID, B_ID, C_ID = "SEEDERPEERAAAA01", "FETCHERPEERBB001", "FETCHERPEERCC001"
# A task's error when no source is left (TASK_FAILURE_NO_DATA_PIPE).
NO_SOURCE = 111136

# The UDT rows run in the UDT matrix (peer_nat_udt_matrix_test.py), whose
# lab fixes the engines' UDT ports that the NAT rules name.
UDT_ELSEWHERE = "run by peer_nat_udt_matrix_test.py"


class Matrix:
    def __init__(self, engine, size, nat):
        self.nat = nat
        self.engine = engine
        self.size = size
        for addr in (CHECK_1, CHECK_2, NAT_SERVER, NAT_SUPER_NODE):
            nat.ns("wan", "ip", "addr", "add", addr + "/32", "dev", "lo")
        nat.server("natcheck", "--addr1", CHECK_1, "--addr2", CHECK_2, "--port1", str(SERVER_PORT), "--port2",
                   str(SERVER_PORT + 1))
        nat.server("sn", "--nat4", NAT_SERVER, "--sn4", NAT_SUPER_NODE, "--port", str(SERVER_PORT))
        self.lab = peer_lab.Lab(engine, size, run=self.run_in("wan"), bind=WAN)
        # The engines wait on the rig's servers as peer_nat_lab's do.
        self.lab.engine_words["ptl_waits"] = peer_nat_lab.PTL_WAITS
        self.lab.start_nginx()
        ok = wait_until(lambda: self.listening("wan", WAN, self.lab.fast_port), timeout=30, step=0.5)
        if not ok:
            self.lab.close()
            raise RuntimeError("nginx did not start in the wan namespace")
        self.results = []
        self.seeder_engine = None  # --seeder-engine

    def run_in(self, key):
        return ["ip", "netns", "exec", self.nat.names[key]]

    def listening(self, key, host, port):
        r = netns_lab.sh("ip", "netns", "exec", self.nat.names[key], "python3", "-c",
                         "import socket; socket.create_connection((%r, %d), timeout=2).close()" % (host, port),
                         check=False)
        return r.returncode == 0

    def report(self, name, ok, detail=""):
        state = "ok" if ok is True else ("FAILED" if ok is False else "skipped: " + ok)
        print("%-58s %s %s" % (name, state, detail), flush=True)
        self.results.append((name, ok))

    def seeder(self, key, name, peer_id, fetch_first=False, program=None, **args):
        """An engine in namespace `key` that seeds the source: fetched from
        nginx first, or from its local-resource record; `program` another
        engine program than the lab's."""
        port = peer_lab.free_port()
        if fetch_first:
            e = self.lab.engine(name, peer_id, port, run=self.run_in(key), fetch=self.lab.fetch_folder(name),
                                url=self.lab.url(self.lab.fast_port), seed_after=1, settings=ENGINE_SERVERS, log=1,
                                program=program)
            task = e.task()
            if task.get("status") != "2" or task.get("gcid", "").lower() != self.lab.gcid:
                return None, port, "the seeder's download failed: " + e.text()[-400:]
        else:
            e = self.lab.engine(name, peer_id, port, run=self.run_in(key), seed=self.lab.source, cid=self.lab.cid,
                                gcid=self.lab.gcid, size=self.size, settings=ENGINE_SERVERS, log=1, program=program,
                                **args)
        if not e.ready():
            return None, port, "seeding did not open: " + e.text()[-400:]
        return e, port, ""

    def cid_fetcher(self, key, name, peer_id, wait=peer_lab.WAIT, settings=None, **args):
        folder = self.lab.fetch_folder(name)
        e = self.lab.engine(name, peer_id, peer_lab.free_port(), run=self.run_in(key), fetch=folder,
                            cid=self.lab.cid, gcid=self.lab.gcid, bcid=self.lab.bcid, size=self.size, wait=wait,
                            settings=settings or ENGINE_SERVERS, log=1, **args)
        e.result = os.path.join(folder, "file.bin")
        return e

    def direct_from_public(self, a, b):
        """What is wrong with B's fetch from a public A: B opened TCP direct,
        and the engines learnt B behind masquerade and A public."""
        problems = []
        if self.methods(b) != {("TcpConnection", 1)}:
            problems.append("connections %s" % sorted(self.methods(b)))
        wait_until(lambda: self.nat_types(b), timeout=60, step=0.5)
        if NAT_MASQUERADE not in self.nat_types(b) or NAT_PUBLIC not in self.nat_types(a):
            problems.append("NAT types B %s A %s" % (self.nat_types(b), self.nat_types(a)))
        return problems

    @staticmethod
    def methods(e):
        """(transport, connect strategy) of the connections the engine
        opened, as its log names them (strategy 1 direct, 2 broker, 3 punch
        hole)."""
        try:
            with open(os.path.join(e.folder, "engine.log"), errors="replace") as f:
                text = f.read()
        except OSError:
            return set()
        return {(m.group(1), int(m.group(2)))
                for m in re.finditer(r"PTL::(\w+Connection)::DoOpen:\d+\]\[\w+\] connectStrategy:(\d+)", text)}

    @staticmethod
    def nat_types(e):
        """The NAT types the engine's transport learned, as its log names them."""
        try:
            with open(os.path.join(e.folder, "engine.log"), errors="replace") as f:
                return [int(m.group(1)) for m in re.finditer(r"OnNatCheckGetNatType:\d+\]\[\w+\] natType:(\d+)",
                                                              f.read())]
        except OSError:
            return []

    def verified(self, e, task, peers_only=True):
        """The file equals the source, the GCID is the oracle's and, for a
        peers-only fetch, every byte came from peers."""
        problems = []
        if task.get("status") != "2":
            problems.append("status %s" % task.get("status"))
        if task.get("gcid", "").lower() != self.lab.gcid:
            problems.append("gcid %s" % task.get("gcid"))
        if peer_lab.sha1_file(e.result) != self.lab.sha1:
            problems.append("sha1 differs")
        if peers_only and int(task.get("peer", 0)) < self.size:
            problems.append("peer bytes %s" % task.get("peer"))
        return problems

    # --- rows ---

    def tcp_direct(self):
        """A public seeds what it fetched from nginx; B behind masquerade,
        a CID task, connects straight to it."""
        self.nat.nat("natA", "masquerade")
        a, port_a, why = self.seeder("pub", "direct_a", A_ID, fetch_first=True)
        if a is None:
            return self.report("TCP direct: A public, B behind masquerade", False, why)
        self.lab.list_peers([(A_ID, PUBLIC, port_a, PUBLIC_TCP)])
        # B stays (seeding) until its NAT check behind masquerade ends.
        b = self.cid_fetcher("peerA", "direct_b", B_ID, seed_after=1)
        task = b.task()
        problems = self.verified(b, task)
        problems += self.direct_from_public(a, b)
        b.finish()
        served = int(a.finish().get("bytes", -1))
        if served < self.size:
            problems.append("A served %d" % served)
        self.report("TCP direct: A public, B behind masquerade", not problems, "; ".join(problems))
        b.stop()

    def tcp_broker(self):
        """A behind masquerade seeds; B public asks the super node, and A
        opens the connection back to it."""
        self.nat.nat("natA", "masquerade")
        a, port_a, why = self.seeder("peerA", "broker_a", A_ID)
        if a is None:
            return self.report("TCP broker: A behind masquerade, B public", False, why)
        self.lab.list_peers([(A_ID, NAT_A_WAN, port_a, NATTED_TCP)])
        b = self.cid_fetcher("pub", "broker_b", B_ID)
        task = b.task()
        problems = self.verified(b, task)
        if ("TcpConnection", 2) not in self.methods(b):
            problems.append("connections %s" % sorted(self.methods(b)))
        served = int(a.finish().get("bytes", -1))
        if served < self.size:
            problems.append("A served %d" % served)
        if NAT_PUBLIC not in self.nat_types(b):
            problems.append("NAT types B %s" % self.nat_types(b))
        self.report("TCP broker: A behind masquerade, B public", not problems, "; ".join(problems))
        b.stop()

    def both_random_origin(self):
        """Both behind random NATs: no peer connection can be had, and B,
        given the nginx URL, ends from the origin, identical."""
        self.nat.nat("natA", "random")
        self.nat.nat("natB", "random")
        a, port_a, why = self.seeder("peerA", "random_a", A_ID)
        if a is None:
            return self.report("both behind random: B ends from its origin", False, why)
        self.lab.list_peers([(A_ID, NAT_A_WAN, port_a, NATTED_TCP)])
        folder = self.lab.fetch_folder("random_b")
        b = self.lab.engine("random_b", B_ID, peer_lab.free_port(), run=self.run_in("peerB"), fetch=folder,
                            url=self.lab.url(self.lab.fast_port))
        b.result = os.path.join(folder, "file.bin")
        task = b.task()
        problems = self.verified(b, task, peers_only=False)
        if int(task.get("peer", -1)) != 0:
            problems.append("peer bytes %s" % task.get("peer"))
        a.finish()
        self.report("both behind random: B ends from its origin", not problems, "; ".join(problems))
        self.nat.nat("natA", "masquerade")
        self.nat.nat("natB", "masquerade")

    def both_random_peers_only(self):
        """Both behind random NATs, no origin and no relay: the one peer the
        hub names can never be reached, and B's task ends with the
        no-source error and a log line that names why, instead of running
        for ever."""
        name = "both behind random, no origin: B's task ends with its error"
        self.nat.nat("natA", "random")
        self.nat.nat("natB", "random")
        a, port_a, why = self.seeder("peerA", "alone_a", A_ID)
        if a is None:
            return self.report(name, False, why)
        self.lab.list_peers([(A_ID, NAT_A_WAN, port_a, NATTED_TCP)])
        # B's tries at A run out sooner: A's pipe may open again a second
        # after it closed, not ten.
        b = self.cid_fetcher("peerB", "alone_b", B_ID,
                             settings={**ENGINE_SERVERS, "P2P": {"peer_reopen_after_close_seconds": 1}})
        task = b.task()
        problems = []
        if task.get("status") != "3" or task.get("error") != str(NO_SOURCE):
            problems.append("status %s error %s" % (task.get("status"), task.get("error")))
        try:
            with open(os.path.join(b.folder, "engine.log"), errors="replace") as f:
                log = f.read()
        except OSError:
            log = ""
        if "no source left" not in log:
            problems.append("no log line names why the task ended")
        a.finish()
        self.report(name, not problems, "; ".join(problems))
        self.nat.nat("natA", "masquerade")
        self.nat.nat("natB", "masquerade")

    def three_engines(self):
        """C, public, fetches from A and B at once: A seeds in the public
        namespace and is reached directly, B seeds behind masquerade and is
        reached by broker."""
        name = "C fetches from A (direct) and B (broker) at once"
        self.nat.nat("natA", "masquerade")
        # A serves slowly enough that C cannot do without B: alone it would
        # take a minute for the file, while the broker's connection may need
        # its resend (10 s on) and, on a loaded machine, seconds more for
        # the super node and B's connection back (at 1 MiB/s A had served
        # every byte before that, seen twice in ten loaded runs). C waits
        # for the file, not for a time, so a working B ends it sooner.
        a, port_a, why = self.seeder("pub", "three_a", A_ID, upload_speed=max(64 << 10, self.size // 64))
        b, port_b, why_b = self.seeder("peerA", "three_b", B_ID)
        if a is None or b is None:
            return self.report(name, False, why or why_b)
        self.lab.list_peers([(A_ID, PUBLIC, port_a, PUBLIC_TCP), (B_ID, NAT_A_WAN, port_b, NATTED_TCP)])
        c = self.cid_fetcher("pub", "three_c", C_ID)
        task = c.task()
        problems = self.verified(c, task)
        if self.methods(c) != {("TcpConnection", 1), ("TcpConnection", 2)}:
            problems.append("connections %s" % sorted(self.methods(c)))
        served_a = int(a.finish().get("bytes", -1))
        served_b = int(b.finish().get("bytes", -1))
        if served_a <= 0 or served_b <= 0:
            problems.append("served A %d B %d" % (served_a, served_b))
        self.report(name, not problems, "; ".join(problems))

    def framework_direct(self, program):
        """As the TCP direct row with A an engine of the framework library:
        A, public, seeds what it fetched from nginx and its InsertRC reaches
        the peer hub; B behind masquerade, a CID task, takes every byte from
        it, each block once and checked; A's last "PureUpload" report counts
        what it served."""
        name = "framework seeder: A public, B behind masquerade, TCP direct"
        if not program:
            return self.report(name, "no --seeder-engine given")
        self.nat.nat("natA", "masquerade")
        a, port_a, why = self.seeder("pub", "fw_a", A_ID, fetch_first=True, program=program)
        if a is None:
            return self.report(name, False, why)
        problems = []
        if not wait_until(self.lab.inserted, timeout=60, step=0.5):
            problems.append("no InsertRC for the file reached the peer hub")
        self.lab.list_peers([(A_ID, PUBLIC, port_a, PUBLIC_TCP)])
        # B stays (seeding) until its NAT check behind masquerade ends.
        b = self.cid_fetcher("peerA", "fw_b", B_ID, seed_after=1)
        task = b.task()
        problems += self.verified(b, task)
        if int(task.get("peer", -1)) != self.size or int(task.get("checked", -1)) != self.size:
            problems.append("peer %s checked %s" % (task.get("peer"), task.get("checked")))
        if not self.lab.peer_hub.framing_b(59):
            problems.append("B did not ask the peer hub")
        problems += self.direct_from_public(a, b)
        b.finish()
        served = int(a.finish().get("bytes", -1))
        pure = a.pure_upload()
        if served < self.size or pure.get("pure_bytes") != served:
            problems.append("A served %d, its report counts %s" % (served, pure.get("pure_bytes")))
        if not 1 <= pure.get("pure_had", 0) <= pure.get("pure_pipes", 0):
            problems.append("report pipes %s had %s" % (pure.get("pure_pipes"), pure.get("pure_had")))
        self.report(name, not problems, "; ".join(problems))
        b.stop()

    def run(self, rows):
        if "direct" in rows:
            self.tcp_direct()
        if "broker" in rows:
            self.tcp_broker()
        if "upnp" in rows:
            self.report("TCP through a UPnP mapping of natA", "pending: natA runs no miniupnpd in this matrix "
                        "(miniupnpd takes no documentation address as its external one; the transport's UPnP "
                        "test has a rig of its own)")
        for row in ("UDT punch hole: both behind masquerade, two routers", "UDT: full cone against random",
                    "UDT: IPv6 punch hole through the filter"):
            self.report(row, UDT_ELSEWHERE)
        if "random" in rows:
            self.both_random_origin()
        if "random_peers_only" in rows:
            self.both_random_peers_only()
        if "three" in rows:
            self.three_engines()
        if "framework_direct" in rows:
            self.framework_direct(self.seeder_engine)

    def close(self):
        self.lab.close()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--engine", required=True)
    ap.add_argument("--size", type=int, default=16 << 20)
    ap.add_argument("--rows", default="direct,broker,upnp,random,random_peers_only,three")
    ap.add_argument("--seeder-engine", help="the engine program of the framework flavour (row framework_direct)")
    args = ap.parse_args()
    unknown = set(args.rows.split(",")) - {"direct", "broker", "upnp", "random", "random_peers_only", "three",
                                           "framework_direct"}
    if unknown:
        # A row name that matches nothing must not pass as a row that did.
        print("no row named %s" % ", ".join(sorted(unknown)))
        return 1
    why = netns_lab.can_run()
    for tool in ("nft", "nginx"):
        if why is None and not shutil.which(tool):
            why = "no %s here" % tool
    if why:
        print("skipped: " + why)
        return 77
    start = time.time()
    with nat_netns_test.NatLab() as nat:
        m = Matrix(args.engine, args.size, nat)
        m.seeder_engine = args.seeder_engine
        try:
            m.run(args.rows.split(","))
        finally:
            m.close()
    failed = [n for n, ok in m.results if ok is False]
    print("%d failed, %d skipped, %.1f s" % (len(failed), len([1 for _, ok in m.results if isinstance(ok, str)]),
                                             time.time() - start))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
