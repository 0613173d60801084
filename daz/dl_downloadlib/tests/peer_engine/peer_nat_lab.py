"""Engine processes behind emulated NATs: the NAT namespace rig of the
transport tests with the servers an engine is configured with (NAT-check
pair, NAT server and ping server, super node) and nginx in the wan
namespace, and one qj_peer_engine per LAN or public namespace. Shared by
the NAT matrix test and the peer NAT benchmark (root only).

Layout (wan loopback): 203.0.113.1 and .2 NAT check on ports 8000 and
8001; 203.0.113.4 NAT and ping server, 203.0.113.3 super node, both on
8000 (the transport asks them on the NAT-check port that answered, and
on 8000 before the check has answered);
2001:db8:ffff::1 and ::3 the same for IPv6; nginx on 203.0.113.5:8080.
The fake peer hub, started on first use, listens on 203.0.113.1 and on
2001:db8:ffff::1 (its IPv6 gateway) on a port of its own."""
import base64
import ipaddress
import json
import os
import re
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
NETNS = os.path.join(HERE, "..", "..", "..", "ptl", "transport", "discovery", "netns")
sys.path.insert(0, NETNS)
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "ptl", "transport", "udt", "netns"))
import nat_netns_test  # noqa: E402
import netns_lab  # noqa: E402

ORACLE = os.path.join(HERE, "..", "..", "data_checker", "content_id_oracle.py")
CHECK_PORTS = (8000, 8001)
NGINX = "203.0.113.5:8080"
# The address each namespace's engine has, and the one a peer outside its
# NAT sees it at.
LOCAL = {"peerA": "10.10.1.2", "peerB": "10.10.2.2", "pub": "192.0.2.2"}
OUTSIDE = {"peerA": "203.0.113.18", "peerB": "203.0.113.22", "pub": "192.0.2.2"}
LOCAL6 = {"peerA": "2001:db8:1::2", "peerB": "2001:db8:2::2"}
TCP_PORT, UDT_PORT, BROKER_PORT = 40300, 40310, 40320
SEEDER_ID, FETCHER_ID = "SEEDERPEERAAAA01", "FETCHERPEERBB001"
HUB_HOST = "203.0.113.1"
# The peer hub's IPv6 gateway: an address of the wan namespace's loopback
# that the LAN peers route to through their routers.
HUB_HOST6 = "2001:db8:ffff::1"

# Capability words: a peer of the new transport (new P2P, transfer layer,
# new UDT), natted, able to punch holes over IPv6.
CAP_PUBLIC = (1 << 3) | (1 << 5) | (1 << 6)
CAP_NATTED = CAP_PUBLIC | 1
CAP_V6_PUNCH = CAP_NATTED | (1 << 22)


# The engines under test wait on the rig's servers and run their connectors'
# rounds this many times faster than the product does (qj_peer_engine's
# ptl_waits): a NAT check behind masquerade then waits out the two steps its
# NAT drops in about six seconds instead of half a minute. An answer that
# does come still has every resend of its step to arrive in (3 s), and
# each row runs the same sequence of requests as with the product's waits.
PTL_WAITS = 5


def can_run():
    why = netns_lab.can_run()
    for tool in ("nft", "nginx"):
        if why is None and not shutil.which(tool):
            why = "no %s here" % tool
    return why


class EngineLab(nat_netns_test.NatLab):
    """The rig with the engine's servers and nginx serving `www`."""

    def __init__(self, www):
        super().__init__()
        self.www = www

    def start_servers(self):
        self._addr("wan", "lo", "203.0.113.4/32", "203.0.113.5/32")
        self.server("natcheck", "--addr1", "203.0.113.1", "--addr2", "203.0.113.2", "--port1", str(CHECK_PORTS[0]),
                    "--port2", str(CHECK_PORTS[1]))
        self.server("sn", "--nat4", "203.0.113.4", "--sn4", "203.0.113.3", "--nat6", "2001:db8:ffff::1",
                    "--sn6", "2001:db8:ffff::3", "--port", str(CHECK_PORTS[0]))
        d = os.path.join(self.www, ".nginx")
        os.makedirs(d, exist_ok=True)
        with open(os.path.join(d, "nginx.conf"), "w") as f:
            f.write("worker_processes 1;\nuser root root;\npid %s/nginx.pid;\nerror_log %s/error.log;\n"
                    "events { worker_connections 64; }\nhttp {\n  access_log off;\n"
                    "  client_body_temp_path %s/t1; proxy_temp_path %s/t2; fastcgi_temp_path %s/t3;\n"
                    "  uwsgi_temp_path %s/t4; scgi_temp_path %s/t5;\n  sendfile on;\n"
                    "  server { listen %s; root %s; }\n}\n" % ((d,) * 7 + (NGINX, self.www)))
        p = subprocess.Popen(["ip", "netns", "exec", self.names["wan"], "nginx", "-p", d, "-c", d + "/nginx.conf",
                              "-g", "daemon off;"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.procs.append(p)
        for _ in range(100):
            if self.ns("wan", "curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "http://%s/" % NGINX,
                       check=False).stdout.strip() not in ("", "000"):
                return
            time.sleep(0.1)
        raise RuntimeError("nginx did not start")

    def _stop(self):
        for p in self.procs:
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()


def content_ids(path):
    out = subprocess.run([sys.executable, ORACLE, path], check=True, stdout=subprocess.PIPE, text=True).stdout
    cid, gcid, bcid = out.split()[:3]
    return cid, gcid, bcid


def sha1(path):
    if not os.path.exists(path):
        return ""
    return subprocess.run(["sha1sum", path], stdout=subprocess.PIPE, text=True).stdout.split()[0]


def make_source(path, size, seed=82):
    """`size` bytes that repeat nowhere (a counter through SHAKE-256)."""
    import hashlib
    with open(path, "wb") as f:
        left, block = size, 0
        while left > 0:
            chunk = hashlib.shake_256(b"%d:%d" % (seed, block)).digest(min(left, 1 << 20))
            f.write(chunk)
            left -= len(chunk)
            block += 1


def source_tree(root, size):
    """The folder nginx serves, under `root` (which the engines' users can
    enter), and the path of the `size`-byte source file made in it."""
    os.chmod(root, 0o755)
    www = os.path.join(root, "www")
    os.makedirs(www)
    source = os.path.join(www, "source.bin")
    make_source(source, size)
    return www, source


def write_settings(folder, udt_port, broker_port, p2p=None):
    """The engine's stored settings (Base64 of the JSON document): the
    servers of the rig, the transport's fixed ports and `p2p`'s other
    "P2P" settings."""
    doc = {"content": {
        "server": {"ping_host": "203.0.113.4", "nat_host": "203.0.113.4", "nat_ipv6_host": "2001:db8:ffff::1",
                   "nat_check_host": "203.0.113.1", "nat_check_ports": str(CHECK_PORTS[0])},
        "P2P": {"udt_listen_port_first": udt_port, "udt_listen_port_last": udt_port,
                "tcp_broker_listen_port_first": broker_port, "tcp_broker_listen_port_last": broker_port,
                **(p2p or {})}}}
    os.makedirs(os.path.join(folder, "stat"), exist_ok=True)
    with open(os.path.join(folder, "stat", "setting.cfg"), "wb") as f:
        f.write(base64.b64encode(json.dumps(doc).encode()))


def fields(text, prefix):
    """The key=value fields of every line starting with `prefix`."""
    out = []
    for line in text.splitlines():
        if line.startswith(prefix + " "):
            out.append(dict(re.findall(r"(\w+)=(\S+)", line)))
    return out


class Engines:
    """One seeder and its fetchers in the namespaces of a lab, in folders
    under `root` made fresh for each row."""

    def __init__(self, lab, engine, root, source, prefix=(), seeder_prefix=None):
        self.lab, self.engine, self.root, self.source = lab, engine, root, source
        self.prefix = list(prefix)  # e.g. taskset -c 2-5
        # The seeder's own, where it must not share the fetcher's CPUs.
        self.seeder_prefix = self.prefix if seeder_prefix is None else list(seeder_prefix)
        self.size = os.path.getsize(source)
        self.cid, self.gcid, self.bcid = content_ids(source)
        self.seeder = None
        self._hub = None
        self.p2p = {}  # further "P2P" settings of the engines started next
        # The families whose super node must have recorded an engine (its
        # PingSN answered) before it seeds or fetches: "4", "6" or "46".
        self.sn = "4"
        # Added to every port: a row on new ports meets no connection-
        # tracking entry (and so no NAT mapping) an earlier row left.
        self.offset = 0

    def udt_port(self):
        """The seeder's UDT port."""
        return UDT_PORT + self.offset

    def _run(self, key, name, args, out):
        folder = os.path.join(self.root, name)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        mine = 0 if name == "seeder" else 1
        write_settings(folder, UDT_PORT + self.offset + mine, BROKER_PORT + self.offset + mine, self.p2p)
        log = open(out, "w")
        prefix = self.seeder_prefix if name == "seeder" else self.prefix
        p = subprocess.Popen(["ip", "netns", "exec", self.lab.names[key]] + prefix + [self.engine, "dir=" + folder]
                             + args + ["ptl_waits=%d" % PTL_WAITS],
                             stdout=log, stderr=subprocess.STDOUT)
        log.close()
        return p, folder

    # The NAT check of an engine behind a NAT waits out the answers its
    # NAT drops (with the transport's own waits, up to half a minute; see
    # PTL_WAITS). The wait for the super node's answer that follows has as
    # long again. Both bounds stay those of the unshortened waits.
    NAT_WAIT = 60

    def ready_mark(self):
        """The file a fetcher started beside the seeder waits for."""
        return os.path.join(self.root, "seeder.ready")

    def start_seeder(self, key, wait=300):
        out = os.path.join(self.root, "seeder.out")
        self.seeder_out = out
        if os.path.exists(self.ready_mark()):
            os.remove(self.ready_mark())
        self.seeder, self.seeder_dir = self._run(
            key, "seeder", ["peer=" + SEEDER_ID, "port=%d" % (TCP_PORT + self.offset), "wait=%d" % wait,
                            "seed=" + self.source, "cid=" + self.cid, "gcid=" + self.gcid, "size=%d" % self.size,
                            "natwait=%d" % self.NAT_WAIT, "sn=" + self.sn], out)

    def seeder_ready(self):
        """True once the seeder reports seeding open: after its NAT check
        and its super node's answer, each bounded by NAT_WAIT."""
        end = time.monotonic() + 2 * self.NAT_WAIT + 60
        while time.monotonic() < end:
            text = open(self.seeder_out).read()
            if "READY" in text:
                open(self.ready_mark(), "w").close()
                return True
            if "FAILED" in text or self.seeder.poll() is not None:
                return False
            time.sleep(0.1)
        return False

    def stop_seeder(self):
        if self.seeder is None:
            return ""
        open(os.path.join(self.seeder_dir, "stop"), "w").close()
        try:
            self.seeder.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.seeder.kill()
            self.seeder.wait()
        self.seeder = None
        return open(self.seeder_out).read()

    def peer_hub(self):
        """The fake peer hub in the wan namespace (on 203.0.113.1, its IPv6
        gateway on 2001:db8:ffff::1), started on first use and stopped with
        the lab."""
        if self._hub is None:
            import peer_lab
            self._hub = peer_lab.FakeHub(os.path.join(self.root, "peer_hub"),
                                         ["ip", "netns", "exec", self.lab.names["wan"]], HUB_HOST, HUB_HOST6)
            self.lab.procs.append(self._hub.proc)
        return self._hub

    def list_seeder(self, peer_host, cap, peer_v6=""):
        """The peer hub lists the seeder for the file with its TCP and UDT
        ports and capability word `cap`: at `peer_host` in the answer of
        its IPv4 query (command 59) or, with `peer_v6`, at that address in
        its IPv6 gateway's answer ("/query") alone, the IPv4 answer then
        listing no peer."""
        tcp, udt = TCP_PORT + self.offset, self.udt_port()
        record = {"peer_id": SEEDER_ID, "ip": peer_host, "tcp_port": tcp, "udp_port": udt, "capability": cap}
        script = {"answers": {"59": {"cid": self.cid.lower(), "gcid": self.gcid.lower(), "file_size": self.size,
                                     "report_time": 5, "peers": [] if peer_v6 else [record]}}}
        if peer_v6:
            # The gateway's PeerIP carries the 16 address bytes.
            script["phub_answers"] = {"/query": {
                "GCID": self.gcid.lower(), "FileSize": self.size, "QueryInterval": 60, "TotalPeers": 1,
                "Peers": [{"PeerID": SEEDER_ID, "PeerIP": {"hex": ipaddress.IPv6Address(peer_v6).packed.hex()},
                           "TCPPort": tcp, "UDPPort": udt, "PeerCapability": cap}]}}
        self.peer_hub().script(script)

    def start_fetch(self, key, name, peer_host, cap, conn=0, peer_v6="", url="", wait=120, hub=False):
        """Starts a fetcher; with a seeder running, it starts its task once
        the seeder is open. With `hub` it learns the seeder from the peer
        hub (list_seeder: by its IPv6 address alone where `peer_v6` names
        it), else it is given it. finish_fetch waits for its end."""
        out = os.path.join(self.root, name + ".out")
        target = os.path.join(self.root, name + ".files")
        shutil.rmtree(target, ignore_errors=True)
        os.makedirs(target)
        args = ["peer=" + FETCHER_ID, "port=0", "wait=%d" % wait, "fetch=" + target, "cid=" + self.cid,
                "gcid=" + self.gcid, "bcid=" + self.bcid, "size=%d" % self.size]
        if self.seeder is not None:
            args += ["sn=" + self.sn, "after=" + self.ready_mark()]
        if peer_host is not None and hub:
            self.list_seeder(peer_host, cap, peer_v6)
            args += ["natwait=%d" % self.NAT_WAIT, "peer_hub=%d" % self.peer_hub().port, "hub_host=" + HUB_HOST]
            if peer_v6:
                args.append("hub_host6=" + HUB_HOST6)
        elif peer_host is not None:  # None: no peer, the origin alone
            args += ["natwait=%d" % self.NAT_WAIT, "cap=%d" % cap, "udp=%d" % self.udt_port(),
                     "from=%s:%d:%s" % (peer_host or "-", TCP_PORT + self.offset, SEEDER_ID)]
            if peer_v6:
                args.append("from6=" + peer_v6)
        if conn:
            args.append("conn=%d" % conn)
        if url:
            args.append("url=" + url)
        p, _ = self._run(key, name, args, out)
        return p, out, target, wait

    def finish_fetch(self, started):
        """Its output and the sha1 of its file."""
        p, out, target, wait = started
        try:
            p.wait(timeout=wait + 2 * self.NAT_WAIT + 150)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()
        return open(out).read(), sha1(os.path.join(target, "file.bin"))

    def fetch(self, *args, **kw):
        return self.finish_fetch(self.start_fetch(*args, **kw))


def curl_rate(lab, key, url, dest, prefix=()):
    """Bytes per second of curl -o from `url` in namespace `key`."""
    r = lab.ns(key, *prefix, "curl", "-s", "-o", dest, "-w", "%{size_download} %{time_total}", url)
    size, seconds = r.stdout.split()
    return float(size) / max(float(seconds), 1e-6)
