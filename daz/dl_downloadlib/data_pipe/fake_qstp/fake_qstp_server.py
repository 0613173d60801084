#!/usr/bin/env python3
"""A fake QSTP data server for the engine's tests (asyncio, 127.0.0.1, port
printed as the first line of output).

    fake_qstp_server.py --private-key PEM --file DATA --script FILE --log FILE

Each connection starts with the client's key header (key type, key index,
the RSA-wrapped 16-byte connection key); everything after it is scrambled
with the byte-stream cipher, one stream per direction. Requests are frames
(8-byte header) carrying a RangeReq; each is logged as one JSON line. What
the server does with request k (counted over all connections) is read from
the script file at that moment: "actions"[k], else "default", else serve:

    {"code": N}              a RangeResp with that Code and no data
    {"url_id": TEXT}         the URL id handed out (default "UID-<k>")
    {"piece_pos_offset": N}  PiecePos of the first frame off by N
    {"frame": N}             data bytes per frame (default 65536)
    {"garble": true}         a frame whose RangeResp does not decode
    {"silent": true}         answer nothing
"""

import argparse
import asyncio
import json
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import qstp_codec as qc  # noqa: E402

from cryptography.hazmat.primitives import serialization  # noqa: E402
from cryptography.hazmat.primitives.asymmetric import padding  # noqa: E402


def range_resp(code=0, url_id="", range_pos=0, piece_pos=0):
    return (qc.field_varint(1, code) + qc.field_bytes(2, url_id.encode()) + qc.field_varint(3, range_pos) +
            qc.field_varint(4, piece_pos))


def frame_header(type_, command_length, data_length):
    return struct.pack("<BBHI", 1, type_, command_length, data_length)


class Server:
    def __init__(self, args):
        with open(args.private_key, "rb") as f:
            self.key = serialization.load_pem_private_key(f.read(), None)
        with open(args.file, "rb") as f:
            self.data = f.read()
        self.script_path = args.script
        self.log_path = args.log
        self.count = 0
        self.connections = 0

    def action(self):
        k = self.count
        self.count += 1
        try:
            with open(self.script_path) as f:
                script = json.load(f)
        except (OSError, ValueError):
            script = {}
        actions = script.get("actions", [])
        return k, actions[k] if k < len(actions) else script.get("default", {})

    def log(self, entry):
        with open(self.log_path, "a") as f:
            f.write(json.dumps(entry) + "\n")

    async def handle(self, reader, writer):
        conn = self.connections
        self.connections += 1
        try:
            head = await reader.readexactly(2)
            size = self.key.key_size // 8
            wrapped = await reader.readexactly(size)
            key = self.key.decrypt(wrapped, padding.PKCS1v15())
            recv = qc.StreamCipher(key)
            send = qc.StreamCipher(key)
            first = True
            while True:
                header = recv.apply(await reader.readexactly(8))
                _, type_, cmd_len, data_len = struct.unpack("<BBHI", header)
                message = recv.apply(await reader.readexactly(cmd_len)) if cmd_len else b""
                f = qc.parse_fields(message)
                req = {
                    "flag": f.get(1, [0])[-1], "url": f.get(2, [b""])[-1].decode(),
                    "client_ver": f.get(3, [b""])[-1].decode(), "pos": f.get(4, [0])[-1],
                    "len": f.get(5, [0])[-1], "trace": f.get(6, [b""])[-1].decode(),
                }
                k, act = self.action()
                self.log({"n": k, "conn": conn, "first": first, "key_header": [head[0], head[1], size + 2] if first
                          else None, "type": type_, "data_len": data_len, **req})
                first = False
                if act.get("silent"):
                    continue
                url_id = act.get("url_id", "UID-%d" % k)
                if act.get("garble"):
                    bad = b"\xff" * 5
                    writer.write(send.apply(frame_header(1, len(bad), 0) + bad))
                    await writer.drain()
                    continue
                if act.get("code"):
                    resp = range_resp(act["code"], url_id, req["pos"], req["pos"])
                    writer.write(send.apply(frame_header(1, len(resp), 0) + resp))
                    await writer.drain()
                    continue
                pos, end = req["pos"], min(req["pos"] + req["len"], len(self.data))
                frame = int(act.get("frame", 65536))
                offset = int(act.get("piece_pos_offset", 0))
                while pos < end:
                    n = min(frame, end - pos)
                    resp = range_resp(0, url_id, req["pos"], pos + offset)
                    offset = 0
                    writer.write(send.apply(frame_header(1, len(resp), n) + resp + self.data[pos:pos + n]))
                    await writer.drain()
                    pos += n
                self.log({"n": k, "sent": end - req["pos"]})
        except (asyncio.IncompleteReadError, ConnectionError, ValueError):
            pass
        finally:
            writer.close()


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--private-key", required=True)
    parser.add_argument("--file", required=True)
    parser.add_argument("--script", required=True)
    parser.add_argument("--log", required=True)
    server = Server(parser.parse_args())
    listener = await asyncio.start_server(server.handle, "127.0.0.1", 0)
    print(listener.sockets[0].getsockname()[1], flush=True)
    async with listener:
        await listener.serve_forever()


if __name__ == "__main__":
    asyncio.run(main())
