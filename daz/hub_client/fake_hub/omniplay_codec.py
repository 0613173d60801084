"""The play-acceleration service's messages (package omniplay) as the
service sees them: framing D (five little-endian words, then the message),
PlaySpeedupRequest decoded to a dict, PlaySpeedupResponse encoded from one.
Protocol-buffer wire format, proto3 rules, written for the engine's tests."""

import struct

# The varint reader and writer are the fake hub's own proto3 ones.
from proto3 import read_varint, varint


def fields(data):
    out = {}
    i = 0
    while i < len(data):
        tag, i = read_varint(data, i)
        number, wire = tag >> 3, tag & 7
        if wire == 0:
            v, i = read_varint(data, i)
        elif wire == 2:
            n, i = read_varint(data, i)
            if i + n > len(data):
                raise ValueError("length")
            v, i = data[i:i + n], i + n
        else:
            raise ValueError("wire type")
        out.setdefault(number, []).append(v)
    return out


def one(f, number, default):
    return f[number][-1] if number in f else default


def text(f, number):
    return one(f, number, b"").decode()


def signed(v):
    return v - (1 << 64) if v >= 1 << 63 else v


def decode_request(package):
    """(header words, request dict) of a framing D play-acceleration request."""
    header = struct.unpack("<5I", package[:20])
    body = package[20:]
    if header[4] != len(body):
        raise ValueError("body length word %d for %d bytes" % (header[4], len(body)))
    f = fields(body)
    client = fields(one(f, 1, b""))
    file = fields(one(f, 2, b""))
    user = fields(one(f, 3, b""))
    trace = fields(one(f, 4, b""))
    scene = fields(one(f, 5, b""))
    return list(header), {
        "Client": {"ProductID": one(client, 1, 0), "ProductVersion": text(client, 2),
                   "PartnerID": text(client, 3), "PartnerVersion": text(client, 4), "PeerID": text(client, 5)},
        "File": {"Link": text(file, 1), "FileIndex": signed(one(file, 2, 0)), "GCID": text(file, 3),
                 "FileSize": one(file, 4, 0)},
        "User": {"UserID": text(user, 1), "VipType": one(user, 2, 0)},
        "Trace": {"TraceID": text(trace, 1)},
        "Scene": {"Scene": text(scene, 1), "Type": one(scene, 2, 0), "Stage": one(scene, 3, 0)},
        "EquityToken": text(f, 6),
        "MultiStages": bool(one(f, 7, 0)),
    }


def vfield(number, v):
    return varint(number << 3) + varint(v) if v else b""


def bfield(number, b, always=False):
    if isinstance(b, str):
        b = b.encode()
    return varint(number << 3 | 2) + varint(len(b)) + b if (b or always) else b""


def encode_response(reply, seq=1, version=2):
    """A framing D reply from a dict: Result, SpeedupInfo {File {Link,
    FileIndex, GCID, FileSize}, AccToken, CloudURL}, StageSpeedupInfos [...]."""
    body = vfield(1, reply.get("Result", 0))
    info = reply.get("SpeedupInfo")
    if info is not None:
        m = b""
        file = info.get("File")
        if file is not None:
            fm = (bfield(1, file.get("Link", "")) + vfield(2, file.get("FileIndex", 0)) +
                  bfield(3, file.get("GCID", "")) + vfield(4, file.get("FileSize", 0)))
            m += bfield(1, fm, always=True)
        m += bfield(2, info.get("AccToken", "")) + bfield(3, info.get("CloudURL", ""))
        body += bfield(2, m, always=True)
    for s in reply.get("StageSpeedupInfos", []):
        sm = (vfield(1, s.get("UseStage", 0)) + bfield(2, s.get("AccToken", "")) + bfield(3, s.get("CloudURL", "")) +
              vfield(4, s.get("MaxDuration", 0)) + vfield(5, s.get("MaxBytes", 0)))
        body += bfield(3, sm, always=True)
    return struct.pack("<5I", version, 0, seq, 2, len(body)) + body
