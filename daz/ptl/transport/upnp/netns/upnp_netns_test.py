#!/usr/bin/env python3
"""The UPnP client against miniupnpd (its Debian service never started: the
daemon runs in the foreground in a router namespace of this test, stopped
by its pid). Namespaces: a router with a LAN bridge and a WAN veth, the
peer's LAN host, a second LAN host, a WAN host. miniupnpd refuses private,
reserved and documentation addresses as its external address, so the
isolated WAN link carries a public-looking one; nothing leaves the
namespaces.
Checks: upnpc -l lists "PTL-" + the peer id, leased for an hour at most; a WAN host reaches the peer
through the mapped port; a preferred port held by the other LAN host gives
a port r * 256 + L + 11008; the mappings are gone after the removal; with
no gateway the run fails with 401. Exit 77 (skipped) without root, network
namespaces or miniupnpd. Names carry the pid and the daemon keeps its pid file
in the run's folder, so runs do not collide."""
import argparse
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

TAG = "u%d" % os.getpid()
R, L, L2, W, N = TAG + "r", TAG + "l", TAG + "m", TAG + "w", TAG + "n"
NFT = """table inet filter {
  chain forward { type filter hook forward priority 0; policy accept; jump miniupnpd; }
  chain miniupnpd { }
  chain prerouting { type nat hook prerouting priority -100; policy accept; jump prerouting_miniupnpd; }
  chain prerouting_miniupnpd { }
  chain postrouting { type nat hook postrouting priority 100; policy accept; jump postrouting_miniupnpd; }
  chain postrouting_miniupnpd { }
}
"""


def sh(*args, check=True, timeout=30):
    return subprocess.run(list(args), check=check, capture_output=True, text=True, timeout=timeout)


def ns(name, *args, **kw):
    return sh("ip", "netns", "exec", name, *args, **kw)


def build(tmp):
    for n in (R, L, L2, W, N):
        sh("ip", "netns", "add", n)
    links = [(TAG + "a", R, TAG + "b", L), (TAG + "c", R, TAG + "d", L2), (TAG + "e", R, TAG + "f", W)]
    for a, na, b, nb in links:
        sh("ip", "link", "add", a, "type", "veth", "peer", "name", b)
        sh("ip", "link", "set", a, "netns", na)
        sh("ip", "link", "set", b, "netns", nb)
    # The LAN is one bridge in the router over the two LAN veths.
    sh("ip", "-n", R, "link", "add", TAG + "br", "type", "bridge")
    for dev in (TAG + "a", TAG + "c"):
        sh("ip", "-n", R, "link", "set", dev, "master", TAG + "br")
        sh("ip", "-n", R, "link", "set", dev, "up")
    sh("ip", "-n", R, "addr", "add", "192.168.77.1/24", "dev", TAG + "br")
    sh("ip", "-n", R, "link", "set", TAG + "br", "up")
    sh("ip", "-n", R, "addr", "add", "11.22.33.1/24", "dev", TAG + "e")
    sh("ip", "-n", R, "link", "set", TAG + "e", "up")
    for n, dev, addr in ((L, TAG + "b", "192.168.77.23/24"), (L2, TAG + "d", "192.168.77.24/24"),
                         (W, TAG + "f", "11.22.33.9/24")):
        sh("ip", "-n", n, "addr", "add", addr, "dev", dev)
        sh("ip", "-n", n, "link", "set", dev, "up")
    for n in (R, L, L2, W, N):
        sh("ip", "-n", n, "link", "set", "lo", "up")
    for n in (L, L2):
        sh("ip", "-n", n, "route", "add", "default", "via", "192.168.77.1")
    ns(R, "sysctl", "-q", "-w", "net.ipv4.ip_forward=1")
    nft = os.path.join(tmp, "rules.nft")
    with open(nft, "w") as f:
        f.write(NFT)
    ns(R, "nft", "-f", nft)
    conf = os.path.join(tmp, "miniupnpd.conf")
    with open(conf, "w") as f:
        f.write("ext_ifname=%s\nlistening_ip=%s\nport=0\nenable_natpmp=no\nenable_upnp=yes\n"
                "secure_mode=yes\nsystem_uptime=yes\\n"
                "lease_file=%s\nuuid=3d3cec3a-8cf0-11e0-98ee-001a6bd2d07b\n"
                "allow 1024-65535 192.168.77.0/24 1024-65535\ndeny 0-65535 0.0.0.0/0 0-65535\n"
                % (TAG + "e", TAG + "br", os.path.join(tmp, "leases")))
    log_path = os.path.join(tmp, "miniupnpd.log")
    log = open(log_path, "w")
    # Its own pid file: the default one, /var/run/miniupnpd.pid, is the
    # machine's, and a daemon finding it held by another run's daemon
    # (a test of another build tree at the same time) exits at once.
    daemon = subprocess.Popen(["ip", "netns", "exec", R, "/usr/sbin/miniupnpd", "-d", "-f", conf,
                               "-P", os.path.join(tmp, "miniupnpd.pid")],
                              stdout=log, stderr=subprocess.STDOUT)
    wait_for_gateway(daemon, log_path)
    return daemon


def wait_for_gateway(daemon, log_path):
    """Returns once the daemon answers discovery (its SSDP socket is bound
    in the router); raises if it exits first or is not up within 60 s."""
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        if daemon.poll() is not None:
            raise RuntimeError("miniupnpd exited: " + open(log_path).read())
        bound = ns(R, "ss", "-Huln", "sport", "=", ":1900", check=False).stdout
        if bound.strip() and "HTTP listening" in open(log_path).read():
            return
        time.sleep(0.05)
    teardown(daemon)
    raise RuntimeError("miniupnpd not up within 60 s: " + open(log_path).read())


def teardown(daemon):
    if daemon is not None:
        daemon.terminate()
        try:
            daemon.wait(5)
        except subprocess.TimeoutExpired:
            daemon.kill()
    for n in (R, L, L2, W, N):
        subprocess.run(["ip", "netns", "del", n], capture_output=True)


# How long a peer's discovery waits for the gateway's answers (5 s in the
# system): it waits that long after the last answer, and miniupnpd in the
# router namespace answers within milliseconds.
DISCOVER_MS = 1000


def start_peer(peer, where, args):
    p = subprocess.Popen(["ip", "netns", "exec", where, peer] + args, stdin=subprocess.PIPE,
                         stdout=subprocess.PIPE, text=True, env={**os.environ, "UPNP_DISCOVER_MS": str(DISCOVER_MS)})
    line = p.stdout.readline().split()
    return p, line


def finish_peer(p):
    p.stdin.write("\n")
    p.stdin.flush()
    out = p.stdout.readline().strip()
    p.wait(30)
    return out


def listed(where):
    return ns(where, "upnpc", "-l", check=False).stdout


def leases(table, description):
    """The lease (seconds left, the last word of its upnpc -l row) of every
    mapping with this description; 0 is a permanent one."""
    out = []
    for row in table.splitlines():
        words = row.split()
        if "'%s'" % description in row and words and words[-1].isdigit():
            out.append(int(words[-1]))
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--peer", required=True)
    a = ap.parse_args()
    if os.geteuid() != 0 or not shutil.which("miniupnpd") and not os.path.exists("/usr/sbin/miniupnpd") \
            or not shutil.which("upnpc"):
        print("skipped: needs root, miniupnpd and upnpc")
        return 77
    if subprocess.run(["ip", "netns", "add", TAG + "probe"], capture_output=True).returncode != 0:
        print("skipped: no network namespaces")
        return 77
    subprocess.run(["ip", "netns", "del", TAG + "probe"], capture_output=True)
    problems = []
    daemon = None
    tmp = tempfile.mkdtemp(prefix="upnp_netns_")
    try:
        daemon = build(tmp)
        # A WAN host reaches a listener of the peer's host through the mapping.
        server = subprocess.Popen(["ip", "netns", "exec", L, "python3", "-c",
                                   "import socket;s=socket.socket();s.setsockopt(socket.SOL_SOCKET,"
                                   "socket.SO_REUSEADDR,1);s.bind(('0.0.0.0',4100));s.listen(1);"
                                   "c,_=s.accept();c.sendall(b'peer here');c.close()"])
        p, line = start_peer(a.peer, L, ["PEERONE", "4100", "4100", "4200"])
        if line[:2] != ["mapped", "0"]:
            problems.append("first run: %s" % line)
        else:
            upload = int(line[2])
            table = listed(L2)
            if "PTL-PEERONE" not in table:
                problems.append("upnpc -l does not list PTL-PEERONE:\n" + table)
            # Leased, never permanent: a killed peer's mappings lapse within the hour.
            got = leases(table, "PTL-PEERONE")
            if not got:
                problems.append("no lease read from upnpc -l:\n" + table)
            for lease in got:
                if not 0 < lease <= 3600:
                    problems.append("mapping leased for %d s:\n%s" % (lease, table))
            got = ns(W, "python3", "-c", "import socket;c=socket.create_connection(('11.22.33.1',%d),5);"
                     "print(c.recv(64).decode())" % upload, check=False).stdout.strip()
            if got != "peer here":
                problems.append("WAN host through port %d read %r" % (upload, got))
        if finish_peer(p) != "unmapped":
            problems.append("no removal")
        if "PTL-PEERONE" in listed(L2):
            problems.append("mappings left after removal")
        server.kill()
        # The preferred port 4300 is held for the other LAN host.
        ns(L2, "upnpc", "-e", "other", "-a", "192.168.77.24", "4300", "4300", "UDP", check=False)
        ns(L2, "upnpc", "-e", "other", "-a", "192.168.77.24", "4300", "4300", "TCP", check=False)
        p, line = start_peer(a.peer, L, ["PEERTWO", "4300", "4300", "0"])
        if line[:2] != ["mapped", "0"]:
            problems.append("taken port run: %s" % line)
        else:
            port = int(line[2])
            if not (11008 <= port <= 36607 and (port - 23 - 11008) % 256 == 0):
                problems.append("chosen port %d is not r * 256 + 23 + 11008" % port)
        finish_peer(p)
        # No gateway at all: 401 after the discovery wait.
        p, line = start_peer(a.peer, N, ["PEERTHREE", "4400", "4400", "0"])
        if line[:2] != ["mapped", "401"]:
            problems.append("without a gateway: %s" % line)
        finish_peer(p)
    finally:
        teardown(daemon)
        shutil.rmtree(tmp, ignore_errors=True)
    for pr in problems:
        print("FAILED:", pr)
    print("ok" if not problems else "%d problem(s)" % len(problems))
    return 0 if not problems else 1


if __name__ == "__main__":
    sys.exit(main())
