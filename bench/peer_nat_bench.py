#!/usr/bin/env python3
"""Peer download through an emulated NAT (root only), in the namespace rig
of the NAT matrix: B, an engine process behind natA (masquerade), fetches
the file from A, an engine seeding it in the public namespace, over TCP
(peers only); then the same engine program fetches the same bytes from
nginx in the wan namespace through the same NAT (origin only). Rows on plain
veth and with tc tbf capping every wan link at 100 Mbit/s. The figure is
peer MB/s over the nginx MB/s, median of 3; goals: at least 0.8 uncapped
over TCP, at least 0.9 capped. The UDT punch-hole row waits for UDT
connections through PtlConnection.

    peer_nat_bench.py --engine PATH [--size BYTES] [--rounds N]"""
import argparse
import os
import shutil
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PEER = os.path.join(HERE, "..", "daz", "dl_downloadlib", "task_manager", "peer_engine")
sys.path.insert(0, PEER)
sys.path.insert(0, os.path.join(HERE, "..", "daz", "ptl", "transport", "discovery", "netns"))
import nat_netns_test  # noqa: E402
import netns_lab  # noqa: E402
import peer_lab  # noqa: E402
import peer_nat_matrix_test as matrix  # noqa: E402

# Every link between the wan and a router or the public peer, both ends.
WAN_LINKS = (("wan", "toA"), ("wan", "toP"), ("natA", "wan"), ("pub", "eth0"))


def timed(e):
    """Wall and CPU seconds of one engine process run to its end."""
    start = time.monotonic()
    _, status, usage = os.wait4(e.proc.pid, 0)
    e.proc.returncode = os.waitstatus_to_exitcode(status)
    return time.monotonic() - start, usage.ru_utime + usage.ru_stime


def cap(nat, on):
    for key, dev in WAN_LINKS:
        ns = nat.names[key]
        netns_lab.sh("ip", "netns", "exec", ns, "tc", "qdisc", "del", "dev", dev, "root", check=False)
        if on:
            netns_lab.sh("ip", "netns", "exec", ns, "tc", "qdisc", "add", "dev", dev, "root", "tbf", "rate",
                         "100mbit", "burst", "256kb", "latency", "50ms")


def one_round(m, port_a, size, round_no):
    run_b = m.run_in("peerA")
    folder = m.lab.fetch_folder("peer%d" % round_no)
    b = m.lab.engine("peer%d" % round_no, matrix.B_ID, peer_lab.free_port(), run=run_b, fetch=folder,
                     cid=m.lab.cid, gcid=m.lab.gcid, bcid=m.lab.bcid, size=size, wait=900)
    peer_wall, peer_cpu = timed(b)
    peer_task = b.task(timeout=5)
    peer_ok = peer_task.get("status") == "2" and peer_lab.sha1_file(os.path.join(folder, "file.bin")) == m.lab.sha1
    folder2 = m.lab.fetch_folder("origin%d" % round_no)
    o = m.lab.engine("origin%d" % round_no, matrix.C_ID, peer_lab.free_port(), hubs=False, run=run_b,
                     fetch=folder2, url=m.lab.url(m.lab.fast_port), wait=900)
    origin_wall, origin_cpu = timed(o)
    origin_task = o.task(timeout=5)
    origin_ok = (origin_task.get("status") == "2"
                 and peer_lab.sha1_file(os.path.join(folder2, "file.bin")) == m.lab.sha1)
    for f in (folder, folder2):
        shutil.rmtree(f, ignore_errors=True)
    return peer_ok and origin_ok and int(peer_task.get("peer", 0)) >= size, peer_wall, origin_wall, peer_cpu


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--engine", required=True)
    ap.add_argument("--size", type=int, default=256 << 20)
    ap.add_argument("--rounds", type=int, default=3)
    args = ap.parse_args()
    why = netns_lab.can_run()
    for tool in ("nft", "nginx", "tc"):
        if why is None and not shutil.which(tool):
            why = "no %s here" % tool
    if why:
        print("bench_peer_nat skipped: " + why)
        return 0
    mb = args.size / 1e6
    rc = 0
    with nat_netns_test.NatLab() as nat:
        m = matrix.Matrix(args.engine, args.size, nat)
        try:
            a, port_a, why = m.seeder("pub", "seed", matrix.A_ID)
            if a is None:
                print("bench_peer_nat: the seeder did not start: " + why)
                return 1
            m.lab.list_peers([(matrix.A_ID, matrix.PUBLIC, port_a, matrix.PUBLIC_TCP)])
            print("%-34s %10s %10s %9s %9s  %s" % ("row (%d MiB, median of %d)" % (args.size >> 20, args.rounds),
                                                  "peer MB/s", "nginx MB/s", "ratio", "cpu s/GB", "goal"))
            for capped, goal in ((False, 0.8), (True, 0.9)):
                cap(nat, capped)
                rounds = [one_round(m, port_a, args.size, i + (10 if capped else 0)) for i in range(args.rounds)]
                name = "TCP, A public, %s" % ("wan capped 100 Mbit/s" if capped else "plain veth")
                if not all(r[0] for r in rounds):
                    print("%-34s a fetch failed or differed" % name)
                    rc = 1
                    continue
                peer = statistics.median(r[1] for r in rounds)
                origin = statistics.median(r[2] for r in rounds)
                cpu = statistics.median(r[3] for r in rounds) / (args.size / 1e9)
                ratio = (mb / peer) / (mb / origin)
                print("%-34s %10.1f %10.1f %9.2f %9.2f  >= %.1f%s" % (name, mb / peer, mb / origin, ratio, cpu, goal,
                                                                     "" if ratio >= goal else "  MISSED"))
            cap(nat, False)
            print("%-34s skipped: %s" % ("UDT punch hole, A behind natB", matrix.UDT_PENDING))
            a.finish()
        finally:
            m.close()
    return rc


if __name__ == "__main__":
    sys.exit(main())
