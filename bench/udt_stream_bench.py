#!/usr/bin/env python3
"""UDT goodput and CPU per MiB against iperf3 TCP on the same path in the
same run, between two network namespaces (root only): 256 MiB on a clean
veth pair, then 32 MiB through the impairment relay at 20 and 80 ms one-way
delay with 0 and 2 % loss. Each row prints both ratios beside its window
ceiling, min(path rate, 327680 bytes per round trip), and the goal: UDT at
0.8 of that ceiling at least. The rows are also written to
build/bench/bench_udt_stream.json. Then the namespace stream checks run
with 16 MiB each way on every row (the regular test moves less), unless
--no-streams."""
import argparse
import json
import os
import socket
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "daz", "ptl", "transport", "udt",
                                "netns"))
import netns_lab  # noqa: E402
import udt_netns_test  # noqa: E402

MIB = 1 << 20
WINDOW = 327680
GOAL = 0.8

ECHO = r"""
import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind((sys.argv[1], int(sys.argv[2])))
print("ready", flush=True)
while True:
    d, a = s.recvfrom(64)
    if d == b"stop": break
    s.sendto(d, a)
"""


def measure_rtt(lab):
    """Median UDP round trip from A to B, in seconds."""
    echo = lab.popen_b(["python3", "-c", ECHO, netns_lab.ADDR_B, "40900"], stdout=subprocess.PIPE, text=True)
    echo.stdout.readline()
    probe = r"""
import socket, sys, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.settimeout(2)
out = []
for i in range(21):
    t = time.monotonic(); s.sendto(b"x", (sys.argv[1], 40900))
    try: s.recvfrom(64); out.append(time.monotonic() - t)
    except OSError: pass
s.sendto(b"stop", (sys.argv[1], 40900))
out.sort(); print(out[len(out) // 2] if out else 0.001)
"""
    r = lab.popen_a(["python3", "-c", probe, netns_lab.ADDR_B], stdout=subprocess.PIPE, text=True)
    rtt = float(r.communicate(timeout=60)[0].strip())
    echo.wait(timeout=10)
    return max(rtt, 1e-5)


def iperf_tcp(lab, size):
    server = lab.popen_b(["iperf3", "-s", "-1", "-B", netns_lab.ADDR_B, "-p", "40800"], stdout=subprocess.DEVNULL)
    time.sleep(0.5)
    c = lab.popen_a(["iperf3", "-c", netns_lab.ADDR_B, "-p", "40800", "-n", str(size), "-J"],
                    stdout=subprocess.PIPE, text=True)
    out = json.loads(c.communicate(timeout=3600)[0])
    server.wait(timeout=30)
    end = out["end"]
    secs = end["sum_received"]["seconds"]
    rate = end["sum_received"]["bytes"] / secs
    cpu = end["cpu_utilization_percent"]
    cpu_ms = (cpu["host_total"] + cpu["remote_total"]) / 100.0 * secs * 1000.0
    return rate, cpu_ms


def udt_stream(lab, peer, size):
    # The peers check every byte against the pattern; no SHA-1 here, which
    # iperf3 does not pay either.
    a, b = netns_lab.run_stream(lab, peer, size, 0, limit_ms=3600 * 1000, sha1=False)
    if b["received"] != size or b["mismatch"] != -1:
        return None, None, b
    secs = (b["recv_done_ms"] - b["connected_ms"]) / 1000.0
    cpu_ms = a["recv_done_cpu_ms"] if a["recv_done_cpu_ms"] > 0 else a["cpu_ms"]
    return size / max(secs, 1e-6), cpu_ms + b["recv_done_cpu_ms"], b


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--peer", required=True)
    ap.add_argument("--out", default="")
    ap.add_argument("--rows", default="all")
    ap.add_argument("--no-streams", action="store_true")
    args = ap.parse_args()
    why = netns_lab.can_run()
    if why:
        print("bench_udt_stream skipped: " + why)
        return 0
    rows = [("clean veth, 256 MiB", None, 256 * MIB)]
    for delay in (20, 80):
        for loss in (0.0, 0.02):
            rows.append(("relay %d ms, %.0f%% loss, 32 MiB" % (delay, loss * 100),
                         ["--delay", str(delay), "--loss", str(loss), "--seed", "7"], 32 * MIB))
    if args.rows != "all":
        keep = {int(i) for i in args.rows.split(",")}
        rows = [r for i, r in enumerate(rows) if i in keep]
    results = []
    print("%-30s %10s %10s %10s %9s %9s %9s  %s" % ("row", "UDT MB/s", "TCP MB/s", "ceil MB/s", "good/TCP",
                                                   "cpu/TCP", "of ceil", "goal"))
    for name, relay, size in rows:
        with netns_lab.Lab(relay_args=relay) as lab:
            rtt = measure_rtt(lab)
            tcp_rate, tcp_cpu = iperf_tcp(lab, size)
            udt_rate, udt_cpu, b = udt_stream(lab, args.peer, size)
        if udt_rate is None:
            print("%-30s UDT stream failed: %s" % (name, json.dumps(b)))
            results.append({"row": name, "failed": b})
            continue
        # The path rate is what TCP carried through it on a clean pair; the
        # relay's paths have no rate cap, so there the window bounds alone.
        ceiling = min(tcp_rate, WINDOW / rtt) if relay is None else WINDOW / rtt
        ratio = udt_rate / tcp_rate
        cpu_ratio = (udt_cpu / (size / MIB)) / max(tcp_cpu / (size / MIB), 1e-9)
        of_ceiling = udt_rate / ceiling
        print("%-30s %10.2f %10.2f %10.2f %9.2f %9.2f %9.2f  %s %.1f" % (
            name, udt_rate / 1e6, tcp_rate / 1e6, ceiling / 1e6, ratio, cpu_ratio, of_ceiling,
            "met" if of_ceiling >= GOAL else "short of", GOAL), flush=True)
        results.append({"row": name, "rtt_ms": rtt * 1000, "udt_bytes_per_s": udt_rate, "tcp_bytes_per_s": tcp_rate,
                        "ceiling_bytes_per_s": ceiling, "goodput_ratio": ratio, "cpu_per_mib_ratio": cpu_ratio,
                        "of_ceiling": of_ceiling, "goal": GOAL})
    if args.out:
        tmp = args.out + ".tmp"
        with open(tmp, "w") as f:
            json.dump(results, f, indent=1)
            f.flush()
            os.fsync(f.fileno())
        os.replace(tmp, args.out)
    if not args.no_streams:
        print("namespace streams, 16 MiB each way:", flush=True)
        if udt_netns_test.run_rows(args.peer, 16 * MIB, 16 * MIB) == 1:
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
