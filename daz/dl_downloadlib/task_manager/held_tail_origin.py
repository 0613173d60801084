#!/usr/bin/python3
"""An origin that holds the end of its file: the crash test's nginx passes
it the requests that reach the file's last byte. It serves FILE's ranges as
asked, with the headers nginx gives the file (Last-Modified, ETag) so that
both read as one origin, but from HOLD bytes before the end it sends one
byte every 2 s (the connection stays alive) until the file RELEASE exists,
then the rest at once. A download from it cannot end before RELEASE exists,
however fast it runs. 127.0.0.1 with a port chosen by the system; the first
line printed is the port.

  held_tail_origin.py FILE HOLD RELEASE
"""
import email.utils
import http.server
import os
import re
import socketserver
import sys
import time

PIECE = 65536


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def do_HEAD(self):
        self.answer(False)

    def do_GET(self):
        try:
            self.answer(True)
        except (BrokenPipeError, ConnectionResetError):
            pass  # the download was killed

    def answer(self, body):
        path, hold, release = self.server.args
        st = os.stat(path)
        size = st.st_size
        start, end = 0, size - 1
        asked = self.headers.get("Range")
        status = 200
        if asked is not None:
            m = re.fullmatch(r"bytes=(\d+)-(\d*)", asked.strip())
            if m is None or int(m.group(1)) >= size:
                self.send_response(416)
                self.send_header("Content-Range", "bytes */%d" % size)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            start = int(m.group(1))
            if m.group(2):
                end = min(int(m.group(2)), size - 1)
            status = 206
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(end + 1 - start))
        self.send_header("Last-Modified", email.utils.formatdate(int(st.st_mtime), usegmt=True))
        self.send_header("ETag", '"%x-%x"' % (int(st.st_mtime), size))
        self.send_header("Accept-Ranges", "bytes")
        if status == 206:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, end, size))
        self.end_headers()
        if not body:
            return
        held_from = size - hold
        with open(path, "rb") as f:
            f.seek(start)
            at = start
            while at <= end:
                if at >= held_from and not os.path.exists(release):
                    n = 1
                    time.sleep(2)
                    if os.path.exists(release):
                        continue
                else:
                    n = min(PIECE, end + 1 - at)
                    if at < held_from:
                        n = min(n, held_from - at)
                self.wfile.write(f.read(n))
                at += n


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    path, hold, release = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    server = Server(("127.0.0.1", 0), Handler)
    server.args = (path, hold, release)
    print(server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
