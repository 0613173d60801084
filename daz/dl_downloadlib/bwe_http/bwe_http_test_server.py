#!/usr/bin/env python3
"""Rate-capped HTTP/1.1 server for the bandwidth probe tests.

Usage: bwe_http_test_server.py RATE
Prints its port on the first line of stdout once it listens on 127.0.0.1.
Connections are kept alive. Paths:
  /data/N     200 with Content-Length N; the body is sent at RATE bytes per
              second per connection
  /forbidden  403 with an empty body
"""
import http.server
import sys
import time
import urllib.parse

RATE = int(sys.argv[1])
CHUNK = 8192


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        parts = urllib.parse.urlsplit(self.path).path.split("/")[1:]
        if parts and parts[0] == "data":
            n = int(parts[1])
            self.send_response(200)
            self.send_header("Content-Length", str(n))
            self.end_headers()
            sent = 0
            start = time.monotonic()
            try:
                while sent < n:
                    k = min(CHUNK, n - sent)
                    self.wfile.write(b"x" * k)
                    sent += k
                    ahead = sent / RATE - (time.monotonic() - start)
                    if ahead > 0:
                        time.sleep(ahead)
            except (BrokenPipeError, ConnectionResetError):
                self.close_connection = True
            return
        self.send_response(403)
        self.send_header("Content-Length", "0")
        self.end_headers()


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print(server.server_address[1], flush=True)
server.serve_forever()
