#!/usr/bin/python3
"""An origin whose file changes while it is downloaded, for the tests that
a download never mixes two versions: a raw HTTP/1.1 server on 127.0.0.1
with a port chosen by the system; the first line printed is the port.

  changing_origin_server.py DIR VALIDATOR CHANGES SIZE

The file has versions 0, 1, 2, ... of SIZE bytes each (each one byte
longer than the one before when VALIDATOR is "none", so that only the
length tells them apart); each is written to DIR/version-N.bin before the
port is printed. The server starts with version 0 and moves to the next
version after each 1 MiB it has sent, CHANGES times in all. VALIDATOR
names what the answers carry: "etag" (a strong ETag), "modified"
(Last-Modified) or "none". Ranges are honoured, and If-Range as RFC 9110
13.1.5 says: a range only while If-Range names the current version, else
the whole file with 200. Every request appends its request line and its
Range and If-Range fields to DIR/requests.log.
"""
import email.utils
import re
import socket
import sys
import threading

MIB = 1 << 20
_lock = threading.Lock()


class Origin:
    def __init__(self, folder, validator, changes, size):
        self.folder = folder
        self.validator = validator
        self.changes = changes
        self.size = size
        self.version = 0
        self.sent = 0
        self.bodies = [self.body(v) for v in range(changes + 1)]
        for v, body in enumerate(self.bodies):
            with open("%s/version-%d.bin" % (folder, v), "wb") as f:
                f.write(body)

    def body(self, version):
        length = self.size + (version if self.validator == "none" else 0)
        unit = bytes((i * 31 + version * 97 + 7) % 256 for i in range(4093))
        return (unit * (length // len(unit) + 1))[:length]

    def fields(self, version):
        if self.validator == "etag":
            return [("ETag", '"v%d"' % version)]
        if self.validator == "modified":
            stamp = 1700000000 + version * 3600
            return [("Last-Modified", email.utils.formatdate(stamp, usegmt=True))]
        return []

    def tag(self, version):
        fields = self.fields(version)
        return fields[0][1] if fields else None

    def count(self, n):
        """Counts n bytes sent; the file moves to its next version at every
        whole MiB."""
        with _lock:
            before = self.sent // MIB
            self.sent += n
            if self.sent // MIB > before and self.version < self.changes:
                self.version += 1


def read_request(conn, held):
    while b"\r\n\r\n" not in held:
        piece = conn.recv(65536)
        if not piece:
            return None, b""
        held += piece
        if len(held) > 65536:
            return None, b""
    text, rest = held.split(b"\r\n\r\n", 1)
    return text.decode("latin-1"), rest


def serve(conn, origin):
    held = b""
    try:
        while True:
            request, held = read_request(conn, held)
            if request is None:
                return
            with _lock:
                version = origin.version
            body = origin.bodies[version]
            rng = re.search(r"(?im)^range:\s*bytes=(\d+)-(\d*)\s*$", request)
            if_range = re.search(r"(?im)^if-range:\s*(.*?)\s*$", request)
            with _lock:
                with open(origin.folder + "/requests.log", "a", encoding="latin-1") as f:
                    f.write("%s | %s | %s | v%d\n" % (
                        request.split("\r\n", 1)[0], rng.group(0) if rng else "-",
                        if_range.group(1) if if_range else "-", version))
            fields = [("Accept-Ranges", "bytes"), ("Content-Type", "application/octet-stream")]
            fields += origin.fields(version)
            whole = rng is None or (if_range is not None and
                                    if_range.group(1) != origin.tag(version))
            if whole:
                start, end, status = 0, len(body) - 1, "200 OK"
            else:
                start = int(rng.group(1))
                end = int(rng.group(2)) if rng.group(2) else len(body) - 1
                end = min(end, len(body) - 1)
                if start >= len(body):
                    head = "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */%d\r\n" \
                           "Content-Length: 0\r\n\r\n" % len(body)
                    conn.sendall(head.encode("latin-1"))
                    continue
                status = "206 Partial Content"
                fields.append(("Content-Range", "bytes %d-%d/%d" % (start, end, len(body))))
            fields.append(("Content-Length", end - start + 1))
            head = "HTTP/1.1 %s\r\n" % status
            head += "".join("%s: %s\r\n" % (k, v) for k, v in fields) + "\r\n"
            conn.sendall(head.encode("latin-1"))
            pos = start
            while pos <= end:
                n = min(64 * 1024, end + 1 - pos)
                conn.sendall(body[pos:pos + n])
                origin.count(n)
                pos += n
    except OSError:
        pass
    finally:
        try:
            conn.close()
        except OSError:
            pass


def main():
    folder, validator, changes, size = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    origin = Origin(folder, validator, changes, size)
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(64)
    print(server.getsockname()[1], flush=True)
    while True:
        conn, _ = server.accept()
        threading.Thread(target=serve, args=(conn, origin), daemon=True).start()


if __name__ == "__main__":
    main()
