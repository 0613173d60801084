#!/usr/bin/env python3
"""Peer download through emulated NATs against the origin on the same path
(root only; namespaces made and removed here). B, an engine behind natA,
fetches the file from A: over TCP with A public, and over a UDT punch hole
with A behind natB; the same engine program then fetches the same bytes
from nginx in the wan namespace through the same NAT, and curl -o beside
it. Every engine and curl writes to disk. Rows on plain veth and with tc
tbf capping the wan links at 100 Mbit/s; medians of --runs runs (at least
5), the seeder named with the scrambling bits in its capability word as
real engines report them, engines
and curl pinned with taskset: the fetching engine and curl on --cpus, the
seeding engine on --seeder-cpus, its own, as nginx runs off the fetcher's
CPUs too (no pinning on a machine with fewer CPUs than both sets need).

The figure: the peer rate as a ratio of the engine's nginx rate. Goals: at
least 0.9 capped; uncapped at least 0.8 over TCP, and over UDT at least
0.8 of the window ceiling min(nginx rate, 327680 bytes per round trip)."""
import argparse
import os
import shutil
import statistics
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "daz", "dl_downloadlib",
                                "tests", "peer_engine"))
import peer_nat_lab as L  # noqa: E402

MIB = 1 << 20
WINDOW = 327680
# The scrambling families (bits 12 and 23) that every real engine reports
# in its capability word: the peers are reached the way users' are.
SCRAMBLING = (1 << 12) | (1 << 23)
CAP_MBIT = 100
WAN_LINKS = (("wan", "toA"), ("wan", "toB"), ("wan", "toP"), ("natA", "wan"), ("natB", "wan"), ("pub", "eth0"))


def cap_links(lab, mbit):
    for key, dev in WAN_LINKS:
        lab.ns(key, "tc", "qdisc", "del", "dev", dev, "root", check=False)
        if mbit:
            lab.ns(key, "tc", "qdisc", "add", "dev", dev, "root", "tbf", "rate", "%dmbit" % mbit, "burst", "64kb",
                   "latency", "200ms")


def rtt(lab):
    """Median ping round trip from peerA to natB's wan side, in seconds."""
    out = lab.ns("peerA", "ping", "-c", "5", "-i", "0.2", "-n", "203.0.113.21", check=False).stdout
    times = [float(t.split("=")[1]) for t in out.split() if t.startswith("time=")]
    return max(statistics.median(times) / 1000.0 if times else 0.0001, 1e-5)


def engine_rate(out, size):
    task = (L.fields(out, "TASK") or [{}])[-1]
    if task.get("status") != "2" or int(task.get("bytes", "0")) != size:
        return 0.0, task
    return size / (max(int(task["ms"]), 1) / 1000.0), task


def peer_runs(lab, engines, seeder, host, cap, runs, expect):
    engines.start_seeder(seeder, wait=3600)
    rates = []
    if not engines.seeder_ready():
        print("  seeder not ready: " + open(engines.seeder_out).read()[-800:])
        engines.stop_seeder()
        return 0.0
    for i in range(runs):
        out, got = engines.fetch("peerA", "peer%d" % i, L.OUTSIDE[host], cap, wait=600)
        rate, task = engine_rate(out, engines.size)
        kinds = {(int(c["transport"]), int(c["method"])) for c in L.fields(out, "CONN")}
        if got != L.sha1(engines.source) or task.get("peer") != str(engines.size) or expect not in kinds:
            print("  run %d not from the peer over %s: %s %s" % (i, expect, task, kinds))
            rate = 0.0
        rates.append(rate)
        shutil.rmtree(os.path.join(engines.root, "peer%d.files" % i), ignore_errors=True)
    engines.stop_seeder()
    return statistics.median(rates)


def origin_runs(lab, engines, runs, prefix):
    url = "http://%s/source.bin" % L.NGINX
    eng, curl = [], []
    for i in range(runs):
        out, got = engines.fetch("peerA", "origin%d" % i, None, 0, url=url, wait=600)
        rate, _ = engine_rate(out, engines.size)
        eng.append(rate if got == L.sha1(engines.source) else 0.0)
        shutil.rmtree(os.path.join(engines.root, "origin%d.files" % i), ignore_errors=True)
        dest = os.path.join(engines.root, "curl.bin")
        curl.append(L.curl_rate(lab, "peerA", url, dest, prefix))
        os.remove(dest)
    return statistics.median(eng), statistics.median(curl)


def cpu_list(text):
    """The CPUs of a taskset list such as "2-5" or "6,8"."""
    out = []
    for part in text.split(","):
        first, _, last = part.partition("-")
        out += list(range(int(first), int(last or first) + 1))
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--engine", required=True)
    ap.add_argument("--mib", type=int, default=256)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--cpus", default="2-5")
    ap.add_argument("--seeder-cpus", default="6-9")
    ap.add_argument("--only", choices=("TCP", "UDT"), help="run one transport's rows")
    ap.add_argument("--uncapped", action="store_true", help="run the plain veth rows only")
    args = ap.parse_args()
    args.runs = max(args.runs, 5)
    why = L.can_run()
    if why:
        print("bench_peer_nat skipped: " + why)
        return 0
    pin = shutil.which("taskset") and max(cpu_list(args.cpus) + cpu_list(args.seeder_cpus)) < (os.cpu_count() or 1)
    prefix = ["taskset", "-c", args.cpus] if pin else []
    seeder_prefix = ["taskset", "-c", args.seeder_cpus] if pin else []
    root = tempfile.mkdtemp(prefix="peer_nat_bench_")
    try:
        www, source = L.source_tree(root, args.mib * MIB)
        with L.EngineLab(www) as lab:
            engines = L.Engines(lab, args.engine, root, source, prefix, seeder_prefix)
            lab.nat("natA", "masquerade")
            lab.nat("natB", "masquerade")
            print("%d MiB, medians of %d, MB/s (10^6 bytes)" % (args.mib, args.runs))
            print("%-22s %9s %9s %9s %9s %7s %7s  %s" % ("row", "peer", "nginx", "curl", "ceiling", "ratio",
                                                          "goal", "verdict"))
            for mbit in (0,) if args.uncapped else (0, CAP_MBIT):
                cap_links(lab, mbit)
                where = "capped %d Mbit/s" % mbit if mbit else "veth"
                nginx, curl = origin_runs(lab, engines, args.runs, prefix)
                path_rtt = rtt(lab)
                for name, seeder, host, cap, expect in (
                        ("TCP, A public", "pub", "pub", L.CAP_PUBLIC | SCRAMBLING, (1, 1)),
                        ("UDT punch hole", "peerB", "peerB", L.CAP_NATTED | SCRAMBLING, (2, 3))):
                    if args.only and not name.startswith(args.only):
                        continue
                    peer = peer_runs(lab, engines, seeder, host, cap, args.runs, expect)
                    ceiling = nginx
                    if expect[0] == 2 and not mbit:
                        ceiling = min(nginx, WINDOW / path_rtt)
                    goal = 0.9 if mbit else 0.8
                    ratio = peer / ceiling if ceiling else 0.0
                    print("%-22s %9.1f %9.1f %9.1f %9.1f %7.2f %7.2f  %s (%s, rtt %.2f ms)" % (
                        name, peer / 1e6, nginx / 1e6, curl / 1e6, ceiling / 1e6, ratio, goal,
                        "met" if ratio >= goal else "missed", where, path_rtt * 1000), flush=True)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
