"""Fault server of the HTTP pipe tests: exact bytes per path.

Listens on 127.0.0.1 (and ::1 when given --v6) on a port chosen by the
system, prints the port, and answers by the request path. Every request is
appended to the log file given as the first argument, one JSON object a
line: connection number, Host, Cookie, Authorization, Referer, Range, path.
"""
import asyncio
import gzip
import json
import sys
import zlib

LOG = sys.argv[1]
BODY = bytes((i * 7 + i // 251) % 256 for i in range(100000))
conn_count = 0
size_calls = 0


def log(entry):
    with open(LOG, "a") as f:
        f.write(json.dumps(entry) + "\n")


def head(status, fields, reason="X"):
    lines = ["HTTP/1.1 %d %s" % (status, reason)] + ["%s: %s" % f for f in fields]
    return ("\r\n".join(lines) + "\r\n\r\n").encode()


def ranged(req, body, extra=()):
    rng = req["headers"].get("range")
    if not rng:
        return head(200, [("Content-Length", len(body)), ("Accept-Ranges", "bytes")] + list(extra)) + body
    first, last = rng[len("bytes="):].split("-")
    first = int(first)
    last = int(last) if last else len(body) - 1
    last = min(last, len(body) - 1)
    part = body[first:last + 1]
    return head(206, [("Content-Length", len(part)), ("Content-Range", "bytes %d-%d/%d" % (first, last, len(body)))]
                + list(extra)) + part


def chunked(body, pieces=7):
    out = b""
    step = max(1, len(body) // pieces)
    for i in range(0, len(body), step):
        part = body[i:i + step]
        out += b"%x;ext=%d\r\n" % (len(part), i) + part + b"\r\n"
    return out + b"0\r\nX-Trailer: t\r\n\r\n"


async def respond(req, writer):
    path = req["path"]
    h = req["headers"]
    if path in ("/file", "/file.bin", "/file?token=secretquery"):
        return ranged(req, BODY)
    if path == "/range-ignored":
        return head(200, [("Content-Length", len(BODY))]) + BODY
    if path == "/wrong-range":
        return head(206, [("Content-Length", 10), ("Content-Range", "bytes 5-14/100000")]) + BODY[5:15]
    if path == "/size-changes":
        # 1000 bytes the first time, 2000 every later time.
        global size_calls
        size_calls += 1
        n = 1000 if size_calls == 1 else 2000
        return head(200, [("Content-Length", n)]) + BODY[:n]
    if path == "/negative":
        return head(200, [("Content-Length", -5)])
    if path.startswith("/status-"):
        code = int(path[len("/status-"):])
        return head(code, [("Content-Length", 0)])
    if path in ("/page.zip", "/page.html", "/page"):
        return head(200, [("Content-Type", "text/html; charset=utf-8"), ("Content-Length", 5)]) + b"<html"
    if path == "/space%20name.bin":
        return head(200, [("Content-Length", 10)]) + BODY[:10]
    if path == "/only-no-referer":
        if "referer" in h:
            return head(403, [("Content-Length", 0)])
        return head(200, [("Content-Length", 10)]) + BODY[:10]
    if path.startswith("/redirect?"):
        # /redirect?status=<code>&to=<location, PORT standing for this port>
        args = dict(p.split("=", 1) for p in path[len("/redirect?"):].split("&"))
        code = args["status"]
        loc = args["to"].replace("PORT", str(req["port"]))
        return head(int(code), [("Location", loc), ("Content-Length", 0)])
    if path == "/redirect-with-token":
        # A target whose query, fragment and user information are secrets.
        loc = "http://secretuser:secretpw@127.0.0.1:%d/file?token=secretquery#secretfragment" % (
            req["port"])
        return head(302, [("Location", loc), ("Content-Length", 0)])
    if path.startswith("/loop-"):
        n = int(path[len("/loop-"):])
        return head(302, [("Location", "/loop-%d" % (n + 1)), ("Content-Length", 0)])
    if path == "/set-cookies":
        return head(200, [("Set-Cookie", "own=1"), ("Set-Cookie", "foreign=1; Domain=other.test"),
                          ("Content-Length", 10)]) + BODY[:10]
    if path == "/gzip":
        z = gzip.compress(BODY)
        return head(200, [("Content-Encoding", "gzip"), ("Content-Length", len(z))]) + z
    if path == "/deflate":
        z = zlib.compress(BODY)
        return head(200, [("Content-Encoding", "deflate"), ("Content-Length", len(z))]) + z
    if path == "/br":
        return head(200, [("Content-Encoding", "br"), ("Content-Length", 10)]) + BODY[:10]
    if path == "/broken-gzip":
        z = bytearray(gzip.compress(BODY))
        z[20:40] = b"\xff" * 20
        return head(200, [("Content-Encoding", "gzip"), ("Content-Length", len(z))]) + bytes(z)
    if path == "/bomb":
        z = gzip.compress(b"\0" * (64 << 20))
        return head(200, [("Content-Encoding", "gzip"), ("Content-Length", len(z))]) + z
    if path == "/chunked":
        return head(200, [("Transfer-Encoding", "chunked")]) + chunked(BODY)
    if path == "/broken-chunked":
        return head(200, [("Transfer-Encoding", "chunked")]) + b"5\r\nhelloXX\r\n"
    if path == "/close-mid":
        writer.write(head(200, [("Content-Length", 1000)]) + BODY[:100])
        await writer.drain()
        return None
    if path == "/big-header":
        return b"HTTP/1.1 200 OK\r\nX-Big: " + b"a" * 262144
    if path == "/one-byte":
        data = head(200, [("Content-Length", 10)]) + BODY[:10]
        for i in range(len(data)):
            writer.write(data[i:i + 1])
            await writer.drain()
            await asyncio.sleep(0.001)
        return b""
    if path == "/silent":
        await asyncio.sleep(3600)
        return None
    return head(404, [("Content-Length", 0)])


async def handle(reader, writer):
    global conn_count
    conn_count += 1
    conn = conn_count
    port = writer.get_extra_info("sockname")[1]
    try:
        while True:
            raw = await reader.readuntil(b"\r\n\r\n")
            lines = raw.decode("latin-1").split("\r\n")
            method, target, _ = lines[0].split(" ", 2)
            headers = {}
            for line in lines[1:]:
                if ":" in line:
                    k, v = line.split(":", 1)
                    headers[k.strip().lower()] = v.strip()
            req = {"conn": conn, "path": target, "headers": headers, "port": port}
            log({"conn": conn, "path": target, "host": headers.get("host", ""),
                 "cookie": headers.get("cookie", ""), "authorization": headers.get("authorization", ""),
                 "referer": headers.get("referer", ""), "range": headers.get("range", "")})
            out = await respond(req, writer)
            if out is None:
                break
            writer.write(out)
            await writer.drain()
    except (asyncio.IncompleteReadError, ConnectionError, ValueError):
        pass
    writer.close()


async def main():
    # One port on both loopbacks: another program may hold the IPv6 side of
    # the port the IPv4 bind got, so try again with a new one.
    for _ in range(50):
        servers = [await asyncio.start_server(handle, "127.0.0.1", 0)]
        port = servers[0].sockets[0].getsockname()[1]
        if "--v6" not in sys.argv:
            break
        try:
            servers.append(await asyncio.start_server(handle, "::1", port))
            break
        except OSError:
            servers[0].close()
            await servers[0].wait_closed()
    print(port, flush=True)
    await asyncio.gather(*(s.serve_forever() for s in servers))


asyncio.run(main())
