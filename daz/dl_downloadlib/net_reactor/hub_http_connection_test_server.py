#!/usr/bin/env python3
"""A scripted HTTP/1.1 server for the hub HTTP connection tests.

Usage: hub_http_connection_test_server.py HOST LOGFILE

Prints its port on the first line of stdout once it listens. Connections are
kept open between requests (except where a route closes). Before answering,
each request is appended to LOGFILE as one line:
    <connection number> <method> <target> host=<Host header> body=<length>
so the test can see which connection carried which request.

Routes (the path decides, the query gives numbers):
  /len?n=N          200, Content-Length N, N pattern bytes
  /nolen?n=N        200 without Content-Length, N pattern bytes, then close
  /status?code=C    status C (no body, Content-Length 0 unless C is 204)
  /to?loc=L&code=C  status C (default 302) with "Location: L"
  /lower-loc?loc=L  302 with a lower-case "location: L"
  /nohdrlen         200 with "Content-Length: 123456789" (nine digits)
  /cl?v=V           200 with "Content-Length: V" and no body, then close
  /split?n=N        200 whose header ends exactly across the first 4096 bytes
  /loop             302 with "Location: /loop"
  /close            closes without answering
A request whose Host header names "moved.test" (any port) gets 200 with the body "moved",
whatever its target.
"""
import socket
import sys
import threading
import urllib.parse

LOCK = threading.Lock()
COUNTER = [0]


def pattern(n):
    block = bytes(i % 251 for i in range(251))
    return (block * (n // 251 + 1))[:n]


def read_request(conn, buf):
    while b"\r\n\r\n" not in buf:
        chunk = conn.recv(65536)
        if not chunk:
            return None, b""
        buf += chunk
    head, _, rest = buf.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers[name.strip().lower()] = value.strip()
    length = int(headers.get("content-length", "0"))
    while len(rest) < length:
        chunk = conn.recv(65536)
        if not chunk:
            return None, b""
        rest += chunk
    body, rest = rest[:length], rest[length:]
    return (lines[0], headers, body), rest


def respond(conn, request_line, headers):
    method, target, _ = (request_line.split(" ") + ["", ""])[:3]
    url = urllib.parse.urlsplit(target)
    query = dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True))
    path = url.path
    keep = True
    if headers.get("host", "").rsplit(":", 1)[0] == "moved.test":
        out = b"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nmoved"
    elif path == "/loop":
        out = b"HTTP/1.1 302 Found\r\nLocation: /loop\r\nContent-Length: 0\r\n\r\n"
    elif path == "/len":
        body = pattern(int(query.get("n", "0")))
        out = b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % len(body) + body
    elif path == "/nolen":
        out = b"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + pattern(int(query.get("n", "0")))
        keep = False
    elif path == "/status":
        code = int(query.get("code", "200"))
        extra = b"" if code == 204 else b"Content-Length: 0\r\n"
        out = b"HTTP/1.1 %d Status\r\n" % code + extra + b"\r\n"
    elif path in ("/to", "/lower-loc"):
        code = int(query.get("code", "302"))
        name = b"Location" if path == "/to" else b"location"
        out = (b"HTTP/1.1 %d Found\r\n" % code + name + b": " + query["loc"].encode() +
               b"\r\nContent-Length: 0\r\n\r\n")
    elif path == "/nohdrlen":
        out = b"HTTP/1.1 200 OK\r\nContent-Length: 123456789\r\n\r\n"
    elif path == "/cl":
        out = b"HTTP/1.1 200 OK\r\nContent-Length: " + query["v"].encode() + b"\r\n\r\n"
        keep = False
    elif path == "/split":
        body = pattern(int(query.get("n", "0")))
        head = b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\nX-Pad: " % len(body)
        # The blank line "\r\n\r\n" takes bytes 4094 to 4097.
        head += b"p" * (4094 - len(head)) + b"\r\n\r\n"
        out = head + body
    else:  # /close and anything unknown
        return False
    conn.sendall(out)
    return keep


def serve(conn):
    with LOCK:
        COUNTER[0] += 1
        number = COUNTER[0]
    buf = b""
    try:
        while True:
            request, buf = read_request(conn, buf)
            if request is None:
                break
            line, headers, body = request
            with LOCK, open(LOGFILE, "a") as log:
                log.write("%d %s host=%s body=%d\n" % (number, line, headers.get("host", ""), len(body)))
            if not respond(conn, line, headers):
                break
    except OSError:
        pass
    finally:
        conn.close()


def main():
    global LOGFILE
    host, LOGFILE = sys.argv[1], sys.argv[2]
    family = socket.AF_INET6 if ":" in host else socket.AF_INET
    listener = socket.socket(family, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((host, 0))
    listener.listen(16)
    print(listener.getsockname()[1], flush=True)
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    main()
