"""Two peers in network namespaces of their own, joined through a router
namespace, all made and removed by the caller (root only). Addresses come
from the documentation ranges: peer A 192.0.2.1/24, peer B 198.51.100.1/24,
the router .254 on each side. Nothing outside the namespaces changes.

Without a relay the router forwards in the kernel. With one, policy routes
send what comes from each peer into a TUN device of the relay, which writes
it into the other device after its impairment schedule."""
import os
import subprocess
import time
import uuid

ADDR_A = "192.0.2.1"
ADDR_B = "198.51.100.1"
ADDR6_A = "2001:db8:a::1"
ADDR6_B = "2001:db8:b::1"


def sh(*args, check=True, **kw):
    return subprocess.run(list(args), check=check, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **kw)


def can_run():
    if os.geteuid() != 0:
        return "needs root for network namespaces"
    try:
        sh("ip", "netns", "list")
    except (OSError, subprocess.CalledProcessError) as e:
        return "no ip netns here: %s" % e
    if not os.path.exists("/dev/net/tun"):
        return "no /dev/net/tun"
    return None


class NamespaceLab:
    """Network namespaces made on entering (by _up) and removed on leaving,
    also when making them fails half way. A lab lists its namespaces in
    namespaces() and ends what it started inside them in _stop()."""

    def namespaces(self):
        raise NotImplementedError

    def _up(self):
        raise NotImplementedError

    def _stop(self):
        pass

    def ns(self, name, *args, check=True):
        return sh("ip", "netns", "exec", name, *args, check=check)

    def __enter__(self):
        try:
            self._up()
        except Exception:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *exc):
        self._stop()
        for n in self.namespaces():
            sh("ip", "netns", "del", n, check=False)
        return False


class Lab(NamespaceLab):
    def __init__(self, relay_args=None, rate_mbit=None):
        tag = "%dx%s" % (os.getpid(), uuid.uuid4().hex[:4])
        self.ns_a, self.ns_b, self.ns_r = "udtA" + tag, "udtB" + tag, "udtR" + tag
        self.relay_args = relay_args
        self.rate_mbit = rate_mbit
        self.relay = None

    def namespaces(self):
        return (self.ns_a, self.ns_b, self.ns_r)

    def _up(self):
        for n in self.namespaces():
            sh("ip", "netns", "add", n)
            self.ns(n, "ip", "link", "set", "lo", "up")
            # No duplicate-address detection on the links made next: their
            # link-local addresses (which neighbour discovery and the
            # routers' answers use) are usable at once, not seconds later.
            for k in ("all", "default"):
                self.ns(n, "sysctl", "-q", "-w", "net.ipv6.conf.%s.accept_dad=0" % k)
        # veth pairs made inside the router namespace, then one end moved.
        self.ns(self.ns_r, "ip", "link", "add", "ra", "type", "veth", "peer", "name", "pa")
        self.ns(self.ns_r, "ip", "link", "add", "rb", "type", "veth", "peer", "name", "pb")
        self.ns(self.ns_r, "ip", "link", "set", "pa", "netns", self.ns_a)
        self.ns(self.ns_r, "ip", "link", "set", "pb", "netns", self.ns_b)
        self.ns(self.ns_a, "ip", "addr", "add", ADDR_A + "/24", "dev", "pa")
        self.ns(self.ns_b, "ip", "addr", "add", ADDR_B + "/24", "dev", "pb")
        self.ns(self.ns_r, "ip", "addr", "add", "192.0.2.254/24", "dev", "ra")
        self.ns(self.ns_r, "ip", "addr", "add", "198.51.100.254/24", "dev", "rb")
        for n, dev in ((self.ns_a, "pa"), (self.ns_b, "pb"), (self.ns_r, "ra"), (self.ns_r, "rb")):
            self.ns(n, "ip", "link", "set", dev, "up")
        # nodad: the addresses are usable at once.
        self.ns(self.ns_a, "ip", "-6", "addr", "add", ADDR6_A + "/64", "dev", "pa", "nodad")
        self.ns(self.ns_b, "ip", "-6", "addr", "add", ADDR6_B + "/64", "dev", "pb", "nodad")
        self.ns(self.ns_r, "ip", "-6", "addr", "add", "2001:db8:a::fe/64", "dev", "ra", "nodad")
        self.ns(self.ns_r, "ip", "-6", "addr", "add", "2001:db8:b::fe/64", "dev", "rb", "nodad")
        self.ns(self.ns_a, "ip", "route", "add", "default", "via", "192.0.2.254")
        self.ns(self.ns_b, "ip", "route", "add", "default", "via", "198.51.100.254")
        self.ns(self.ns_a, "ip", "-6", "route", "add", "default", "via", "2001:db8:a::fe")
        self.ns(self.ns_b, "ip", "-6", "route", "add", "default", "via", "2001:db8:b::fe")
        # These sysctls belong to the router namespace alone.
        self.ns(self.ns_r, "sysctl", "-q", "-w", "net.ipv4.ip_forward=1")
        self.ns(self.ns_r, "sysctl", "-q", "-w", "net.ipv6.conf.all.forwarding=1")
        for k in ("all", "default", "ra", "rb"):
            self.ns(self.ns_r, "sysctl", "-q", "-w", "net.ipv4.conf.%s.rp_filter=0" % k)
        if self.rate_mbit:
            for n, dev in ((self.ns_a, "pa"), (self.ns_b, "pb")):
                self.ns(n, "tc", "qdisc", "add", "dev", dev, "root", "tbf", "rate", "%dmbit" % self.rate_mbit,
                        "burst", "64kb", "latency", "200ms")
        if self.relay_args is not None:
            for t in ("ta", "tb"):
                self.ns(self.ns_r, "ip", "tuntap", "add", "dev", t, "mode", "tun")
                self.ns(self.ns_r, "ip", "link", "set", t, "up")
                self.ns(self.ns_r, "sysctl", "-q", "-w", "net.ipv4.conf.%s.rp_filter=0" % t)
                self.ns(self.ns_r, "sysctl", "-q", "-w", "net.ipv4.conf.%s.accept_local=1" % t)
            self.ns(self.ns_r, "ip", "rule", "add", "iif", "ra", "table", "100")
            self.ns(self.ns_r, "ip", "route", "add", "default", "dev", "ta", "table", "100")
            self.ns(self.ns_r, "ip", "rule", "add", "iif", "rb", "table", "200")
            self.ns(self.ns_r, "ip", "route", "add", "default", "dev", "tb", "table", "200")
            relay = os.path.join(os.path.dirname(os.path.abspath(__file__)), "impair_relay.py")
            self.relay = subprocess.Popen(["ip", "netns", "exec", self.ns_r, "python3", relay, "ta", "tb"]
                                          + list(self.relay_args), stdout=subprocess.PIPE, text=True)
            line = self.relay.stdout.readline()
            if line.strip() != "ready":
                raise RuntimeError("relay did not start")

    def popen_a(self, args, **kw):
        return subprocess.Popen(["ip", "netns", "exec", self.ns_a] + list(args), **kw)

    def popen_b(self, args, **kw):
        return subprocess.Popen(["ip", "netns", "exec", self.ns_b] + list(args), **kw)

    def _stop(self):
        if self.relay is not None:
            self.relay.terminate()
            try:
                self.relay.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.relay.kill()
                self.relay.wait()


def pattern(total, seed):
    """The bytes of UdtStreamEnd's pattern (StreamPatternByte)."""
    import struct
    out = bytearray()
    mask = (1 << 64) - 1
    s = (seed << 17) & mask
    pack = struct.Struct("<Q").pack
    for block in range((total + 7) // 8):
        x = ((block * 0x9E3779B97F4A7C15) & mask) ^ s
        x ^= x >> 29
        out += pack(x)
    return bytes(out[:total])


def run_stream(lab, peer, send_a, send_b, obscure=0, port=40000, limit_ms=600000, ipv6=False, sha1=True):
    """Runs one stream each way at once (over IPv6 when asked); returns the
    two peers' JSON. Without sha1 the peers only check the bytes against
    the pattern."""
    import json
    to = ADDR6_B if ipv6 else ADDR_B
    extra = [] if sha1 else ["--hash", "0"]
    accept = lab.popen_b([peer, "--role", "accept", "--bind", ADDR_B, "--port", str(port), "--send", str(send_b),
                          "--recv", str(send_a), "--send-seed", "2", "--recv-seed", "1",
                          "--limit-ms", str(limit_ms)] + extra, stdout=subprocess.PIPE, text=True)
    time.sleep(0.3)  # the acceptor's socket is bound; the syn is resent anyway
    conn = lab.popen_a([peer, "--role", "connect", "--bind", ADDR_A, "--port", str(port + 1),
                        "--peer", "%s:%d" % (to, port), "--send", str(send_a), "--recv", str(send_b),
                        "--send-seed", "1", "--recv-seed", "2", "--obscure", str(obscure),
                        "--limit-ms", str(limit_ms)] + extra, stdout=subprocess.PIPE, text=True)
    try:
        out_a, _ = conn.communicate(timeout=limit_ms / 1000 + 60)
        out_b, _ = accept.communicate(timeout=60)
    finally:
        # A peer that did not end by itself is stopped before its namespace goes.
        for p in (conn, accept):
            if p.poll() is None:
                p.kill()
                p.wait()
    return json.loads(out_a.strip().splitlines()[-1]), json.loads(out_b.strip().splitlines()[-1])
