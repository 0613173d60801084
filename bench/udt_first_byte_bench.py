#!/usr/bin/env python3
"""UDT first-byte time under 1 % loss against curl over TCP on the same
path, between two network namespaces through the impairment relay at 20 ms
round trip (root only). A fetch: the connecting peer opens a UDT stream,
sends a 100-byte request and takes a 64 KiB answer; its first-byte time is
the peer's own, from its start (the UDP port opened) to the first byte of
the answer. Beside each, curl takes a 64 KiB file from python3's
http.server in the other namespace, a connection per fetch; its first-byte
time is its own time_starttransfer (connect and request included). Fetches
alternate, both pinned with taskset to the same CPU. The row: the 99th
percentile (and median) of 100 fetches each; goal: UDT's 99th percentile
within 1 s. The row is also written to build/bench/bench_udt_first_byte.json.

    udt_first_byte_bench.py --peer PATH [--out FILE] [--fetches N]
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "daz", "ptl", "transport", "udt",
                                "netns"))
import netns_lab  # noqa: E402

ANSWER = 64 * 1024
REQUEST = 100
GOAL_MS = 1000.0
PIN = ["taskset", "-c", "0"]
RELAY = ["--delay", "10", "--loss", "0.01", "--seed", "117"]


def udt_fetch(lab, peer, port):
    """One fetch; the connecting peer's first-byte time in ms, or None."""
    accept = lab.popen_b(PIN + [peer, "--role", "accept", "--bind", netns_lab.ADDR_B, "--port", str(port), "--send",
                                str(ANSWER), "--recv", str(REQUEST), "--send-seed", "2", "--recv-seed", "1",
                                "--hash", "0", "--limit-ms", "60000"], stdout=subprocess.PIPE, text=True)
    try:
        if accept.stdout.readline().strip() != "ready":
            return None
        conn = lab.popen_a(PIN + [peer, "--role", "connect", "--bind", netns_lab.ADDR_A, "--port", str(port + 1),
                                  "--peer", "%s:%d" % (netns_lab.ADDR_B, port), "--send", str(REQUEST), "--recv",
                                  str(ANSWER), "--send-seed", "1", "--recv-seed", "2", "--obscure", "41", "--hash",
                                  "0", "--limit-ms", "60000"], stdout=subprocess.PIPE, text=True)
        out, _ = conn.communicate(timeout=120)
        a = json.loads(out.strip().splitlines()[-1])
        if a["received"] != ANSWER or a["mismatch"] != -1:
            return None
        return a["first_byte_ms"]
    finally:
        # The accepting peer waits for the reset, which a lossy path may
        # lose: it is not waited for.
        if accept.poll() is None:
            accept.kill()
        accept.wait()


def curl_fetch(lab, url):
    c = lab.popen_a(PIN + ["curl", "-s", "-o", "/dev/null", "-w", "%{http_code} %{time_starttransfer}", url],
                    stdout=subprocess.PIPE, text=True)
    out, _ = c.communicate(timeout=120)
    code, start = out.split()
    return float(start) * 1000.0 if code == "200" else None


def percentile(values, p):
    v = sorted(values)
    return v[min(len(v) - 1, max(0, int(round(p / 100.0 * len(v))) - 1))]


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
    fetches = max(100, args.fetches)
    udt, tcp = [], []
    failed = 0
    with tempfile.TemporaryDirectory() as folder, netns_lab.Lab(relay_args=RELAY) as lab:
        with open(os.path.join(folder, "answer.bin"), "wb") as f:
            f.write(os.urandom(ANSWER))
        server = lab.popen_b(["python3", "-m", "http.server", "40700", "--bind", netns_lab.ADDR_B, "--directory",
                              folder], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        url = "http://%s:40700/answer.bin" % netns_lab.ADDR_B
        try:
            # The server is up once it answers.
            for _ in range(50):
                if curl_fetch(lab, url) is not None:
                    break
            for i in range(fetches):
                ms = udt_fetch(lab, args.peer, 41000 + 2 * (i % 500))
                if ms is None:
                    failed += 1
                else:
                    udt.append(ms)
                ms = curl_fetch(lab, url)
                if ms is not None:
                    tcp.append(ms)
        finally:
            server.kill()
            server.wait()
    if failed or not udt or not tcp:
        print("UDT first byte: %d of %d fetches failed" % (failed, fetches))
        return 1
    u99, t99 = percentile(udt, 99), percentile(tcp, 99)
    verdict = "met" if u99 <= GOAL_MS else "missed"
    print("first byte at 20 ms RTT and 1%% loss, %d fetches each: UDT p99 %.0f ms (median %.0f, worst %.0f), "
          "curl over TCP p99 %.0f ms (median %.0f); UDT/TCP p99 %.2f; goal UDT p99 <= %.0f ms: %s" % (
              fetches, u99, percentile(udt, 50), max(udt), t99, percentile(tcp, 50), u99 / max(t99, 1e-3),
              GOAL_MS, verdict), flush=True)
    print("UDT fetches over 1 s: %d" % sum(1 for v in udt if v > GOAL_MS))
    if args.out:
        tmp = args.out + ".tmp"
        with open(tmp, "w") as f:
            json.dump({"fetches": fetches, "udt_ms": udt, "tcp_ms": tcp, "udt_p99_ms": u99, "tcp_p99_ms": t99,
                       "goal_ms": GOAL_MS, "verdict": verdict}, f, indent=1)
            f.flush()
            os.fsync(f.fileno())
        os.replace(tmp, args.out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
