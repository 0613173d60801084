#!/usr/bin/python3
"""Origins that never deliver a file, for the tests of the task's retry
budget: raw sockets on 127.0.0.1 with a port chosen by the system; the first
line printed is the port. Every connection that sent a request line appends
"<mode> <request line>" to LOG (an accepted connection that sent nothing
appends "<mode> -").

  hostile_origin_server.py LOG MODE [ARG]
      stall         headers of a 1 MiB file, then no byte and no close
      status        every request answered with status ARG (500, 503, ...)
      close         every connection closed as soon as it is accepted
      loop          302 to the same path, for ever
      chain         302 /hop/N to /hop/N+1 (ARG hops, then the file)
      trickle       headers of a 1 MiB file, then one byte every 2 s
      endless       a status line, then header lines without end
      shortbig      Content-Length of 10 GB (ranges honoured by their
                    headers), then 1000 bytes and a close
      gzip          a gzip body of ARG MiB of zeros, unasked: the body is
                    the compressed bytes, Content-Length their count
      chunky        a file of ARG MiB (written to LOG.body), ranges
                    honoured, every connection closed after 1 MiB of body
"""
import gzip
import re
import socket
import sys
import threading
import time

_lock = threading.Lock()
MIB = 1 << 20
BIG = 10 * 1000 * 1000 * 1000


def log_line(path, line):
    with _lock:
        with open(path, "a", encoding="latin-1") as f:
            f.write(line + "\n")


def read_request(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        piece = conn.recv(4096)
        if not piece:
            return None
        data += piece
        if len(data) > 65536:
            return None
    return data.decode("latin-1")


def head(status, fields):
    text = "HTTP/1.1 %s\r\n" % status
    for name, value in fields:
        text += "%s: %s\r\n" % (name, value)
    return (text + "\r\n").encode("latin-1")


def serve_one(conn, log, mode, arg, gz):
    try:
        if mode == "close":
            log_line(log, "close -")
            return
        request = read_request(conn)
        if request is None:
            log_line(log, "%s -" % mode)
            return
        line = request.split("\r\n", 1)[0]
        log_line(log, "%s %s" % (mode, line))
        path = line.split(" ")[1] if " " in line else "/"
        rng = re.search(r"(?im)^range:\s*bytes=(\d+)-(\d*)", request)
        if mode in ("stall", "trickle"):
            conn.sendall(head("200 OK", [("Content-Length", MIB), ("Content-Type", "application/octet-stream")]))
            if mode == "stall":
                while conn.recv(4096):
                    pass
                return
            while True:
                time.sleep(2)
                conn.sendall(b"x")
        elif mode == "status":
            body = b"no"
            conn.sendall(head("%s Failure" % arg, [("Content-Length", len(body))]) + body)
            while conn.recv(4096):
                pass
        elif mode == "loop":
            conn.sendall(head("302 Found", [("Location", path), ("Content-Length", 0)]))
        elif mode == "chain":
            m = re.match(r"/hop/(\d+)", path)
            n = int(m.group(1)) if m else 0
            target = "/hop/%d" % (n + 1) if n < int(arg) else "/file.bin"
            if path == "/file.bin":
                body = b"y" * 4096
                conn.sendall(head("200 OK", [("Content-Length", len(body))]) + body)
            else:
                conn.sendall(head("302 Found", [("Location", target), ("Content-Length", 0)]))
        elif mode == "endless":
            conn.sendall(b"HTTP/1.1 200 OK\r\n")
            filler = b"X-Filler: " + b"a" * 1000 + b"\r\n"
            while True:
                conn.sendall(filler)
        elif mode == "shortbig":
            fields = [("Accept-Ranges", "bytes"), ("Content-Type", "application/octet-stream")]
            if rng:
                start = int(rng.group(1))
                end = int(rng.group(2)) if rng.group(2) else BIG - 1
                fields += [("Content-Range", "bytes %d-%d/%d" % (start, end, BIG)),
                           ("Content-Length", end - start + 1)]
                status = "206 Partial Content"
            else:
                fields.append(("Content-Length", BIG))
                status = "200 OK"
            conn.sendall(head(status, fields) + b"z" * 1000)
        elif mode == "chunky":
            fields = [("Accept-Ranges", "bytes"), ("Content-Type", "application/octet-stream")]
            start, end, status = 0, len(gz) - 1, "200 OK"
            if rng:
                start = int(rng.group(1))
                end = min(int(rng.group(2)) if rng.group(2) else len(gz) - 1, len(gz) - 1)
                fields.append(("Content-Range", "bytes %d-%d/%d" % (start, end, len(gz))))
                status = "206 Partial Content"
            fields.append(("Content-Length", end - start + 1))
            conn.sendall(head(status, fields) + gz[start:min(end + 1, start + MIB)])
            # A close after all was sent, never a reset that could drop it.
            conn.shutdown(socket.SHUT_WR)
            conn.settimeout(30)
            while conn.recv(4096):
                pass
        elif mode == "gzip":
            conn.sendall(head("200 OK", [("Content-Length", len(gz)), ("Content-Encoding", "gzip"),
                                         ("Content-Type", "application/octet-stream")]) + gz)
            while conn.recv(4096):
                pass
    except OSError:
        pass
    finally:
        try:
            conn.close()
        except OSError:
            pass


def main():
    log, mode = sys.argv[1], sys.argv[2]
    arg = sys.argv[3] if len(sys.argv) > 3 else ""
    gz = b""
    if mode == "gzip":
        gz = gzip.compress(b"\0" * (int(arg) * MIB), 9)
    elif mode == "chunky":
        unit = bytes((i * 13 + 5) % 256 for i in range(4099))
        gz = (unit * (int(arg) * MIB // len(unit) + 1))[:int(arg) * MIB]
    if gz:
        with open(log + ".body", "wb") as f:
            f.write(gz)
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(64)
    print(server.getsockname()[1], flush=True)
    while True:
        conn, _ = server.accept()
        threading.Thread(target=serve_one, args=(conn, log, mode, arg, gz), daemon=True).start()


if __name__ == "__main__":
    main()
