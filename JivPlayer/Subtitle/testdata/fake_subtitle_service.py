#!/usr/bin/env python3
"""A stand-in for the drive's online subtitle service and its file host.

Serves HTTPS on 127.0.0.1 with the given certificate, prints "PORT <n>" once
listening, and appends every request it receives to the record file as one
JSON line (method, path, raw query, headers, body as text, multipart parts)
before it answers.

How it answers is read from the mode file (a JSON object) at each request:
  "search": "ok" | "error500" | "nosource" | "textsource" | "notjson" |
            "silent" | "reset"
  "records": the list of subtitle records a search answers with
  "upload": "ok" | "notjson"
Files: /files/<name> serves the named fixture; /files/missing answers 404,
/files/error500 an error page with 500, /files/stall half a file and then
nothing.
"""
import argparse
import json
import os
import socket
import ssl
import struct
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import urlsplit

SRT = "1\n00:00:01,000 --> 00:00:02,000\n你好，世界 — Grüße\n".encode("utf-8")
ASS = ("[Script Info]\nTitle: 字幕\n\n[Events]\nFormat: Layer, Start, End, Style, Text\n"
       "Dialogue: 0,0:00:01.00,0:00:02.00,Default,こんにちは\n").encode("utf-8")
FILES = {"movie.srt": SRT, "movie.ass": ASS}


def parse_multipart(content_type, body):
    boundary = None
    for piece in content_type.split(";"):
        piece = piece.strip()
        if piece.startswith("boundary="):
            boundary = piece[len("boundary="):].strip('"')
    if not boundary:
        return None
    parts = []
    for chunk in body.split(b"--" + boundary.encode())[1:]:
        if chunk.startswith(b"--"):
            break
        head, _, data = chunk.lstrip(b"\r\n").partition(b"\r\n\r\n")
        headers = {}
        for line in head.decode("utf-8", "replace").split("\r\n"):
            key, _, value = line.partition(":")
            headers[key.strip().lower()] = value.strip()
        disposition = headers.get("content-disposition", "")
        fields = {}
        for item in disposition.split(";")[1:]:
            k, _, v = item.strip().partition("=")
            fields[k] = v.strip('"')
        parts.append({"name": fields.get("name"), "filename": fields.get("filename"),
                      "content_type": headers.get("content-type"),
                      "body": data[:-2].decode("utf-8", "replace") if data.endswith(b"\r\n") else data.decode("utf-8", "replace")})
    return parts


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def mode(self):
        try:
            with open(self.server.mode_file, encoding="utf-8") as f:
                return json.load(f)
        except (OSError, ValueError):
            return {}

    def record(self, body):
        url = urlsplit(self.path)
        entry = {"method": self.command, "path": url.path, "query": url.query,
                 "headers": {k: v for k, v in self.headers.items()},
                 "body": body.decode("utf-8", "replace")}
        ctype = self.headers.get("Content-Type", "")
        if ctype.startswith("multipart/"):
            entry["parts"] = parse_multipart(ctype, body)
        with self.server.lock, open(self.server.record_file, "a", encoding="utf-8") as f:
            f.write(json.dumps(entry, ensure_ascii=False) + "\n")
            f.flush()
        return url

    def answer(self, status, body, ctype="application/json"):
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def silent(self):
        # Say nothing until the client gives up and closes.
        self.connection.settimeout(30)
        try:
            while self.connection.recv(1024):
                pass
        except OSError:
            pass
        self.close_connection = True

    def reset(self):
        self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.connection.close()
        self.close_connection = True

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def do_GET(self):
        url = self.record(b"")
        mode = self.mode()
        if url.path == "/oracle/subtitle":
            return self.search(mode)
        if url.path.startswith("/files/"):
            name = url.path[len("/files/"):]
            if name == "missing":
                return self.answer(404, b"<html>not found</html>", "text/html")
            if name == "error500":
                return self.answer(500, b"<html>server error</html>", "text/html")
            if name == "stall":
                self.send_response(200)
                self.send_header("Content-Length", str(len(SRT) * 2))
                self.end_headers()
                self.wfile.write(SRT)
                self.wfile.flush()
                return self.silent()
            if name in FILES:
                return self.answer(200, FILES[name], "application/octet-stream")
        return self.answer(404, b"{}")

    def search(self, mode):
        kind = mode.get("search", "ok")
        if kind == "silent":
            return self.silent()
        if kind == "reset":
            return self.reset()
        if kind == "notjson":
            return self.answer(200, b"<html>maintenance</html>", "text/html")
        records = mode.get("records", [])
        if kind == "nosource":
            records = [{k: v for k, v in r.items() if k != "source"} for r in records]
        if kind == "textsource":
            records = [dict(r, source=str(r.get("source", 0))) for r in records]
        body = json.dumps({"code": 0, "result": "ok", "data": records}, ensure_ascii=False).encode("utf-8")
        self.answer(500 if kind == "error500" else 200, body)

    def do_POST(self):
        body = self.read_body()
        url = self.record(body)
        mode = self.mode()
        if url.path == "/oracle/subtitle":
            if mode.get("upload") == "notjson":
                return self.answer(200, b"nope", "text/plain")
            data = {"gcid": "UPLOADEDGCID0001", "cid": "c", "url": "", "ext": "srt", "name": "up",
                    "duration": 0, "source": 0}
            return self.answer(200, json.dumps({"code": 0, "result": "ok", "data": data}).encode())
        if url.path in ("/oracle/vote", "/oracle/close"):
            return self.answer(200, b'{"code":0,"result":"ok"}')
        return self.answer(404, b"{}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--record", required=True)
    parser.add_argument("--mode", required=True)
    args = parser.parse_args()
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.lock = threading.Lock()
    server.record_file = args.record
    server.mode_file = args.mode
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print("PORT %d" % server.server_address[1], flush=True)
    # Ends with its parent: the test closes our standard input.
    threading.Thread(target=lambda: (sys.stdin.read(), os._exit(0)), daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
