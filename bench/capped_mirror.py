#!/usr/bin/env python3
"""Mirrors whose sending speed the kernel caps, in a network namespace.

    capped_mirror.py ROOT BYTES_PER_SECOND COUNT

Makes a network namespace joined to this one by a veth pair, gives the
namespace's end COUNT addresses and starts nginx in it (sendfile on, a
worker per CPU, as its users run it) serving ROOT on port 80 of each. tc
(htb, one class per address, rate and ceiling both BYTES_PER_SECOND) caps
what each address sends, over all its connections: a mirror as a whole never
sends faster than its cap, however many connections or requests a client
opens (nginx's limit_rate holds per request only, and each new range request
starts with a fresh allowance).

Prints the addresses on one line once nginx listens on all of them, then
waits until its standard input closes (the benchmark ended, or died) or a
SIGTERM comes, and removes the namespace (with the veth pair) and nginx.
Needs root. Exit status 2 when the namespace cannot be made.
"""
import ipaddress
import os
import signal
import socket
import subprocess
import sys
import tempfile
import time


def run(*args, check=True):
    return subprocess.run(list(args), check=check, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def used_networks():
    out = subprocess.run(["ip", "-o", "-4", "addr", "show"], capture_output=True, text=True).stdout
    nets = []
    for line in out.splitlines():
        parts = line.split()
        if "inet" in parts:
            nets.append(ipaddress.ip_network(parts[parts.index("inet") + 1], strict=False))
    return nets


def free_subnet():
    """A /24 under 10.233.0.0/16 that no address of this namespace is in."""
    used = used_networks()
    start = os.getpid() % 250
    for step in range(250):
        net = ipaddress.ip_network("10.233.%d.0/24" % ((start + step) % 250 + 1))
        if not any(net.overlaps(u) for u in used):
            return net
    raise RuntimeError("no free subnet")


def listening(addr, port=80):
    try:
        with socket.create_connection((addr, port), timeout=0.2):
            return True
    except OSError:
        return False


def main():
    root, rate, count = os.path.abspath(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
    tag = "cm%d" % (os.getpid() % 100000)
    ns, host_if, ns_if = tag, tag + "h", tag + "n"
    net = free_subnet()
    hosts = list(net.hosts())
    host_addr, mirrors = str(hosts[0]), [str(h) for h in hosts[1:1 + count]]
    work = tempfile.mkdtemp(prefix="capped_mirror_")
    nginx = None
    # A stop, at any point, goes through the removal below.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    try:
        try:
            run("ip", "netns", "add", ns)
            run("ip", "link", "add", host_if, "type", "veth", "peer", "name", ns_if)
            run("ip", "link", "set", ns_if, "netns", ns)
            run("ip", "addr", "add", "%s/24" % host_addr, "dev", host_if)
            run("ip", "link", "set", host_if, "up")
            inside = ["ip", "netns", "exec", ns]
            run(*inside, "ip", "link", "set", "lo", "up")
            for m in mirrors:
                run(*inside, "ip", "addr", "add", "%s/24" % m, "dev", ns_if)
            # One wire packet per buffer the qdisc sees (no segmentation
            # offload), so that the cap below counts each packet.
            run(*inside, "ip", "link", "set", ns_if, "gso_max_segs", "1")
            run(*inside, "ip", "link", "set", ns_if, "up")
            # What the namespace sends towards the client: one class per
            # mirror address, everything else (ARP) through an uncapped
            # default class. The cap is of the bytes a client receives: the
            # size table takes each packet's Ethernet, IP and TCP headers
            # (14 + 20 + 32 with the timestamps Linux sends) off its length.
            bits = "%dbit" % (rate * 8)
            run(*inside, "tc", "qdisc", "add", "dev", ns_if, "root", "handle", "1:", "stab", "overhead", "-66", "mtu", "2048", "tsize", "2048",
                "htb", "default", "999")
            run(*inside, "tc", "class", "add", "dev", ns_if, "parent", "1:", "classid", "1:999", "htb",
                "rate", "10gbit")
            for i, m in enumerate(mirrors):
                run(*inside, "tc", "class", "add", "dev", ns_if, "parent", "1:", "classid", "1:%d" % (i + 1),
                    "htb", "rate", bits, "ceil", bits)
                run(*inside, "tc", "filter", "add", "dev", ns_if, "parent", "1:", "protocol", "ip", "prio", "1",
                    "u32", "match", "ip", "src", "%s/32" % m, "flowid", "1:%d" % (i + 1))
        except (subprocess.CalledProcessError, OSError) as e:
            err = getattr(e, "stderr", b"") or b""
            sys.stderr.write("capped_mirror: %s %s\n" % (e, err.decode(errors="replace")))
            sys.exit(2)
        listen = "".join("listen %s:80; " % m for m in mirrors)
        with open(os.path.join(work, "nginx.conf"), "w") as f:
            f.write("worker_processes auto;\npid %s/nginx.pid;\nerror_log %s/error.log;\n"
                    "events { worker_connections 1024; }\nhttp {\n  access_log off; sendfile on;\n"
                    "  client_body_temp_path %s/t1; proxy_temp_path %s/t2; fastcgi_temp_path %s/t3;"
                    " uwsgi_temp_path %s/t4; scgi_temp_path %s/t5;\n"
                    "  server { %s root %s; }\n}\n" % ((work,) * 7 + (listen, root)))
        nginx = subprocess.Popen(["ip", "netns", "exec", ns, "nginx", "-e", work + "/error.log", "-p", work,
                                  "-c", work + "/nginx.conf", "-g", "daemon off;"],
                                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while not all(listening(m) for m in mirrors):
            if time.monotonic() > deadline or nginx.poll() is not None:
                sys.stderr.write("capped_mirror: nginx did not start\n")
                sys.exit(2)
            time.sleep(0.05)
        print(" ".join(mirrors), flush=True)
        # Until the benchmark closes our input (or a SIGTERM comes).
        while os.read(0, 4096) != b"":
            pass
    finally:
        if nginx is not None:
            nginx.terminate()
            try:
                nginx.wait(timeout=10)
            except subprocess.TimeoutExpired:
                nginx.kill()
                nginx.wait()
        run("ip", "netns", "del", ns, check=False)
        run("ip", "link", "del", host_if, check=False)
        subprocess.run(["rm", "-rf", work])


if __name__ == "__main__":
    main()
