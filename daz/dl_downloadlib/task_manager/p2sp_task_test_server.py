#!/usr/bin/python3
"""Mirror servers for the P2SP task tests and benchmark, from python3's
standard library, on 127.0.0.1 with a port chosen by the system; the first
line printed is the port. Every request is appended to LOG as
"<method> <path> <Range header or ->".

  serve LOG FILE MODE [--rate BYTES_PER_SECOND [--rate-until FREE]] [--gate GATE]
      answers GET and HEAD of any path with FILE, honouring one byte range.
      MODE: "plain"; "corrupt" flips one byte of every answer body;
      "corruptN" (N a number) flips one byte of every Nth answer body;
      "corrupt1inN" flips one byte of answer 1, N + 1, 2N + 1, ...;
      "short" serves FILE less its last 1000 bytes (another size);
      "missing" answers 404 to everything; "shifting" gives every answer
      another size (FILE less 1000 bytes more at each request).
      --rate caps each connection's sending speed; with --rate-until, only
      until the file FREE exists (from then on at full speed). --gate holds every
      answer (after logging its request) until the file GATE exists.
  ftp LOG ROOT
      pyftpdlib over ROOT for anonymous users (read only).
"""
import os
import re
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

_log_lock = threading.Lock()


def log_line(path, line):
    with _log_lock:
        with open(path, "a", encoding="latin-1") as f:
            f.write(line + "\n")


def make_handler(log, path, mode, rate, gate=None, rate_until=None):
    full = os.path.getsize(path)
    answers = [0]
    served = [0]

    def answer_size():
        if mode == "short":
            return full - 1000
        if mode == "shifting":
            with _log_lock:
                answers[0] += 1
                return max(1, full - 1000 * answers[0])
        return full

    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def answer(self, body_wanted):
            log_line(log, "%s %s %s" % (self.command, self.path, self.headers.get("Range", "-")))
            while gate is not None and not os.path.exists(gate):
                time.sleep(0.01)
            if mode == "missing":
                self.send_response(404)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            size = answer_size()
            start, end = 0, size - 1
            status = 200
            m = re.match(r"bytes=(\d*)-(\d*)$", self.headers.get("Range", ""))
            if m and (m.group(1) or m.group(2)):
                if m.group(1):
                    start = int(m.group(1))
                    if m.group(2):
                        end = min(int(m.group(2)), size - 1)
                else:
                    start = max(0, size - int(m.group(2)))
                if start >= size:
                    self.send_response(416)
                    self.send_header("Content-Range", "bytes */%d" % size)
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                status = 206
            length = end - start + 1
            self.send_response(status)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Accept-Ranges", "bytes")
            self.send_header("Content-Length", str(length))
            if status == 206:
                self.send_header("Content-Range", "bytes %d-%d/%d" % (start, end, size))
            self.end_headers()
            if not body_wanted:
                return
            with _log_lock:
                served[0] += 1
                every = int(mode[len("corrupt"):]) if re.match(r"corrupt\d+$", mode) else 0
                spoiled = every > 0 and served[0] % every == 0
                early = re.match(r"corrupt1in(\d+)$", mode)
                if early:
                    spoiled = served[0] % int(early.group(1)) == 1
            with open(path, "rb") as f:
                f.seek(start)
                left = length
                first = True
                cap = rate
                chunk = 65536 if cap == 0 else max(1024, cap // 20)
                began = time.monotonic()
                sent = 0
                while left > 0:
                    data = f.read(min(chunk, left))
                    if not data:
                        break
                    if first and (mode == "corrupt" or (spoiled)):
                        data = bytes([data[0] ^ 0x5A]) + data[1:]
                    first = False
                    try:
                        self.wfile.write(data)
                    except (BrokenPipeError, ConnectionResetError):
                        return
                    left -= len(data)
                    sent += len(data)
                    if cap and rate_until is not None and os.path.exists(rate_until):
                        cap = 0
                        chunk = 65536
                    if cap:
                        ahead = sent / cap - (time.monotonic() - began)
                        if ahead > 0:
                            time.sleep(ahead)

        def do_GET(self):
            self.answer(True)

        def do_HEAD(self):
            self.answer(False)

    return Handler


def serve(args):
    log, path, mode = args[0], args[1], args[2]
    rate = 0
    if "--rate" in args:
        rate = int(args[args.index("--rate") + 1])
    gate = args[args.index("--gate") + 1] if "--gate" in args else None
    rate_until = args[args.index("--rate-until") + 1] if "--rate-until" in args else None
    server = ThreadingHTTPServer(("127.0.0.1", 0), make_handler(log, path, mode, rate, gate, rate_until))
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    server.serve_forever()


def ftp(args):
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.handlers import FTPHandler
    from pyftpdlib.servers import FTPServer
    log, root = args[0], args[1]

    class Handler(FTPHandler):
        def on_incomplete_file_sent(self, file):
            pass

        def pre_process_command(self, line, cmd, arg):
            log_line(log, line)
            return super().pre_process_command(line, cmd, arg)

    authorizer = DummyAuthorizer()
    authorizer.add_anonymous(root)
    Handler.authorizer = authorizer
    Handler.passive_ports = None
    server = FTPServer(("127.0.0.1", 0), Handler)
    server.max_cons = 64
    print(server.socket.getsockname()[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    {"serve": serve, "ftp": ftp}[sys.argv[1]](sys.argv[2:])
