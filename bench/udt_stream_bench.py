#!/usr/bin/env python3
"""UDT goodput and CPU per MiB against iperf3 TCP on the same path in the
same run, between two network namespaces (root only): on a clean veth pair
scrambled (the version engines that report the scrambling bits use) and
plain, then through the impairment relay at 20 and 80 ms round trip with
and without 1 % loss. Every row is the median of at least five runs, UDT
and iperf3 alternating, and is scored against iperf3; the goal: UDT at 0.5
of TCP at 20 ms and 1 % loss. Scrambled over plain UDT on the clean pair is
printed too. The share of what the stream's congestion window (at most
1310720 bytes on the path) allows per round trip is printed beside it. The rows are also written to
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
WINDOW = 4 * 327680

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


def udt_stream(lab, peer, size, obscure):
    # The peers check every byte against the pattern; no SHA-1 here, which
    # iperf3 does not pay either.
    a, b = netns_lab.run_stream(lab, peer, size, 0, obscure=obscure, limit_ms=3600 * 1000, sha1=False)
    if b["received"] != size or b["mismatch"] != -1:
        return None, None, b
    secs = (b["recv_done_ms"] - b["connected_ms"]) / 1000.0
    cpu_ms = a["recv_done_cpu_ms"] if a["recv_done_cpu_ms"] > 0 else a["cpu_ms"]
    return size / max(secs, 1e-6), cpu_ms + b["recv_done_cpu_ms"], b


def median(values):
    v = sorted(values)
    return v[len(v) // 2] if len(v) % 2 else (v[len(v) // 2 - 1] + v[len(v) // 2]) / 2.0


# Each row: name, relay arguments (None: the clean veth pair), bytes per run,
# the scrambling version the connecting side sends with (41: what engines
# that report the scrambling bits use; the accepting side follows it), and
# the goal for UDT over iperf3 TCP on the same path (None: reported only;
# the goal of scrambled UDT on loopback is the engines' against curl, in
# bench_peer_download).
ROWS = [
    ("clean veth, scrambled 41", None, 64 * MIB, 41, None),
    ("clean veth, plain", None, 64 * MIB, 0, None),
    ("relay 20 ms RTT, 1% loss", ["--delay", "10", "--loss", "0.01", "--seed", "7"], 16 * MIB, 41, 0.5),
    ("relay 20 ms RTT, 0% loss", ["--delay", "10", "--seed", "7"], 16 * MIB, 41, None),
    ("relay 80 ms RTT, 1% loss", ["--delay", "40", "--loss", "0.01", "--seed", "7"], 8 * MIB, 41, None),
]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--peer", required=True)
    ap.add_argument("--out", default="")
    ap.add_argument("--rows", default="all")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--no-streams", action="store_true")
    args = ap.parse_args()
    why = netns_lab.can_run()
    if why:
        print("bench_udt_stream skipped: " + why)
        return 0
    rows = ROWS
    if args.rows != "all":
        keep = {int(i) for i in args.rows.split(",")}
        rows = [r for i, r in enumerate(rows) if i in keep]
    runs = max(5, args.runs)
    results = []
    print("UDT stream over iperf3 TCP on the same path, medians of %d alternating runs" % runs)
    print("%-28s %7s %10s %10s %9s %9s %9s  %s" % ("row", "rtt ms", "UDT MB/s", "TCP MB/s", "UDT/TCP", "cpu/TCP",
                                                   "of window", "goal"))
    for name, relay, size, obscure, goal in rows:
        udt_rates, tcp_rates, udt_cpus, tcp_cpus = [], [], [], []
        failed = None
        with netns_lab.Lab(relay_args=relay) as lab:
            rtt = measure_rtt(lab)
            for _ in range(runs):
                tcp_rate, tcp_cpu = iperf_tcp(lab, size)
                tcp_rates.append(tcp_rate)
                tcp_cpus.append(tcp_cpu)
                udt_rate, udt_cpu, b = udt_stream(lab, args.peer, size, obscure)
                if udt_rate is None:
                    failed = b
                    break
                udt_rates.append(udt_rate)
                udt_cpus.append(udt_cpu)
        if failed is not None:
            print("%-28s UDT stream failed: %s" % (name, json.dumps(failed)))
            results.append({"row": name, "failed": failed})
            continue
        udt, tcp = median(udt_rates), median(tcp_rates)
        ratio = udt / tcp
        cpu_ratio = median(udt_cpus) / max(median(tcp_cpus), 1e-9)
        # What the stream's window allows on this round trip.
        of_window = udt / (WINDOW / rtt)
        verdict = "reported" if goal is None else ("%s >= %.2f" % ("met" if ratio >= goal else "missed", goal))
        print("%-28s %7.1f %10.2f %10.2f %9.2f %9.2f %9.2f  %s" % (
            name, rtt * 1000, udt / 1e6, tcp / 1e6, ratio, cpu_ratio, of_window, verdict), flush=True)
        results.append({"row": name, "rtt_ms": rtt * 1000, "obscure": obscure, "runs": runs,
                        "udt_bytes_per_s": udt, "tcp_bytes_per_s": tcp, "udt_runs": udt_rates,
                        "tcp_runs": tcp_rates, "goodput_ratio": ratio, "cpu_per_mib_ratio": cpu_ratio,
                        "of_window": of_window, "goal": goal})
    rates = {r["row"]: r.get("udt_bytes_per_s") for r in results}
    if rates.get("clean veth, scrambled 41") and rates.get("clean veth, plain"):
        print("scrambled / plain UDT on the clean pair: %.2f" % (rates["clean veth, scrambled 41"] /
                                                                rates["clean veth, plain"]))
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
