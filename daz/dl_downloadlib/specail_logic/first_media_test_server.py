"""The first-media server of the tests: serves the files of a folder.

Usage: first_media_test_server.py LOG DIR. Prints its port. GET /che/NAME
answers the file DIR/NAME (404 when missing), honouring "Range: bytes=N-";
GET /drop/NAME closes the connection without an answer. Each request path
goes to LOG, one line each.
"""
import http.server
import os
import sys

LOG, DIR = sys.argv[1], sys.argv[2]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        with open(LOG, "a") as f:
            f.write(self.path + "\n")
        if self.path.startswith("/drop/"):
            self.close_connection = True
            return
        path = os.path.join(DIR, os.path.basename(self.path))
        if not self.path.startswith("/che/") or not os.path.isfile(path):
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        with open(path, "rb") as f:
            body = f.read()
        first = 0
        rng = self.headers.get("Range")
        if rng and rng.startswith("bytes="):
            first = int(rng[len("bytes="):].split("-")[0] or 0)
        part = body[first:]
        if rng:
            self.send_response(206)
            self.send_header("Content-Range", "bytes %d-%d/%d" % (first, len(body) - 1, len(body)))
        else:
            self.send_response(200)
        self.send_header("Content-Length", str(len(part)))
        self.end_headers()
        self.wfile.write(part)


class Server(http.server.ThreadingHTTPServer):
    def handle_error(self, request, client_address):
        pass


server = Server(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
