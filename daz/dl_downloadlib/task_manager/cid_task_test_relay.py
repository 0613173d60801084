#!/usr/bin/python3
"""A relay in front of an HTTP server for the content-id download tests, on
127.0.0.1 with a port chosen by the system; the first line printed is the
port.

  relay LOG UPSTREAM_PORT [--rate BYTES_PER_SECOND] [--every]
      forwards GET and HEAD (with their Range header) to 127.0.0.1:UPSTREAM_PORT
      and relays the answer. The body of the first ranged answer it relays
      (with --every, of every ranged answer) has its first byte flipped. Every request is appended to LOG as
      "<method> <path> <Range header or ->"; once the flipped byte went out,
      "corrupted <Range header>" follows. --rate caps each connection's
      sending speed.

  stall LOG
      a mirror that never answers: it reads each request, appends it to LOG
      as "<method> <path> <Range header or ->" and keeps the connection
      open without a byte in return, until it is stopped. A task holding it
      keeps a source that can serve no part of the file.
"""
import http.client
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

_lock = threading.Lock()
_state = {"corrupted": False}


def log_line(path, line):
    with _lock:
        with open(path, "a", encoding="latin-1") as f:
            f.write(line + "\n")


def make_handler(log, upstream, rate, every):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def setup(self):
            super().setup()
            # Each connection is logged when it is accepted and its requests
            # name it, so a test can tell a request that was already on its
            # way on an older connection from one on a connection made later.
            log_line(log, "open %d" % self.client_address[1])

        def relay(self):
            wanted = self.headers.get("Range")
            log_line(log, "%s %s %s on %d" % (self.command, self.path, wanted or "-",
                                             self.client_address[1]))
            conn = http.client.HTTPConnection("127.0.0.1", upstream, timeout=60)
            headers = {"Range": wanted} if wanted else {}
            conn.request(self.command, self.path, headers=headers)
            answer = conn.getresponse()
            self.send_response(answer.status)
            for key in ("Content-Type", "Content-Length", "Content-Range", "Accept-Ranges",
                        "Last-Modified", "ETag"):
                value = answer.getheader(key)
                if value is not None:
                    self.send_header(key, value)
            self.end_headers()
            if self.command == "HEAD":
                conn.close()
                return
            flip = False
            if wanted and answer.status == 206:
                with _lock:
                    flip = every or not _state["corrupted"]
                    _state["corrupted"] = True
            first = True
            chunk = 65536 if rate == 0 else max(1024, rate // 20)
            began = time.monotonic()
            sent = 0
            try:
                while True:
                    data = answer.read(chunk)
                    if not data:
                        break
                    if first and flip:
                        data = bytes([data[0] ^ 0x5A]) + data[1:]
                    self.wfile.write(data)
                    if first and flip:
                        self.wfile.flush()
                        log_line(log, "corrupted %s" % wanted)
                    first = False
                    sent += len(data)
                    if rate:
                        ahead = sent / rate - (time.monotonic() - began)
                        if ahead > 0:
                            time.sleep(ahead)
            except (BrokenPipeError, ConnectionResetError):
                pass
            finally:
                conn.close()

        def do_GET(self):
            self.relay()

        def do_HEAD(self):
            self.relay()

    return Handler


def make_stall_handler(log):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def hold(self):
            log_line(log, "%s %s %s" % (self.command, self.path, self.headers.get("Range") or "-"))
            # Reads until the client gives up; answers nothing.
            try:
                while self.rfile.read(1):
                    pass
            except (ConnectionResetError, OSError):
                pass
            self.close_connection = True

        def do_GET(self):
            self.hold()

        def do_HEAD(self):
            self.hold()

    return Handler


def stall(args):
    server = ThreadingHTTPServer(("127.0.0.1", 0), make_stall_handler(args[0]))
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    server.serve_forever()


def relay(args):
    log, upstream = args[0], int(args[1])
    rate = int(args[args.index("--rate") + 1]) if "--rate" in args else 0
    every = "--every" in args
    server = ThreadingHTTPServer(("127.0.0.1", 0), make_handler(log, upstream, rate, every))
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    {"relay": relay, "stall": stall}[sys.argv[1]](sys.argv[2:])
