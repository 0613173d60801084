"""Origin of the three-sample tests: serves one deterministic body.

Usage: three_cid_test_origin.py LOG SIZE. Prints its port, then answers
GET /file.bin with Range support and GET /norange/file.bin with the whole
body and 200 whatever the Range. Each request's path and Range header go to
LOG, one line each. With --sha1 OFFSETS... it prints instead the SHA-1 of
the 20480-byte samples at the offsets, in order, and exits (the oracle).
"""
import hashlib
import http.server
import sys


def body(size):
    return bytes((i * 31 + i // 4093) % 256 for i in range(size))


if sys.argv[1] == "--sha1":
    size = int(sys.argv[2])
    data = body(size)
    h = hashlib.sha1()
    for off in sys.argv[3:]:
        h.update(data[int(off):int(off) + 20480])
    print(h.hexdigest())
    sys.exit(0)

LOG = sys.argv[1]
BODY = body(int(sys.argv[2]))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        rng = self.headers.get("Range")
        with open(LOG, "a") as f:
            f.write("%s %s\n" % (self.path, rng))
        if self.path.startswith("/norange/") or not rng:
            self.send_response(200)
            self.send_header("Content-Length", str(len(BODY)))
            self.end_headers()
            self.wfile.write(BODY)
            return
        first, last = rng[len("bytes="):].split("-")
        first = int(first)
        last = min(int(last) if last else len(BODY) - 1, len(BODY) - 1)
        part = BODY[first:last + 1]
        self.send_response(206)
        self.send_header("Content-Length", str(len(part)))
        self.send_header("Content-Range", "bytes %d-%d/%d" % (first, last, len(BODY)))
        self.end_headers()
        self.wfile.write(part)


class Server(http.server.ThreadingHTTPServer):
    def handle_error(self, request, client_address):
        pass  # the engine closes its pipe mid-body at will


server = Server(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
