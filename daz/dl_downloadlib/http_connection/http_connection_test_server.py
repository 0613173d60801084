#!/usr/bin/env python3
"""HTTP/1.1 server for the simple HTTP client tests.

Usage:
  http_connection_test_server.py http
  http_connection_test_server.py https CERT KEY

Prints its port on the first line of stdout once it listens on 127.0.0.1.
Connections are kept alive. Paths:
  /len/N          200 with Content-Length N and N body bytes
  /nolen/N        200 without Content-Length: N body bytes, then the server closes
  /status/C/N     status C with Content-Length N and N body bytes, then the
                  server closes
  /peer/N         as /len/N, with "Client-IP: PORT-K" for the K-th request of the
                  connection (PORT: the client's port) and an empty Client-IP
                  from the third request on
  /hangup         closes the connection without answering
  /garbage        answers text that is no HTTP, then closes
"""
import http.server
import ssl
import sys
import urllib.parse


def pattern(n):
    return bytes(i % 251 for i in range(n))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def setup(self):
        super().setup()
        self.requests = 0

    def log_message(self, *args):
        pass

    def body(self, status, n, headers=()):
        self.send_response(status)
        self.send_header("Content-Length", str(n))
        if self.close_connection:
            self.send_header("Connection", "close")
        for key, value in headers:
            self.send_header(key, value)
        self.end_headers()
        self.wfile.write(pattern(n))

    def do_GET(self):
        self.requests += 1
        # The client asks in absolute form ("GET http://host:port/path").
        parts = urllib.parse.urlsplit(self.path).path.split("/")[1:]
        kind = parts[0] if parts else ""
        if kind == "len":
            self.body(200, int(parts[1]))
        elif kind == "nolen":
            self.send_response(200)
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(pattern(int(parts[1])))
            self.close_connection = True
        elif kind == "status":
            self.close_connection = True
            self.body(int(parts[1]), int(parts[2]))
        elif kind == "peer":
            value = "%d-%d" % (self.client_address[1], self.requests) if self.requests < 3 else ""
            self.body(200, int(parts[1]), [("Client-IP", value)])
        elif kind == "hangup":
            self.close_connection = True
        elif kind == "garbage":
            self.wfile.write(b"garbage\r\n\r\n")
            self.close_connection = True
        else:
            self.body(404, 0)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # Clients that reset or refuse the certificate are part of the tests.
        pass


def main():
    server = Server(("127.0.0.1", 0), Handler)
    if sys.argv[1] == "https":
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(sys.argv[2], sys.argv[3])
        server.socket = ctx.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
