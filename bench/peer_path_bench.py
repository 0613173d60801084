#!/usr/bin/env python3
"""Peer download over a long and a lossy path (root only; namespaces made
and removed here): one engine seeds the file in namespace B, another
fetches it in namespace A, every packet between them crossing the
impairment relay; nginx in B serves the same file to curl in A on the same
path. The seeder is named with the capability word real engines report
(the scrambling bits set). Rows, medians of at least 5 runs with the
transfers alternating:

  1. 80 ms round trip: peer TCP against curl. Goal: at least 0.9.
  2. 20 ms round trip and 1 % loss each way: peer UDT against peer TCP on
     the same path. Goal: at least 0.5.

The peer's rate is its fetching task's own time (its TASK line); curl's is
its transfer time (-w time_total)."""
import argparse
import base64
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "daz", "ptl", "transport", "udt", "netns"))
sys.path.insert(0, os.path.join(HERE, "..", "daz", "dl_downloadlib", "tests", "peer_engine"))
import netns_lab  # noqa: E402
import peer_nat_lab  # noqa: E402

MIB = 1 << 20
SEEDER = "SEEDERPEERAAAA01"
TCP_PORT, UDT_PORT, HTTP_PORT = 41778, 41777, 41780
# Bits 1, 3, 5, 6 (transport features), 12 and 23 (the scrambling families):
# the word an engine announces, here with TCP mode (bit 11) for the TCP rows.
WORD = (1 << 1) | (1 << 3) | (1 << 5) | (1 << 6) | (1 << 12) | (1 << 23)
TCP_MODE = 1 << 11


def settings(folder, udt_port):
    """The engine's stored settings: the transport's UDT port fixed."""
    doc = {"content": {"P2P": {"udt_listen_port_first": udt_port, "udt_listen_port_last": udt_port}}}
    os.makedirs(os.path.join(folder, "stat"), exist_ok=True)
    with open(os.path.join(folder, "stat", "setting.cfg"), "wb") as f:
        f.write(base64.b64encode(json.dumps(doc).encode()))


def content_ids(path):
    oracle = os.path.join(HERE, "..", "daz", "dl_downloadlib", "data_checker", "content_id_oracle.py")
    return subprocess.run(["python3", oracle, path], stdout=subprocess.PIPE, text=True, check=True).stdout.split()


class Rig:
    def __init__(self, lab, engine, root, source, size):
        self.lab, self.engine, self.root, self.source, self.size = lab, engine, root, source, size
        self.cid, self.gcid, self.bcid = content_ids(source)[:3]
        self.procs = []

    def start(self):
        seed_dir = os.path.join(self.root, "seeder")
        settings(seed_dir, UDT_PORT)
        self.seeder = self.lab.popen_b([self.engine, "dir=" + seed_dir, "peer=" + SEEDER, "port=%d" % TCP_PORT,
                                        "wait=3600", "seed=" + self.source, "cid=" + self.cid, "gcid=" + self.gcid,
                                        "size=%d" % self.size], stdout=subprocess.PIPE, text=True)
        self.procs.append(self.seeder)
        for line in self.seeder.stdout:
            if "READY" in line:
                break
        d = os.path.join(self.root, "nginx")
        os.makedirs(d)
        with open(os.path.join(d, "nginx.conf"), "w") as f:
            f.write("worker_processes 1;\nuser root root;\npid %s/nginx.pid;\nerror_log %s/error.log;\n"
                    "events { worker_connections 64; }\nhttp {\n  access_log off;\n"
                    "  client_body_temp_path %s/t1; proxy_temp_path %s/t2; fastcgi_temp_path %s/t3;\n"
                    "  uwsgi_temp_path %s/t4; scgi_temp_path %s/t5;\n  sendfile on;\n"
                    "  server { listen %s:%d; root %s; }\n}\n"
                    % ((d,) * 7 + (netns_lab.ADDR_B, HTTP_PORT, os.path.dirname(self.source))))
        self.procs.append(self.lab.popen_b(["nginx", "-p", d, "-c", d + "/nginx.conf", "-g", "daemon off;"],
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        time.sleep(0.5)

    def stop(self):
        with open(os.path.join(self.root, "seeder", "stop"), "w") as f:
            f.write("x")
        for p in self.procs:
            try:
                p.wait(timeout=20 if p is self.seeder else 0.1)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()

    def peer(self, cap, conn, run):
        folder = os.path.join(self.root, "fetch%d" % run)
        out_dir = os.path.join(self.root, "out%d" % run)
        os.makedirs(folder)
        os.makedirs(out_dir)
        p = self.lab.popen_a([self.engine, "dir=" + folder, "peer=FETCHERPEERBB001", "port=0", "wait=600",
                              "fetch=" + out_dir, "cid=" + self.cid, "gcid=" + self.gcid, "bcid=" + self.bcid,
                              "size=%d" % self.size, "from=%s:%d:%s" % (netns_lab.ADDR_B, TCP_PORT, SEEDER),
                              "cap=%d" % cap, "udp=%d" % UDT_PORT, "conn=%d" % conn],
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        out = p.communicate(timeout=900)[0]
        task = (peer_nat_lab.fields(out, "TASK") or [{}])[-1]
        got = peer_nat_lab.sha1(os.path.join(out_dir, "file.bin"))
        shutil.rmtree(folder, ignore_errors=True)
        shutil.rmtree(out_dir, ignore_errors=True)
        if task.get("status") != "2" or task.get("peer") != str(self.size) or got != peer_nat_lab.sha1(self.source):
            print("  peer run %d failed: %s" % (run, task), flush=True)
            return 0.0
        return self.size / (max(int(task["ms"]), 1) / 1000.0)

    def curl(self):
        dest = os.path.join(self.root, "curl.bin")
        p = self.lab.popen_a(["curl", "-s", "-o", dest, "-w", "%{size_download} %{time_total}",
                              "http://%s:%d/%s" % (netns_lab.ADDR_B, HTTP_PORT, os.path.basename(self.source))],
                             stdout=subprocess.PIPE, text=True)
        size, seconds = p.communicate(timeout=900)[0].split()
        os.remove(dest)
        return float(size) / max(float(seconds), 1e-6) if int(float(size)) == self.size else 0.0


def row(name, rig, a, b, runs, goal):
    """Medians of `runs` alternating runs of the two transfers a and b."""
    ra, rb = [], []
    for i in range(runs):
        ra.append(a(2 * i))
        rb.append(b(2 * i + 1))
    ma, mb = statistics.median(ra), statistics.median(rb)
    ratio = ma / mb if mb else 0.0
    print("%-44s %8.2f %8.2f %7.2f  %s %.2f" % (name, ma / 1e6, mb / 1e6, ratio,
                                                "met" if ratio >= goal else "missed", goal), flush=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--engine", required=True)
    ap.add_argument("--mib", type=int, default=64)
    ap.add_argument("--runs", type=int, default=5)
    args = ap.parse_args()
    why = netns_lab.can_run()
    if why:
        print("bench_peer_path skipped: " + why)
        return 0
    runs = max(5, args.runs)
    size = args.mib * MIB
    root = tempfile.mkdtemp(prefix="peer_path_bench_")
    try:
        os.chmod(root, 0o755)
        www = os.path.join(root, "www")
        os.makedirs(www)
        source = os.path.join(www, "source.bin")
        peer_nat_lab.make_source(source, size)
        print("%d MiB, medians of %d alternating runs, MB/s (10^6 bytes)" % (args.mib, runs))
        print("%-44s %8s %8s %7s  %s" % ("row", "ours", "beside", "ratio", "goal"))
        for name, relay, first, second, goal in (
                ("80 ms RTT: peer TCP / curl", ["--delay", "40", "--seed", "7"], "tcp", "curl", 0.9),
                ("20 ms RTT, 1% loss: peer UDT / peer TCP", ["--delay", "10", "--loss", "0.01", "--seed", "7"],
                 "udt", "tcp", 0.5)):
            with netns_lab.Lab(relay_args=relay) as lab:
                rig = Rig(lab, args.engine, os.path.join(root, "rig"), source, size)
                rig.start()
                try:
                    pick = {"tcp": lambda i: rig.peer(WORD | TCP_MODE, 0, i), "udt": lambda i: rig.peer(WORD, 2, i),
                            "curl": lambda i: rig.curl()}
                    row(name, rig, pick[first], pick[second], runs, goal)
                finally:
                    rig.stop()
                    shutil.rmtree(os.path.join(root, "rig"), ignore_errors=True)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
