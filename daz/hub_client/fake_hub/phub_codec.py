"""The PHUB form of the fake hub: packages of a plain header and an AES body.

Framing C (the IPv6 peer gateway, paths "/query", "/report", ...): a 13-byte
header of version (u32), command (u8), sequence (u32), body length (u32).
Framing D (paths "/querypeer" and "/api/play_speedup"): a 20-byte header of
five u32 words: ProtocolVersion, ProtocolFlag, Seq, CmdID, BodyLength.
The body is AES-128-ECB with PKCS #7 padding under MD5 of the version word
then the sequence word (request), or the sequence word then the version word
(reply), the words as they stand in the header."""

import hashlib
import struct

import hub_codec as hc
import hub_schemas as hs
import proto3

LONG_PATHS = ("/querypeer", "/api/play_speedup")
PATHS = ("/query", "/report", "/need_report", "/delete", "/invalid") + LONG_PATHS

# The request and reply messages by path and command.
GATEWAY_MESSAGES = {17: ("QueryReq", "QueryResp"), 13: ("ReportResReq", "ReportResResp"),
                    11: ("ResNeedReportReq", "ResNeedReportResp"), 15: ("DeleteResReq", "DeleteResResp"),
                    19: ("InvalidPeerReq", None)}
LONG_MESSAGES = {"/querypeer": ("hub_proto", "QueryPeerReq", "QueryPeerResp"),
                 "/api/play_speedup": ("omniplay", "PlaySpeedupRequest", "PlaySpeedupResponse")}


def header_size(path):
    return 20 if path in LONG_PATHS else 13


def words(package, h):
    """(version bytes, sequence bytes, body-length offset)."""
    if h == 20:
        return package[0:4], package[8:12], 16
    return package[0:4], package[5:9], 9


def request_key(package, h):
    v, s, _ = words(package, h)
    return hashlib.md5(v + s).digest()


def reply_key(package, h):
    v, s, _ = words(package, h)
    return hashlib.md5(s + v).digest()


def set_length(package, h, n):
    _, _, at = words(package, h)
    return package[:at] + struct.pack("<I", n) + package[at + 4:]


def decrypt_request(content, h):
    """The plain package of a request, its length word the plain length."""
    if len(content) < h:
        raise ValueError("shorter than its header")
    body = hc.known_decrypt(request_key(content, h), content[h:])
    return set_length(content[:h], h, len(body)) + body


def encrypt_reply(plain, h):
    body = hc.known_encrypt(reply_key(plain, h), plain[h:])
    return set_length(plain[:h], h, len(body)) + body


def parse_header(plain, h):
    if h == 20:
        return dict(zip(("ProtocolVersion", "ProtocolFlag", "Seq", "CmdID", "BodyLength"),
                        struct.unpack("<5I", plain[:20])))
    version, command, seq, length = struct.unpack("<IBII", plain[:13])
    return {"version": version, "command": command, "seq": seq, "length": length}


def decode_request(path, plain):
    """(header dict, message dict or None) of a plain request."""
    h = header_size(path)
    header = parse_header(plain, h)
    body = plain[h:]
    if h == 20:
        package, request, _ = LONG_MESSAGES[path]
        return header, proto3.decode(hs.PACKAGES[package], request, body)
    names = GATEWAY_MESSAGES.get(header["command"])
    if names is None:
        return header, None
    return header, proto3.decode(hs.GATEWAY, names[0], body)


def reply_package(path, header, fields):
    """The plain reply to a request: its header mirrored (command + 1, the
    same sequence and version), then the reply message encoded from fields."""
    h = header_size(path)
    if h == 20:
        package, _, reply = LONG_MESSAGES[path]
        body = proto3.encode(hs.PACKAGES[package], reply, fields)
        return struct.pack("<5I", header["ProtocolVersion"], 0, header["Seq"], header["CmdID"] + 1, len(body)) + body
    names = GATEWAY_MESSAGES.get(header["command"])
    body = proto3.encode(hs.GATEWAY, names[1], fields) if names and names[1] else b""
    return struct.pack("<IBII", header["version"], header["command"] + 1, header["seq"], len(body)) + body


def to_json(v):
    if isinstance(v, bytes):
        return v.hex()
    if isinstance(v, dict):
        return {k: to_json(x) for k, x in v.items()}
    if isinstance(v, list):
        return [to_json(x) for x in v]
    return v
