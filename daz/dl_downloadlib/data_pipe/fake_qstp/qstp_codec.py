"""The QSTP codec, written for the engine's tests: the "xp" block of a QSTP
URL, the byte-stream cipher, the key header and the RangeReq / RangeResp
messages (proto3) with their frames."""

import base64
import struct

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

XP_KEY = b"Vq8LrNzTb2XkPw5c"
ADDEND = 0x3D


def xp_block(address, key_type=1, key_index=1, mask=0x5A, length=None, host_length=None, xp_key=XP_KEY):
    """The plain block (mask, key type, index, host length, host, padding),
    masked, AES-128-ECB encrypted and base64url-encoded (no padding)."""
    address = address.encode() if isinstance(address, str) else address
    if host_length is None:
        host_length = len(address)
    body = bytes([key_type, key_index, host_length]) + address
    if length is None:
        length = (1 + len(body) + 15) // 16 * 16
    body = body + b"\x00" * (length - 1 - len(body))
    plain = bytes([mask]) + bytes(b ^ mask for b in body)
    enc = Cipher(algorithms.AES(xp_key), modes.ECB()).encryptor()
    return b64url(enc.update(plain) + enc.finalize())


def b64url(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode()


class StreamCipher:
    """Both directions alike: out = K[p] - x after K[p] ^= K[p+1] + A."""

    def __init__(self, key):
        self.k = bytearray(key)
        self.p = 0

    def apply(self, data):
        out = bytearray(len(data))
        k, n = self.k, len(self.k)
        if n == 0:
            return bytes(data)
        p = self.p
        for i, x in enumerate(data):
            q = p + 1
            if q == n:
                q = 0
            k[p] ^= (k[q] + ADDEND) & 0xFF
            out[i] = (k[p] - x) & 0xFF
            p = q
        self.p = p
        return bytes(out)


class FastStreamCipher(StreamCipher):
    """The same cipher for a 16-byte key, fast enough for the fake server to
    serve tens of MiB: the key stream is made 16 bytes at a time with the
    key in locals, and subtracted from the data bytewise on whole buffers as
    integers (no borrow crosses a byte)."""

    _H = None

    def apply(self, data):
        if len(self.k) != 16 or len(data) < 64:
            return StreamCipher.apply(self, data)
        data = bytes(data)
        head = (16 - self.p) % 16
        out = bytearray(StreamCipher.apply(self, data[:head]))
        body = data[head:]
        cycles = len(body) // 16
        stream = bytearray(cycles * 16)
        k0, k1, k2, k3, k4, k5, k6, k7, k8, k9, k10, k11, k12, k13, k14, k15 = self.k
        a = ADDEND
        at = 0
        for _ in range(cycles):
            k0 ^= (k1 + a) & 255
            k1 ^= (k2 + a) & 255
            k2 ^= (k3 + a) & 255
            k3 ^= (k4 + a) & 255
            k4 ^= (k5 + a) & 255
            k5 ^= (k6 + a) & 255
            k6 ^= (k7 + a) & 255
            k7 ^= (k8 + a) & 255
            k8 ^= (k9 + a) & 255
            k9 ^= (k10 + a) & 255
            k10 ^= (k11 + a) & 255
            k11 ^= (k12 + a) & 255
            k12 ^= (k13 + a) & 255
            k13 ^= (k14 + a) & 255
            k14 ^= (k15 + a) & 255
            k15 ^= (k0 + a) & 255
            stream[at:at + 16] = bytes((k0, k1, k2, k3, k4, k5, k6, k7, k8, k9, k10, k11, k12, k13, k14, k15))
            at += 16
        self.k = bytearray((k0, k1, k2, k3, k4, k5, k6, k7, k8, k9, k10, k11, k12, k13, k14, k15))
        n = len(stream)
        if n:
            # K - x per byte: K + (255 - x) + 1, each byte added apart
            # (the top bit of every byte kept out of the carry).
            high = int.from_bytes(b"\x80" * n, "little")
            low = high ^ int.from_bytes(b"\xff" * n, "little")
            ones = int.from_bytes(b"\x01" * n, "little")

            def add(u, v):
                return ((u & low) + (v & low)) ^ ((u ^ v) & high)

            ks = int.from_bytes(stream, "little")
            inv = int.from_bytes(body[:n], "little") ^ (high | low)
            out += add(add(ks, inv), ones).to_bytes(n, "little")
        out += StreamCipher.apply(self, body[n:])
        return bytes(out)


# --- proto3 wire format ---

def varint(v):
    out = bytearray()
    while True:
        b = v & 0x7F
        v >>= 7
        if v:
            out.append(b | 0x80)
        else:
            out.append(b)
            return bytes(out)


def read_varint(data, i):
    v = 0
    shift = 0
    while True:
        if i >= len(data) or shift > 63:
            raise ValueError("varint")
        b = data[i]
        i += 1
        v |= (b & 0x7F) << shift
        shift += 7
        if not b & 0x80:
            return v, i


def field_varint(number, v):
    return varint(number << 3) + varint(v) if v else b""


def field_bytes(number, b):
    return varint(number << 3 | 2) + varint(len(b)) + b if b else b""


def parse_fields(data):
    """{number: [values]} with ints for varints and bytes for length-delimited."""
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
            v = data[i:i + n]
            i += n
        else:
            raise ValueError("wire type %d" % wire)
        out.setdefault(number, []).append(v)
    return out
