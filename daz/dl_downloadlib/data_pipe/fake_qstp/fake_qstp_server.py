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
    {"rate": N}              at most N data bytes per second on the connection

A connection reads its requests while it sends: a request with the flag
CancelRanges drops what is still to be sent for earlier ones, and Reset
(same start, new length) moves the end of the range being served. Other
requests are served in turn. When a range is done (or its connection
closed) its line {"n", "sent", "past_cut"} tells the bytes sent for it and
how many of them lay past the end a Reset moved it to: they were under way
when the cut arrived.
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


FLAG_RESET = 2
FLAG_CANCEL_RANGES = 4


class Job:
    """What one request asks the connection to send."""

    def __init__(self, k, url_id, act, pos=0, end=0, raw=None):
        self.k, self.url_id, self.act = k, url_id, act
        self.start, self.pos, self.end = pos, pos, end
        self.raw = raw
        self.offset = int(act.get("piece_pos_offset", 0))
        self.done = False
        # Bytes already sent past the end a Reset moved the range to: what
        # was under way when the cut reached the server.
        self.past_cut = 0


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
        jobs = asyncio.Queue()
        sender = None
        try:
            head = await reader.readexactly(2)
            size = self.key.key_size // 8
            wrapped = await reader.readexactly(size)
            key = self.key.decrypt(wrapped, padding.PKCS1v15())
            recv = qc.StreamCipher(key)
            send = qc.FastStreamCipher(key)
            sender = asyncio.ensure_future(self.send_jobs(jobs, writer, send))
            first = True
            ranges = []  # the connection's ranges since the last CancelRanges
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
                    jobs.put_nowait(Job(k, url_id, act, raw=frame_header(1, len(bad), 0) + bad))
                    continue
                if act.get("code"):
                    resp = range_resp(act["code"], url_id, req["pos"], req["pos"])
                    jobs.put_nowait(Job(k, url_id, act, raw=frame_header(1, len(resp), 0) + resp))
                    continue
                end = min(req["pos"] + req["len"], len(self.data))
                if req["flag"] & FLAG_CANCEL_RANGES:
                    for j in ranges:
                        j.end = min(j.end, j.pos)
                    ranges = []
                elif req["flag"] & FLAG_RESET:
                    same = [j for j in ranges if j.start == req["pos"]]
                    if same:
                        job = same[-1]
                        job.past_cut += max(0, job.pos - end)
                        job.end = max(job.pos, end)
                        if job.done and job.pos < job.end:
                            job.done = False
                            jobs.put_nowait(job)
                        continue
                job = Job(k, url_id, act, req["pos"], end)
                ranges.append(job)
                jobs.put_nowait(job)
        except (asyncio.IncompleteReadError, ConnectionError, ValueError):
            pass
        finally:
            if sender is not None:
                sender.cancel()
            writer.close()

    async def send_jobs(self, jobs, writer, send):
        job = None
        try:
            while True:
                job = await jobs.get()
                if job.raw is not None:
                    writer.write(send.apply(job.raw))
                    await writer.drain()
                    continue
                frame = int(job.act.get("frame", 65536))
                rate = int(job.act.get("rate", 0))
                # The end may move while the range is served.
                while job.pos < job.end:
                    n = min(frame, job.end - job.pos)
                    resp = range_resp(0, job.url_id, job.start, job.pos + job.offset)
                    job.offset = 0
                    writer.write(send.apply(frame_header(1, len(resp), n) + resp + self.data[job.pos:job.pos + n]))
                    job.pos += n
                    await writer.drain()
                    if rate:
                        await asyncio.sleep(n / rate)
                job.done = True
                self.log({"n": job.k, "sent": job.pos - job.start, "past_cut": job.past_cut})
        except (ConnectionError, asyncio.CancelledError):
            # A range whose last frame was still draining when the client
            # closed (it may have read every byte of it) counts what went out.
            if job is not None and job.raw is None and not job.done:
                self.log({"n": job.k, "sent": job.pos - job.start, "past_cut": job.past_cut})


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
