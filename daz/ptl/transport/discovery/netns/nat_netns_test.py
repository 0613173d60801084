#!/usr/bin/env python3
"""NAT traversal between network namespaces, made and removed here (root
only; nothing outside the namespaces changes). A wan namespace holds the
python servers (NAT-check pair, NAT server and super node) on
203.0.113.0/24 and 2001:db8:ffff::/64; routers natA and natB translate
the LANs 10.10.1.0/24 and 10.10.2.0/24 with nftables (masquerade, masquerade
random, or masquerade plus a DNAT of the mapped port back: full cone) and
pass IPv6 untranslated behind a forward filter that admits only
established and related traffic; a public peer sits on 192.0.2.0/24.

Rows: the NAT type each kind gives; UDT connections by hole punching
(IPv4 and IPv6), brokered from the public peer and direct to it, with
1 MiB each way intact; 209 between two random NATs. Exit 77 (skipped)
without root, namespaces or nftables."""
import argparse
import json
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "udt", "netns"))
import netns_lab  # noqa: E402

SERVERS = os.path.join(HERE, "nat_servers.py")
MIB = 1 << 20
NAT_PORT = 6000
CHECK_PORTS = (3478, 3479)


def sh(*args, check=True):
    return netns_lab.sh(*args, check=check)


class NatLab(netns_lab.NamespaceLab):
    """The namespaces; names carry this process's id, so that other runs
    on the machine never meet them."""

    def __init__(self):
        tag = "%d" % os.getpid()
        self.names = {k: "nt%s%s" % (k, tag) for k in ("wan", "natA", "natB", "peerA", "peerB", "pub")}
        self.procs = []

    def namespaces(self):
        return self.names.values()

    def ns(self, key, *args, check=True):
        return super().ns(self.names[key], *args, check=check)

    def _link(self, a, a_dev, b, b_dev):
        self.ns(a, "ip", "link", "add", a_dev, "type", "veth", "peer", "name", "tmp" + b_dev)
        self.ns(a, "ip", "link", "set", "tmp" + b_dev, "netns", self.names[b])
        self.ns(b, "ip", "link", "set", "tmp" + b_dev, "name", b_dev)
        self.ns(a, "ip", "link", "set", a_dev, "up")
        self.ns(b, "ip", "link", "set", b_dev, "up")

    def _addr(self, key, dev, *addrs):
        for addr in addrs:
            extra = ["nodad"] if ":" in addr else []
            self.ns(key, "ip", "addr", "add", addr, "dev", dev, *extra)

    def _up(self):
        for n in self.names.values():
            sh("ip", "netns", "add", n)
        for k in self.names:
            self.ns(k, "ip", "link", "set", "lo", "up")
        self._link("wan", "toA", "natA", "wan")
        self._link("wan", "toB", "natB", "wan")
        self._link("wan", "toP", "pub", "eth0")
        self._link("natA", "lan", "peerA", "eth0")
        self._link("natB", "lan", "peerB", "eth0")
        self._addr("wan", "lo", "203.0.113.1/32", "203.0.113.2/32", "203.0.113.3/32", "2001:db8:ffff::1/128",
                   "2001:db8:ffff::3/128")
        self._addr("wan", "toA", "203.0.113.17/30", "2001:db8:ffff:1::1/64")
        self._addr("natA", "wan", "203.0.113.18/30", "2001:db8:ffff:1::2/64")
        self._addr("wan", "toB", "203.0.113.21/30", "2001:db8:ffff:2::1/64")
        self._addr("natB", "wan", "203.0.113.22/30", "2001:db8:ffff:2::2/64")
        self._addr("wan", "toP", "192.0.2.1/24")
        self._addr("pub", "eth0", "192.0.2.2/24")
        self._addr("natA", "lan", "10.10.1.1/24", "2001:db8:1::1/64")
        self._addr("peerA", "eth0", "10.10.1.2/24", "2001:db8:1::2/64")
        self._addr("natB", "lan", "10.10.2.1/24", "2001:db8:2::1/64")
        self._addr("peerB", "eth0", "10.10.2.2/24", "2001:db8:2::2/64")
        self.ns("wan", "ip", "-6", "route", "add", "2001:db8:1::/64", "via", "2001:db8:ffff:1::2")
        self.ns("wan", "ip", "-6", "route", "add", "2001:db8:2::/64", "via", "2001:db8:ffff:2::2")
        for r, up in (("natA", "203.0.113.17"), ("natB", "203.0.113.21")):
            self.ns(r, "ip", "route", "add", "default", "via", up)
        self.ns("natA", "ip", "-6", "route", "add", "default", "via", "2001:db8:ffff:1::1")
        self.ns("natB", "ip", "-6", "route", "add", "default", "via", "2001:db8:ffff:2::1")
        self.ns("peerA", "ip", "route", "add", "default", "via", "10.10.1.1")
        self.ns("peerB", "ip", "route", "add", "default", "via", "10.10.2.1")
        self.ns("peerA", "ip", "-6", "route", "add", "default", "via", "2001:db8:1::1")
        self.ns("peerB", "ip", "-6", "route", "add", "default", "via", "2001:db8:2::1")
        self.ns("pub", "ip", "route", "add", "default", "via", "192.0.2.1")
        for r in ("wan", "natA", "natB"):
            self.ns(r, "sysctl", "-q", "-w", "net.ipv4.ip_forward=1")
            self.ns(r, "sysctl", "-q", "-w", "net.ipv6.conf.all.forwarding=1")
        self.nat("natA", "masquerade")
        self.nat("natB", "masquerade")
        self.start_servers()

    def start_servers(self):
        self.server("natcheck", "--addr1", "203.0.113.1", "--addr2", "203.0.113.2", "--port1", str(CHECK_PORTS[0]),
                    "--port2", str(CHECK_PORTS[1]))
        self.server("sn", "--nat4", "203.0.113.1", "--sn4", "203.0.113.3", "--nat6", "2001:db8:ffff::1",
                    "--sn6", "2001:db8:ffff::3", "--port", str(NAT_PORT))

    def nat(self, router, kind, full_cone_port=0):
        """kind: masquerade or random; a port makes it full cone for that
        port of the LAN peer."""
        lan = "10.10.1.2" if router == "natA" else "10.10.2.2"
        rules = ["flush ruleset",
                 "table ip nat {",
                 " chain outbound {",
                 "  type nat hook postrouting priority srcnat; policy accept;",
                 '  oifname "wan" masquerade%s' % (" random" if kind == "random" else ""),
                 " }"]
        if full_cone_port:
            rules += [" chain inbound {",
                      "  type nat hook prerouting priority dstnat; policy accept;",
                      '  iifname "wan" udp dport %d dnat to %s:%d' % (full_cone_port, lan, full_cone_port),
                      " }"]
        # Unsolicited traffic from the wan to the router itself is dropped
        # before its connection-tracking entry is kept, as a home router
        # does; a kept entry would take the port the next mapping wants.
        rules += ["}",
                  "table ip filter {",
                  " chain wanin {",
                  "  type filter hook input priority filter; policy accept;",
                  '  iifname "wan" ct state new drop',
                  " }",
                  "}",
                  "table ip6 filter {",
                  " chain guard {",
                  "  type filter hook forward priority filter; policy drop;",
                  "  ct state established,related accept",
                  '  iifname "lan" accept',
                  " }",
                  "}"]
        subprocess.run(["ip", "netns", "exec", self.names[router], "nft", "-f", "-"], input="\n".join(rules) + "\n",
                       text=True, check=True)

    def server(self, *args):
        p = subprocess.Popen(["ip", "netns", "exec", self.names["wan"], sys.executable, SERVERS] + list(args),
                             stdout=subprocess.PIPE, text=True, cwd=HERE)
        self.procs.append(p)
        if p.stdout.readline().strip() != "ready":
            raise RuntimeError("server %s did not start" % args[0])

    def peer(self, key, program, *args):
        return subprocess.Popen(["ip", "netns", "exec", self.names[key], program] + list(args),
                                stdout=subprocess.PIPE, text=True)

    def _stop(self):
        for p in self.procs:
            p.kill()
            p.wait()


LOCAL = {"peerA": "10.10.1.2", "peerB": "10.10.2.2", "pub": "192.0.2.2"}


def common(key, peer_id):
    # The public peer has no IPv6.
    v6 = [] if key == "pub" else ["--nat6-server", "2001:db8:ffff::1"]
    return ["--id", peer_id, "--local-ip", LOCAL[key], "--nat-server", "203.0.113.1", "--server-port", str(NAT_PORT),
            "--natcheck-host", "203.0.113.1", "--natcheck-ports", str(CHECK_PORTS[0])] + v6


def finish(p, timeout):
    try:
        out, _ = p.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        p.kill()
        out, _ = p.communicate()
    lines = [l for l in out.strip().splitlines() if l.startswith("{")]
    return json.loads(lines[-1]) if lines else {}


def natcheck(lab, peer, key, port=0):
    p = lab.peer(key, peer, "--role", "natcheck", "--limit-ms", "20000", "--udp-port", str(port),
                 *common(key, "check-" + key))
    return p


def connection(lab, peer, caller, callee, strategy, callee_port, peer_addr=None, nbytes=MIB):
    acc = lab.peer(callee, peer, "--role", "accept", "--udp-port", str(callee_port), "--bytes", str(nbytes),
                   "--limit-ms", "20000", *common(callee, "peer-" + callee))
    line = acc.stdout.readline()
    if '"registered":true' not in line:
        acc.kill()
        acc.wait()
        return {}, {"registered": False}
    args = ["--role", "connect", "--strategy", strategy, "--peer-id", "peer-" + callee, "--bytes", str(nbytes),
            "--limit-ms", "15000"]
    if peer_addr:
        args += ["--peer-addr", peer_addr]
    con = lab.peer(caller, peer, *args, *common(caller, "peer-" + caller))
    a = finish(con, 60)
    if a.get("break") or not a.get("opened"):
        acc.kill()
    b = finish(acc, 60)
    return a, b


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--peer", required=True)
    args = ap.parse_args()
    why = netns_lab.can_run()
    if why is None and not shutil.which("nft"):
        why = "no nft here"
    if why:
        print("skipped: " + why)
        return 77
    problems = []

    def expect(name, ok, detail):
        print("%-44s %s %s" % (name, "ok" if ok else "FAILED", detail), flush=True)
        if not ok:
            problems.append(name)

    def streamed(a, b):
        return (a.get("received") == MIB and b.get("received") == MIB and a.get("mismatch") == -1 and
                b.get("mismatch") == -1 and a.get("connectResult") == 8)

    start = time.time()
    with NatLab() as lab:
        lab.nat("natB", "random")
        runs = {k: natcheck(lab, args.peer, k) for k in ("peerA", "peerB", "pub")}
        got = {k: finish(p, 40) for k, p in runs.items()}
        t = got["peerA"].get("natType", 0)
        expect("NAT check behind masquerade", t == 0x00030100, hex(t))
        t = got["peerB"].get("natType", 0)
        expect("NAT check behind masquerade random", (t >> 8) & 0xFF == 3, hex(t))
        t = got["pub"].get("natType", 0)
        expect("NAT check of the public peer", t == 0xFFFFFFFD, hex(t))
        lab.nat("natA", "masquerade", full_cone_port=40000)
        t = finish(natcheck(lab, args.peer, "peerA", 40000), 40).get("natType", 0)
        expect("NAT check behind full cone", (t >> 16) == 1, hex(t))

        lab.nat("natA", "masquerade")
        lab.nat("natB", "masquerade")
        a, b = connection(lab, args.peer, "peerA", "peerB", "punch", 40100)
        expect("punch hole, both behind masquerade", streamed(a, b) and a.get("connectorStat", 0) & 0x2D == 0x2D,
               "%s / %s" % (a, b))
        a, b = connection(lab, args.peer, "peerA", "peerB", "punch", 40101, "[2001:db8:2::2]:40101")
        expect("IPv6 punch hole through the filters", streamed(a, b), "%s / %s" % (a, b))
        a, b = connection(lab, args.peer, "peerA", "pub", "direct", 40102, "192.0.2.2:40102")
        expect("UDT direct to the public peer", streamed(a, b), "%s / %s" % (a, b))
        a, b = connection(lab, args.peer, "pub", "peerA", "broker", 40103)
        expect("UDT broker from the public peer", streamed(a, b) and b.get("strategy") == 2, "%s / %s" % (a, b))

        lab.nat("natA", "random")
        lab.nat("natB", "random")
        a, b = connection(lab, args.peer, "peerA", "peerB", "punch", 40104)
        expect("punch hole, both behind random: 209", a.get("break") == 209, "%s" % a)
    print("%d problems, %.1f s" % (len(problems), time.time() - start))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
