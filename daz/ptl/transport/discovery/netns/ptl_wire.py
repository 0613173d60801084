"""The transport's command datagrams for the python test servers, written
from the command tables and the constants of core/fixed_constants.h: the
5-byte header (little-endian version, type), the bodies the servers speak,
and the scrambling prefix (versions 1-3 and 41-43) around them."""
import os
import socket
import struct

# core/fixed_constants.h
A, B, C = 0x5D, 0x3B, 0x71
S1, S2 = 0x2F, 0x65
D, E, F = 0x1D, 0x83, 0x47
G, H, J, K = 0x95, 0x29, 0xC5, 0x4B
U123, U42, U43, R = 0x3C, 0x5A, 0x96, 3

VERSION, VERSION_UDT = 70, 59

# type: (name, version, fields). Field kinds: u8 u16 u32 ip4 ip6 str
# strs (count + strings), sn4/sn6 (one super node), sns4/sns6 (count + super
# nodes), and ("if", field, mask, [fields]) for fields present when
# field & mask is not 0.
COMMANDS = {
    0: ("GetPeerSN", VERSION, [("peerID", "str")]),
    26: ("IPv6GetPeerSN", VERSION, [("peerID", "str")]),
    255: ("GetPeerSNResp", VERSION, [("result", "u8"), ("snList", "sns4"), ("peerID", "str"),
                                     ("peerNatType", "u32"), ("snAllocStrategy", "u32")]),
    27: ("IPv6GetPeerSNResp", VERSION, [("result", "u8"), ("snList", "sns6"), ("peerID", "str")]),
    1: ("GetMySN", VERSION, [("peerID", "str"), ("unavailableSNArray", "strs")]),
    28: ("IPv6GetMySN", VERSION, [("peerID", "str"), ("unavailableSNArray", "strs")]),
    254: ("GetMySNResp", VERSION, [("result", "u8"), ("maxSN", "u16"), ("snList", "sns4"),
                                   ("snAllocStrategy", "u32")]),
    29: ("IPv6GetMySNResp", VERSION, [("result", "u8"), ("maxSN", "u16"), ("snList", "sns6")]),
    2: ("PingSN", VERSION, [("peerID", "str"), ("natType", "u32"), ("latestPort", "u16"), ("timeElapsed", "u32"),
                            ("deltaPort", "u32"), ("udtVersion", "u16"), ("localPort", "u16"),
                            ("vuzoVersion", "u8"), ("tcpPort", "u16"), ("internalIP", "ip4"), ("upnpIP", "ip4"),
                            ("upnpPort", "u16"), ("peerStatusFlag", "u16")]),
    30: ("IPv6PingSN", VERSION, [("peerID", "str"), ("udtVersion", "u16"), ("localPort", "u16"),
                                 ("vuzoVersion", "u8"), ("tcpPort", "u16"), ("internalIP", "ip6")]),
    253: ("PingSNResp", VERSION, [("snPeerID", "str"), ("externalIP", "ip4")]),
    31: ("IPv6PingSNResp", VERSION, [("snPeerID", "str"), ("externalIP", "ip6")]),
    10: ("NN2SNLogout", VERSION, [("snPeerID", "str")]),
    32: ("IPv6NN2SNLogout", VERSION, [("snPeerID", "str")]),
    12: ("Ping", VERSION, [("peerID", "str")]),  # the servers read the peer id alone
    15: ("PingResp", VERSION, [("externalIP", "ip4")]),
    13: ("Logout", VERSION, [("ip", "ip4"), ("snPeerID", "str")]),
    19: ("BindingRequest", VERSION, [("sequence", "u32"), ("peerID", "str"), ("responseIP", "ip4"),
                                     ("responsePort", "u16"), ("requestFlag", "u32")]),
    20: ("BindingResponse", VERSION, [("isSuccess", "u8"), ("peerID", "str"), ("sequence", "u32"),
                                      ("segmentFlag", "u8"),
                                      ("if", "segmentFlag", 1, [("mappedIP", "ip4"), ("mappedPort", "u16")]),
                                      ("if", "segmentFlag", 2, [("sourceIP", "ip4"), ("sourcePort", "u16")]),
                                      ("if", "segmentFlag", 4, [("secondServerIP", "ip4"),
                                                                ("secondServerPort", "u16")]),
                                      ("punchHoleCount", "u16")]),
    3: ("ICallSomeone", VERSION, [("localPeerID", "str"), ("remotePeerID", "str"), ("virtualPort", "u16"),
                                  ("natType", "u32"), ("latestExternalPort", "u16"), ("timeElapsed", "u32"),
                                  ("deltaPort", "u32"), ("udtVersion", "u16"), ("localPort", "u16"),
                                  ("vuzoVersion", "u8"), ("snInfo", "sn4"), ("flags", "u32")]),
    33: ("IPv6ICallSomeone", VERSION, [("localPeerID", "str"), ("remotePeerID", "str"), ("virtualPort", "u16"),
                                       ("udtVersion", "u16"), ("localPort", "u16"), ("vuzoVersion", "u8"),
                                       ("snInfo", "sn6"), ("flags", "u32")]),
    252: ("ICallSomeoneResp", VERSION, [("snPeerID", "str"), ("remotePeerID", "str"), ("isOnline", "u8"),
                                        ("remoteIP", "ip4"), ("remotePort", "u16"), ("virtualPort", "u16"),
                                        ("if", "isOnline", 0xFF, [("natType", "u32"), ("latestRemotePort", "u16"),
                                                                  ("guessedRemotePort", "u16"),
                                                                  ("remoteUDTVersion", "u16"),
                                                                  ("vuzoVersion", "u8")])]),
    34: ("IPv6ICallSomeoneResp", VERSION, [("snPeerID", "str"), ("remotePeerID", "str"), ("isOnline", "u8"),
                                           ("remoteIP", "ip6"), ("remotePort", "u16"), ("virtualPort", "u16"),
                                           ("if", "isOnline", 0xFF, [("remoteUDTVersion", "u16"),
                                                                     ("vuzoVersion", "u8")])]),
    4: ("SomeoneCallYou", VERSION, [("sourcePeerID", "str"), ("sourceIP", "ip4"), ("m_sourcePort", "u16"),
                                    ("virtualPort", "u16"), ("natType", "u32"), ("latestRemotePort", "u16"),
                                    ("guessedRemotePort", "u16"), ("udtVersion", "u16"), ("vuzoVersion", "u8"),
                                    ("flags", "u32")]),
    35: ("IPv6SomeoneCallYou", VERSION, [("sourcePeerID", "str"), ("sourceIP", "ip6"), ("m_sourcePort", "u16"),
                                         ("virtualPort", "u16"), ("udtVersion", "u16"), ("vuzoVersion", "u8"),
                                         ("flags", "u32")]),
    5: ("PunchHole", VERSION_UDT, [("peerID", "str"), ("sourcePort", "u16"), ("targetPort", "u16")]),
    130: ("BrokerReq2", VERSION, [("seqNum", "u32"), ("requestorIp", "ip4"), ("requestorPort", "u16"),
                                  ("remotePeerID", "str"), ("vuzoVersion", "u8"), ("snInfo", "sn4")]),
    131: ("BrokerCmd2", VERSION, [("seqNum", "u32"), ("requestorIP", "ip4"), ("requestorPort", "u16"),
                                  ("vuzoVersion", "u8")]),
    129: ("BrokerResp2", VERSION, [("seqNum", "u32"), ("snPeerID", "str"), ("remotePeerID", "str"),
                                   ("isOnline", "u8")]),
    134: ("UdpBrokerReq", VERSION, [("seqNum", "u32"), ("requestorIP", "ip4"), ("requestorPort", "u16"),
                                    ("remotePeerID", "str"), ("requestorPeerID", "str"), ("udtVersion", "u16"),
                                    ("vuzoVersion", "u8"), ("snInfo", "sn4"), ("flags", "u32")]),
    135: ("UdpBrokerCmd", VERSION, [("seqNum", "u32"), ("requestorIP", "ip4"), ("requestorPort", "u16"),
                                    ("requestorPeerID", "str"), ("udtVersion", "u16"), ("vuzoVersion", "u8"),
                                    ("flags", "u32")]),
    136: ("UdpBrokerResp", VERSION, [("seqNum", "u32"), ("snPeerID", "str"), ("remotePeerID", "str"),
                                     ("isOnline", "u8")]),
}
BY_NAME = {v[0]: t for t, v in COMMANDS.items()}

_FIXED = {"u8": "<B", "u16": "<H", "u32": "<I"}


def _defaults(fields, out):
    for f in fields:
        if f[0] == "if":
            _defaults(f[3], out)
        elif f[1] in _FIXED:
            out.setdefault(f[0], 0)
        elif f[1] == "ip4":
            out.setdefault(f[0], "0.0.0.0")
        elif f[1] == "ip6":
            out.setdefault(f[0], "::")
        elif f[1] == "str":
            out.setdefault(f[0], "")
        elif f[1] in ("strs", "sns4", "sns6"):
            out.setdefault(f[0], [])
        else:
            out.setdefault(f[0], ("", "0.0.0.0" if f[1] == "sn4" else "::", 0))


def _put_sn(sn, fam):
    pid, ip, port = sn
    b = pid.encode()
    return struct.pack("<I", len(b)) + b + socket.inet_pton(fam, ip) + struct.pack("<H", port)


def _enc(fields, v):
    out = b""
    for f in fields:
        if f[0] == "if":
            if v[f[1]] & f[2]:
                out += _enc(f[3], v)
            continue
        name, kind = f
        x = v[name]
        if kind in _FIXED:
            out += struct.pack(_FIXED[kind], x)
        elif kind == "ip4":
            out += socket.inet_pton(socket.AF_INET, x)
        elif kind == "ip6":
            out += socket.inet_pton(socket.AF_INET6, x)
        elif kind == "str":
            b = x.encode()
            out += struct.pack("<I", len(b)) + b
        elif kind == "strs":
            out += struct.pack("<I", len(x)) + b"".join(struct.pack("<I", len(s.encode())) + s.encode() for s in x)
        elif kind in ("sn4", "sn6"):
            out += _put_sn(x, socket.AF_INET if kind == "sn4" else socket.AF_INET6)
        else:
            fam = socket.AF_INET if kind == "sns4" else socket.AF_INET6
            out += struct.pack("<I", len(x)) + b"".join(_put_sn(s, fam) for s in x)
    return out


class Reader:
    def __init__(self, data):
        self.d, self.p = data, 0

    def take(self, n):
        if self.p + n > len(self.d):
            raise ValueError("short")
        b = self.d[self.p:self.p + n]
        self.p += n
        return b

    def u(self, fmt):
        return struct.unpack(fmt, self.take(struct.calcsize(fmt)))[0]

    def s(self):
        n = self.u("<I")
        if n > 10485760:
            raise ValueError("long string")
        return self.take(n).decode(errors="replace")

    def sn(self, fam):
        pid = self.s()
        ip = socket.inet_ntop(fam, self.take(4 if fam == socket.AF_INET else 16))
        return (pid, ip, self.u("<H"))


def _dec(fields, r, v):
    for f in fields:
        if f[0] == "if":
            if v[f[1]] & f[2]:
                _dec(f[3], r, v)
            continue
        name, kind = f
        if kind in _FIXED:
            v[name] = r.u(_FIXED[kind])
        elif kind == "ip4":
            v[name] = socket.inet_ntop(socket.AF_INET, r.take(4))
        elif kind == "ip6":
            v[name] = socket.inet_ntop(socket.AF_INET6, r.take(16))
        elif kind == "str":
            v[name] = r.s()
        elif kind == "strs":
            v[name] = [r.s() for _ in range(r.u("<I"))]
        elif kind in ("sn4", "sn6"):
            v[name] = r.sn(socket.AF_INET if kind == "sn4" else socket.AF_INET6)
        else:
            fam = socket.AF_INET if kind == "sns4" else socket.AF_INET6
            v[name] = [r.sn(fam) for _ in range(r.u("<I"))]


def encode(name, **values):
    t = BY_NAME[name]
    _, version, fields = COMMANDS[t]
    _defaults(fields, values)
    return struct.pack("<IB", version, t) + _enc(fields, values)


def decode(data):
    """(name, fields) of a plain command, or None for a type not modelled."""
    r = Reader(data)
    version, t = r.u("<I"), r.u("<B")
    if t not in COMMANDS:
        return None
    name, _, fields = COMMANDS[t]
    v = {"version": version}
    _dec(fields, r, v)
    return name, v


# ---- scrambling ----

def _m(a, b):
    return (a * b) & 0xFF


def _word(v, r13, r16):
    w = (v << 29) | (r13 << 16) | r16
    return [(w >> (8 * i)) & 0xFF for i in range(4)]


def _keylen4(var, s):
    x = s // 4
    return {41: 8 + x % 5, 42: 7 + x % 6, 43: 5 + x % 8}[var]


def prefix123(v, r13, r16, b4, rnd):
    k = _word(v, r13, r16) + [b4]
    n = b4 % 4 + 9
    k += list(rnd[:n - 7])
    k.append(_m(A, k[n - 3]) ^ _m(B, n))
    k.append(_m(A, k[n - 2]) ^ ((_m(B, n) + C) & 0xFF))
    return k


def prefix4(var, r13, r16, r, rnd):
    k = _word(4, r13, r16)
    s = (4 * r + (var - 40)) & 0xFF
    k.append(s ^ _m(S1, k[2]) ^ _m(S2, k[1]))
    n = _keylen4(var, s)
    if var == 41:
        k += list(rnd[:n - 7])
        t = (_m(E, k[3]) + F) & 0xFF
        k.append(_m(D, k[n - 3]) ^ t)
        k.append(_m(D, k[n - 2]) ^ t)
    elif var == 42:
        j = min(n - 7, 2)
        k += list(rnd[:j])
        k.append(_m(G, k[4 + j]) ^ _m(H, k[3 + j]))
        k += list(rnd[j:n - 7])
        k.append(_m(J, k[n - 2]) ^ _m(K, k[n - 3]))
    else:
        k += list(rnd[:n - 5])
    return k


def stream(ver, key, data, enc=True):
    key = list(key)
    n = len(key)
    p = 0
    out = bytearray()
    for b in data:
        q = 0 if p + 1 == n else p + 1
        if ver == 41:
            key[p] ^= ((key[p] >> R) + key[q]) & 0xFF
        else:
            key[p] ^= (key[q] + {1: U123, 2: U123, 3: U123, 42: U42, 43: U43}[ver]) & 0xFF
        k = key[p]
        if ver in (1, 42):
            c = k ^ b
        elif ver in (2, 43):
            c = (k + b) & 0xFF if enc else (b - k) & 0xFF
        else:
            c = (k - b) & 0xFF
        out.append(c)
        p = q
    return bytes(out)


def scramble(ver, plain):
    """A datagram of `plain` under version ver (0 plain; 1-3, 41-43)."""
    if ver == 0:
        return plain
    rnd = os.urandom(8)
    r13 = struct.unpack("<H", rnd[:2])[0] & 0x1FFF
    r16 = struct.unpack("<H", rnd[2:4])[0]
    extra = os.urandom(8)
    if ver in (1, 2, 3):
        key = prefix123(ver, r13, r16, rnd[4], extra)
    else:
        key = prefix4(ver, r13, r16, rnd[5] & 0x3F, extra)
    return bytes(key) + stream(ver, key, plain)


def unscramble(data):
    """(version, plain) of a received datagram; raises ValueError."""
    if len(data) < 5:
        raise ValueError("short")
    v = data[3] >> 5
    if v == 0:
        return 0, data
    if v in (1, 2, 3):
        n = data[4] % 4 + 9
        var = v
    elif v == 4:
        s = data[4] ^ _m(S1, data[2]) ^ _m(S2, data[1])
        var = 40 + s % 4
        if var not in (41, 42, 43):
            raise ValueError("bad selector")
        n = _keylen4(var, s)
    else:
        raise ValueError("bad version")
    if len(data) < n:
        raise ValueError("short prefix")
    return var, stream(var, data[:n], data[n:], enc=False)
