#!/usr/bin/env python3
"""UDT first-byte time under 1 % loss, whole process, between two network
namespaces through the impairment relay at 20 ms round trip (root only).

A fetch: the connecting peer (udt_netns_peer, a process of its own) opens a
UDT stream, sends a 100-byte request and takes a 64 KiB answer from an
accepting peer started for it. Beside each, curl takes a 64 KiB file from
nginx (sendfile on, a worker per CPU) in the other namespace, a connection
per fetch. Both clients are started the same way, `ip netns exec A taskset
-c CPUS ...`, and timed the same way: from the fork to the moment the first
byte of the answer shows on their standard output (the peer prints a line
then, curl writes the body unbuffered). The clients run on a set of 2 and
then of 4 CPUs; the servers (the accepting peers, nginx) and the relay on 2
CPUs of their own. Fetches alternate, the order turning each round. Each
line gives the CPU sets, the load at its start and end, the 99th
percentile (and median) of 100 fetches each, the goal (UDT's 99th
percentile within 1 s; curl's figures stand beside it without a goal) and
"met" or "missed". The rows are also written to
build/bench/bench_udt_first_byte.json.

    udt_first_byte_bench.py --peer PATH [--out FILE] [--fetches N]
BENCH_WHOLE_CPUS=<first> moves the CPUs used to start at that one.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "daz", "ptl", "transport", "udt",
                                "netns"))
import netns_lab  # noqa: E402

ANSWER = 64 * 1024
REQUEST = 100
GOAL_MS = 1000.0
RELAY = ["--delay", "10", "--loss", "0.01", "--seed", "117"]
HTTP_PORT = 40700


def pick_cpus():
    """The servers' 2 CPUs and the clients' sets of 2 and of 4, from this
    process's CPUs (the last eight, or from BENCH_WHOLE_CPUS on), as
    bench_whole_process picks them; None with fewer than 6."""
    cpus = sorted(os.sched_getaffinity(0))
    if len(cpus) < 6:
        return None
    first = len(cpus) - 8 if len(cpus) >= 8 else 0
    want = os.environ.get("BENCH_WHOLE_CPUS")
    if want and want.isdigit() and int(want) in cpus and len(cpus) - cpus.index(int(want)) >= 6:
        first = cpus.index(int(want))
    c = cpus[first:first + 6]
    return c[0:2], c[2:4], c[2:6]


def cpu_list(cpus):
    return ",".join(str(c) for c in cpus)


def load_text():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def first_byte(lab, args):
    """Starts `args` in namespace A and waits for the first byte of its
    standard output: (ms from the fork, the process, the rest of its output)."""
    t0 = time.monotonic()
    p = lab.popen_a(args, stdout=subprocess.PIPE, bufsize=0)
    first = p.stdout.read(1)
    ms = (time.monotonic() - t0) * 1000.0
    rest = p.stdout.read()
    p.wait(timeout=120)
    return (ms if first else None), p, first + rest


def udt_fetch(lab, peer, port, servers, clients):
    """One fetch: its first-byte time in ms and the peer's own time to its
    connected event (ms since its UDP port opened), or None."""
    accept = lab.popen_b(["taskset", "-c", servers, peer, "--role", "accept", "--bind", netns_lab.ADDR_B, "--port",
                          str(port), "--send", str(ANSWER), "--recv", str(REQUEST), "--send-seed", "2",
                          "--recv-seed", "1", "--hash", "0", "--limit-ms", "60000"], stdout=subprocess.PIPE,
                         text=True)
    try:
        if accept.stdout.readline().strip() != "ready":
            return None
        ms, conn, out = first_byte(lab, ["taskset", "-c", clients, peer, "--role", "connect", "--bind",
                                         netns_lab.ADDR_A, "--port", str(port + 1), "--peer",
                                         "%s:%d" % (netns_lab.ADDR_B, port), "--send", str(REQUEST), "--recv",
                                         str(ANSWER), "--send-seed", "1", "--recv-seed", "2", "--obscure", "41",
                                         "--hash", "0", "--limit-ms", "60000", "--first-byte-line", "1"])
        lines = out.decode().strip().splitlines()
        if conn.returncode != 0 or not lines or lines[0] != "first byte":
            return None
        a = json.loads(lines[-1])
        if a["received"] != ANSWER or a["mismatch"] != -1:
            return None
        return ms, a["connected_ms"]
    finally:
        # The accepting peer waits for the reset, which a lossy path may
        # lose: it is not waited for.
        if accept.poll() is None:
            accept.kill()
        accept.wait()


def curl_fetch(lab, url, clients):
    ms, c, out = first_byte(lab, ["taskset", "-c", clients, "curl", "-sSfN", url])
    return ms if c.returncode == 0 and len(out) == ANSWER else None


def start_nginx(lab, folder, servers):
    """nginx in namespace B as its users run it: a worker per CPU of the
    servers' set, sendfile on."""
    conf = os.path.join(folder, "nginx.conf")
    with open(conf, "w") as f:
        f.write("worker_processes %d;\npid %s/nginx.pid;\nerror_log %s/error.log;\nevents { worker_connections 1024; }\n"
                "http {\n  access_log off;\n  sendfile on; tcp_nopush on;\n"
                "  client_body_temp_path %s/t1; proxy_temp_path %s/t2; fastcgi_temp_path %s/t3;"
                " uwsgi_temp_path %s/t4; scgi_temp_path %s/t5;\n"
                "  server { listen %s:%d; root %s; }\n}\n" % ((len(servers.split(",")),) + (folder,) * 7
                                                            + (netns_lab.ADDR_B, HTTP_PORT, folder)))
    return lab.popen_b(["taskset", "-c", servers, "nginx", "-e", os.path.join(folder, "error.log"), "-p", folder,
                        "-c", conf, "-g", "daemon off;"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def percentile(values, p):
    v = sorted(values)
    return v[min(len(v) - 1, max(0, int(round(p / 100.0 * len(v))) - 1))]


def row(lab, peer, url, servers, clients, fetches):
    """The fetches of one client set: its JSON record, or None."""
    text = "%d CPUs %s, the servers and the relay on %s" % (len(clients.split(",")), clients, servers)
    load0 = load_text()
    udt, tcp, connected = [], [], []
    failed = 0
    for i in range(fetches):
        for side in (("udt", "tcp") if i % 2 == 0 else ("tcp", "udt")):
            if side == "udt":
                got = udt_fetch(lab, peer, 41000 + 2 * (i % 500), servers, clients)
                if got is None:
                    failed += 1
                else:
                    udt.append(got[0])
                    connected.append(got[1])
            else:
                ms = curl_fetch(lab, url, clients)
                if ms is not None:
                    tcp.append(ms)
    load1 = load_text()
    if failed or not udt or not tcp:
        print("[%s] UDT first byte: %d of %d fetches failed, curl %d of %d (load %s -> %s) missed" % (
            text, failed, fetches, fetches - len(tcp), fetches, load0, load1), flush=True)
        return None
    u99, t99 = percentile(udt, 99), percentile(tcp, 99)
    verdict = "met" if u99 <= GOAL_MS else "missed"
    # The goal is UDT's own time; curl over TCP on the same path stands
    # beside it as the ratio, with no goal of its own (TCP resends a lost
    # syn after 1 s, UDT after 0.5 s).
    print("[%s] UDT first byte at 20 ms RTT and 1%% loss, udt_netns_peer whole process vs curl over TCP from "
          "nginx whole process, fork to first byte: p99 %.0f ms / %.0f ms = ratio %.2f (UDT median %.0f, worst "
          "%.0f, %d fetches; goal UDT p99 <= %.0f ms, the ratio beside it, load %s -> %s) %s" % (
              text, u99, t99, u99 / max(t99, 1e-3), percentile(udt, 50), max(udt), len(udt), GOAL_MS, load0,
              load1, verdict), flush=True)
    slow = [i for i, v in enumerate(udt) if v > GOAL_MS]
    print("[%s]   UDT fetches over 1 s: %d, of which %d connected only after 1 s (a syn or syn-ack lost: the "
          "opening side resends its syn 0.5 s after the first, then every 4 s); curl over 1 s: %d (load %s)" % (
              text, len(slow), sum(1 for i in slow if connected[i] > GOAL_MS), sum(1 for v in tcp if v > GOAL_MS),
              load_text()), flush=True)
    print("[%s]   medians, fork to first byte: UDT %.0f ms / curl %.0f ms = ratio %.2f (%d and %d fetches, "
          "no goal of its own, load %s)" % (
              text, percentile(udt, 50), percentile(tcp, 50), percentile(udt, 50) / max(percentile(tcp, 50), 1e-3),
              len(udt), len(tcp), load_text()), flush=True)
    return {"clients": clients, "servers": servers, "fetches": fetches, "udt_ms": udt,
            "udt_connected_ms": connected, "tcp_ms": tcp,
            "udt_p99_ms": u99, "tcp_p99_ms": t99, "goal_ms": GOAL_MS, "verdict": verdict, "load": [load0, load1]}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--peer", required=True)
    ap.add_argument("--out", default="")
    ap.add_argument("--fetches", type=int, default=100)
    args = ap.parse_args()
    why = netns_lab.can_run()
    if why:
        print("bench_udt_first_byte skipped: " + why)
        return 0
    sets = pick_cpus()
    if sets is None:
        print("fewer than 6 CPUs: no UDT first-byte rows (the servers need 2 of their own, the clients 4) missed")
        return 0
    servers, two, four = (cpu_list(s) for s in sets)
    fetches = max(100, args.fetches)
    rows = []
    with tempfile.TemporaryDirectory() as folder, netns_lab.Lab(relay_args=RELAY) as lab:
        os.chmod(folder, 0o755)
        with open(os.path.join(folder, "answer.bin"), "wb") as f:
            f.write(os.urandom(ANSWER))
        os.chmod(os.path.join(folder, "answer.bin"), 0o644)
        netns_lab.sh("taskset", "-a", "-p", "-c", servers, str(lab.relay.pid))
        server = start_nginx(lab, folder, servers)
        url = "http://%s:%d/answer.bin" % (netns_lab.ADDR_B, HTTP_PORT)
        try:
            # The server is up once it answers.
            for _ in range(50):
                if curl_fetch(lab, url, servers) is not None:
                    break
                time.sleep(0.1)
            print("UDT and curl first byte, whole process against whole process, taskset-pinned, %d fetches each "
                  "a set, the order turning each round; load %s" % (fetches, load_text()), flush=True)
            for clients in (four, two):
                rows.append(row(lab, args.peer, url, servers, clients, fetches))
        finally:
            server.terminate()
            server.wait()
    if args.out:
        tmp = args.out + ".tmp"
        with open(tmp, "w") as f:
            json.dump([r for r in rows if r is not None], f, indent=1)
            f.flush()
            os.fsync(f.fileno())
        os.replace(tmp, args.out)
    return 0 if all(r is not None for r in rows) else 1


if __name__ == "__main__":
    sys.exit(main())
