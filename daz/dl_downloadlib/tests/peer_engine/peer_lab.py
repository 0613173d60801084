"""What the engine-to-engine acceptance runs are made of: engine processes
(qj_peer_engine, one engine each, own folder, peer id and TCP listen port),
the python3 fake hubs (an index hub and a peer hub), nginx serving the
source at full speed and trickling it, the python3 fake seeder, and the
outside oracles (content_id_oracle.py, sha1sum). Everything listens on
127.0.0.1 on ports chosen at run time and is stopped by its pid.

A lab may also run its servers and engines inside network namespaces: the
`run` hook it is given prefixes every command (see the NAT matrix)."""
import base64
import json
import os
import random
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
DL = os.path.normpath(os.path.join(HERE, "..", ".."))
FAKE_HUB = os.path.join(DL, "..", "hub_client", "fake_hub", "fake_hub.py")
ORACLE = os.path.join(DL, "data_checker", "content_id_oracle.py")
SEEDER = os.path.join(DL, "data_pipe", "p2p_peer_test_seeder.py")
sys.path.insert(0, os.path.join(DL, "data_pipe"))
import p2p_cmd_oracle as wire  # noqa: E402

# Same NAT (bit 2) and TCP mode (bit 11): a peer reached over plain TCP.
TCP_PEER_CAPABILITY = (1 << 2) | (1 << 11)
WAIT = 240  # seconds: every wait is bounded, and long for a loaded machine


def free_port(host="127.0.0.1"):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.bind((host, 0))
    port = s.getsockname()[1]
    s.close()
    return port


def wait_until(what, timeout=WAIT, step=0.1):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        got = what()
        if got:
            return got
        time.sleep(step)
    return what()


def sha1_file(path):
    out = subprocess.run(["sha1sum", path], stdout=subprocess.PIPE, text=True, check=False).stdout
    return out.split(" ")[0] if out else ""


def fields(line):
    """key=value words of one output line."""
    return dict(w.split("=", 1) for w in line.split() if "=" in w)


class Child:
    """A child process whose output goes to a file; stopped by its pid."""

    def __init__(self, args, out_path, run=None):
        self.out_path = out_path
        self.out = open(out_path, "w")
        self.proc = subprocess.Popen((run or []) + list(args), stdout=self.out, stderr=subprocess.STDOUT,
                                     start_new_session=True)

    def text(self):
        try:
            with open(self.out_path, errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def lines(self, prefix):
        return [l for l in self.text().splitlines() if l.startswith(prefix)]

    def stop(self, sig=signal.SIGTERM, timeout=30):
        if self.proc.poll() is None:
            try:
                self.proc.send_signal(sig)
                self.proc.wait(timeout)
            except (subprocess.TimeoutExpired, ProcessLookupError):
                self.proc.kill()
                self.proc.wait()
        self.out.close()


class FakeHub:
    """fake_hub.py: scripted through a file, its requests read from its log;
    `host6`: its IPv6 address instead of ::1."""

    def __init__(self, folder, run=None, host="127.0.0.1", host6=None):
        os.makedirs(folder, exist_ok=True)
        self.script_path = os.path.join(folder, "script.json")
        self.log_path = os.path.join(folder, "requests.log")
        self.script({})
        self.proc = subprocess.Popen((run or []) + ["python3", FAKE_HUB, "--script", self.script_path, "--log",
                                                    self.log_path, "--host", host]
                                     + (["--host6", host6] if host6 else []), stdout=subprocess.PIPE,
                                     text=True, start_new_session=True)
        self.port = int(self.proc.stdout.readline().strip() or 0)

    def script(self, script):
        tmp = self.script_path + ".tmp"
        with open(tmp, "w") as f:
            json.dump(script, f)
        os.replace(tmp, self.script_path)

    def requests(self):
        out = []
        try:
            with open(self.log_path) as f:
                for line in f:
                    try:
                        out.append(json.loads(line))
                    except ValueError:
                        pass
        except OSError:
            pass
        return out

    def framing_b(self, command):
        """The plain packages of the framing B requests of one command."""
        out = []
        for r in self.requests():
            plain = bytes.fromhex(r.get("plain") or "")
            if not r.get("udp") and len(plain) > 12 and plain[12] == command:
                out.append(plain)
        return out

    def phub(self, path):
        """The logged requests to one PHUB path ("/query": the IPv6 peer
        gateway's query)."""
        return [r for r in self.requests() if not r.get("udp") and r.get("request", "").split(" ")[1:2] == [path]]

    def datagrams(self, command):
        """The UDP reports of one command (version, seq, command byte)."""
        out = []
        for r in self.requests():
            plain = bytes.fromhex(r.get("plain") or "")
            if r.get("udp") and len(plain) > 8 and plain[8] == command:
                out.append(plain)
        return out

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(30)


class Lab:
    """A folder with the source file, its content ids from the oracle, nginx,
    the two fake hubs, and the engines started in it."""

    def __init__(self, engine, size, run=None, bind="127.0.0.1"):
        self.engine_path = engine
        self.size = size
        self.run = run
        self.bind = bind
        self.children = []
        # key=value words every engine of the lab is started with.
        self.engine_words = {}
        self.nginx = None
        self.index_hub = self.peer_hub = None
        self.dir = tempfile.mkdtemp(prefix="peer_acc_")
        try:
            self._prepare(size, run, bind)
        except BaseException:
            self.close()
            raise

    def _prepare(self, size, run, bind):
        # nginx's workers read the folder as another user.
        os.chmod(self.dir, 0o755)
        self.www = os.path.join(self.dir, "www")
        os.makedirs(self.www)
        os.chmod(self.www, 0o755)
        self.source = os.path.join(self.www, "source.bin")
        rng = random.Random(74)
        with open(self.source, "wb") as f:
            for at in range(0, size, 1 << 20):
                f.write(rng.randbytes(min(1 << 20, size - at)))
        os.chmod(self.source, 0o644)
        self.sha1 = sha1_file(self.source)
        ids = subprocess.run(["python3", ORACLE, self.source], stdout=subprocess.PIPE, text=True,
                             check=True).stdout.split()
        self.cid, self.gcid, self.bcid = (x.lower() for x in ids[:3])
        self.index_hub = FakeHub(os.path.join(self.dir, "index_hub"), run, bind)
        self.peer_hub = FakeHub(os.path.join(self.dir, "peer_hub"), run, bind)
        self.answer_index()
        self.list_peers([])

    # --- servers ---

    def start_nginx(self, trickle_rate="1m"):
        self.fast_port, self.slow_port = free_port(), free_port()
        d = self.dir
        conf = ("worker_processes 1;\npid %s/nginx.pid;\nerror_log %s/nginx_error.log;\n"
                "events { worker_connections 256; }\nhttp {\n  access_log %s/nginx_access.log;\n"
                "  client_body_temp_path %s/t1; proxy_temp_path %s/t2; fastcgi_temp_path %s/t3;\n"
                "  uwsgi_temp_path %s/t4; scgi_temp_path %s/t5;\n"
                "  server { listen %s:%d; root %s; }\n"
                "  server { listen %s:%d; root %s; limit_rate %s; }\n}\n"
                % (d, d, d, d, d, d, d, d, self.bind, self.fast_port, self.www, self.bind, self.slow_port,
                   self.www, trickle_rate))
        with open(os.path.join(d, "nginx.conf"), "w") as f:
            f.write(conf)
        self.nginx = subprocess.Popen((self.run or []) + ["nginx", "-e", d + "/nginx_error.log", "-p", d, "-c",
                                                          d + "/nginx.conf", "-g", "daemon off;"],
                                      start_new_session=True)
        return self.url(self.fast_port)

    def url(self, port):
        return "http://%s:%d/source.bin" % (self.bind, port)

    def answer_index(self):
        """The index hub gives the oracle's content ids and no mirror."""
        self.index_hub.script({"answers": {
            "2021": {"cid": self.cid, "gcid": self.gcid, "bcid": self.bcid, "file_size": self.size,
                     "gcid_level": 90, "bcid_exists": 1},
            "2023": {"cid": self.cid, "gcid": self.gcid, "file_size": self.size, "servers": []}}})

    def list_peers(self, peers):
        """The peer hub lists these (peer id, host, TCP port[, capability
        word]) for the file."""
        records = [{"peer_id": p[0], "ip": p[1], "tcp_port": p[2],
                    "capability": p[3] if len(p) > 3 else TCP_PEER_CAPABILITY} for p in peers]
        self.peer_hub.script({"answers": {"59": {"cid": self.cid, "gcid": self.gcid, "file_size": self.size,
                                                 "report_time": 5, "peers": records}}})

    def inserted(self, gcid_hex=None):
        """The InsertRC requests (55) that name the file's GCID."""
        gcid = bytes.fromhex(gcid_hex or self.gcid)
        return [p for p in self.peer_hub.framing_b(55) if gcid in p]

    def start_seeder(self, name, options=()):
        log = os.path.join(self.dir, name + ".log")
        proc = subprocess.Popen((self.run or []) + ["python3", SEEDER, self.source, log] + list(options),
                                stdout=subprocess.PIPE, text=True, start_new_session=True)
        port = int(proc.stdout.readline().strip() or 0)
        self.children.append(proc)
        return port, log

    # --- engines ---

    def engine(self, name, peer_id, port=0, hubs=True, run=None, settings=None, program=None, **args):
        """Starts one engine process (under `run`, else the lab's prefix);
        `program` is the engine program to run (the lab's by default, or
        another flavour of it), `args` become its key=value words,
        `settings` ({section: {key: value}}) its settings file, which the
        engine reads at start."""
        folder = os.path.join(self.dir, name)
        os.makedirs(folder, exist_ok=True)
        if settings:
            os.makedirs(os.path.join(folder, "stat"), exist_ok=True)
            with open(os.path.join(folder, "stat", "setting.cfg"), "wb") as f:
                f.write(base64.b64encode(json.dumps({"content": settings}).encode()))
        words = ["dir=" + folder, "peer=" + peer_id, "port=%d" % port, "wait=%d" % args.pop("wait", WAIT)]
        if hubs:
            words += ["index_hub=%d" % self.index_hub.port, "peer_hub=%d" % self.peer_hub.port]
            if self.bind != "127.0.0.1":
                words.append("hub_host=" + self.bind)
        if os.environ.get("PEER_LAB_LOG"):
            words.append("log=1")
        words += ["%s=%s" % (k, v) for k, v in {**self.engine_words, **args}.items()]
        child = Engine(program or self.engine_path, words, os.path.join(self.dir, name + ".out"), folder,
                       run if run is not None else self.run)
        child.port = port
        self.children.append(child)
        return child

    def fetch_folder(self, name):
        folder = os.path.join(self.dir, name + "_out")
        os.makedirs(folder, exist_ok=True)
        return folder

    def close(self):
        for c in self.children:
            if isinstance(c, Child):
                c.stop()
            elif c.poll() is None:
                c.terminate()
                c.wait(30)
        for hub in (self.index_hub, self.peer_hub):
            if hub is not None:
                hub.stop()
        if self.nginx is not None and self.nginx.poll() is None:
            self.nginx.terminate()
            self.nginx.wait(30)
        self.children, self.index_hub, self.peer_hub, self.nginx = [], None, None, None
        if not os.path.isdir(self.dir):
            return
        if os.environ.get("PEER_LAB_KEEP"):
            print("lab kept in", self.dir)
        else:
            shutil.rmtree(self.dir, ignore_errors=True)


class Engine(Child):
    def __init__(self, path, words, out_path, folder, run=None):
        super().__init__([path] + words, out_path, run)
        self.folder = folder

    def ready(self, timeout=WAIT):
        """True once seeding is open."""
        return bool(wait_until(lambda: "READY" in self.text() or "FAILED" in self.text()
                               or self.proc.poll() is not None, timeout)) and "READY" in self.text()

    def task(self, timeout=WAIT):
        """The fields of the TASK line once the fetch ended."""
        wait_until(lambda: self.lines("TASK ") or self.proc.poll() is not None, timeout)
        got = self.lines("TASK ")
        return fields(got[0]) if got else {}

    def peer_bytes_so_far(self):
        got = self.lines("PROGRESS ")
        return int(fields(got[-1]).get("fromPeers", 0)) if got else 0

    def finish(self, timeout=60):
        """Asks a seeding engine to stop; the fields of its UPLOAD line."""
        with open(os.path.join(self.folder, "stop"), "w") as f:
            f.write("x")
        try:
            self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            pass
        got = self.lines("UPLOAD ")
        return fields(got[0]) if got else {}

    def pure_upload(self):
        """The counters of the last "PureUpload" report, which an engine of
        the framework flavour prints once it has ended (see finish)."""
        got = self.lines("PUREUPLOAD ")
        return {k: int(v) for k, v in fields(got[-1]).items()} if got else {}


def handshake(host, port, gcid_hex, size, peer_id=b"PROBEPEER0000001", timeout=30):
    """Sends a peer HANDSHAKE for the file and returns the answer's result
    byte (None when the peer closes or stays silent)."""
    body = wire.enc_fields(wire.HANDSHAKE, 68, {"gcid": bytes.fromhex(gcid_hex), "fileSize": size,
                                                "peerId": peer_id, "internalAddr": b"127.0.0.1"})
    try:
        with socket.create_connection((host, port), timeout=timeout) as s:
            s.sendall(wire.header(68, body, 100) + body)
            head = b""
            while len(head) < 9:
                chunk = s.recv(9 - len(head))
                if not chunk:
                    return None
                head += chunk
            version, length, cmd = struct.unpack("<IIB", head)
            rest = b""
            while len(rest) < length - 1:
                chunk = s.recv(length - 1 - len(rest))
                if not chunk:
                    break
                rest += chunk
            if cmd != 101 or not rest:
                return None
            return rest[0]
    except OSError:
        return None
