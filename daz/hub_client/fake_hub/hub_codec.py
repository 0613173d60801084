"""The hub package codec as a hub sees it: the framings A and B, the package
key, the per-query key in its RSA-wrapped header, and the SHUB request and
reply forms. Written from the wire layouts, independently of the engine's
code, so that tests can compare both byte for byte. Standard library plus
python3-cryptography."""

import hashlib
import struct

from cryptography.hazmat.primitives import padding as sympadding
from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import padding as asympadding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

ENGINE_VERSION = b"5.1020.7310.4"
PLATFORM_TAG = b"dode"
RSA_TAG = 637753480


def u8(v):
    return struct.pack("<B", v)


def u16(v):
    return struct.pack("<H", v)


def u32(v):
    return struct.pack("<I", v & 0xFFFFFFFF)


def u64(v):
    return struct.pack("<Q", v)


def string(b):
    if isinstance(b, str):
        b = b.encode()
    return u32(len(b)) + b


class Reader:
    """A strict reader: running past the end raises EOFError."""

    def __init__(self, data):
        self.data = bytes(data)
        self.pos = 0

    def left(self):
        return len(self.data) - self.pos

    def take(self, n):
        if n < 0 or n > self.left():
            raise EOFError("need %d bytes, %d left" % (n, self.left()))
        out = self.data[self.pos:self.pos + n]
        self.pos += n
        return out

    def u8(self):
        return self.take(1)[0]

    def u16(self):
        return struct.unpack("<H", self.take(2))[0]

    def u32(self):
        return struct.unpack("<I", self.take(4))[0]

    def u64(self):
        return struct.unpack("<Q", self.take(8))[0]

    def string(self):
        return self.take(self.u32())


def client_block(app_version, product_flag, app_id):
    app_version = app_version.encode()[:63] if isinstance(app_version, str) else app_version[:63]
    app_id = str(app_id).encode()
    rest = string(app_version) + u32(product_flag) + string(app_id) + string(ENGINE_VERSION) + string(PLATFORM_TAG)
    return u32(len(rest)) + rest


def framing_a(version, seq, command, block, body):
    """A framing A request: the length word counts everything after it."""
    after = u32(0) + u16(0) + block + u16(command) + body
    return u32(version) + u32(seq) + u32(len(after)) + after


def framing_b(version, seq, command, body):
    after = u8(command) + body
    return u32(version) + u32(seq) + u32(len(after)) + after


def parse_framing_a_request(package):
    r = Reader(package)
    # The length word is not checked: under the package key it carries the
    # ciphertext's length, not the plain package's.
    version, seq, _length = r.u32(), r.u32(), r.u32()
    r.take(6)
    block_length = r.u32()
    block = u32(block_length) + r.take(block_length)
    command = r.u16()
    return {"version": version, "seq": seq, "block": block, "command": command, "body": r.take(r.left())}


def reply_a(version, seq, command, result, body=b"", extension=b"", retry=None, result_u32=False):
    """A framing A reply; `retry` is (type, value) or (type,) for a failure."""
    after = b"\0" * 6
    if version > 59:
        after += u32(len(extension)) + extension
    after += u16(command) + (u32(result) if result_u32 else u8(result))
    if retry is not None:
        after += u32(retry[0])
        if len(retry) > 1:
            after += u32(retry[1])
    after += body
    return u32(version) + u32(seq) + u32(len(after)) + after


def _aes(key):
    return Cipher(algorithms.AES(key), modes.ECB())


def pkcs7(data):
    p = sympadding.PKCS7(128).padder()
    return p.update(data) + p.finalize()


def known_encrypt(key, data):
    e = _aes(key).encryptor()
    return e.update(pkcs7(data)) + e.finalize()


def known_decrypt(key, data):
    if len(data) % 16 != 0 or not data:
        raise ValueError("not whole blocks")
    d = _aes(key).decryptor()
    plain = d.update(data) + d.finalize()
    pad = plain[-1]
    if pad < 1 or pad > 16:
        raise ValueError("bad pad byte %d" % pad)
    return plain[:-pad]


def package_key(package):
    return hashlib.md5(package[:8]).digest()


def package_encrypt(package):
    """Bytes after the 12-byte header with the package key; the length word
    becomes the ciphertext length."""
    cipher = known_encrypt(package_key(package), package[12:])
    return package[:8] + u32(len(cipher)) + cipher


def package_decrypt(package):
    return package[:12] + known_decrypt(package_key(package), package[12:])


def load_private_key(pem):
    return serialization.load_pem_private_key(pem, password=None)


def rsa_unwrap_header(header, private_key):
    r = Reader(header)
    tag, version, wrapped_length = r.u32(), r.u32(), r.u32()
    if tag != RSA_TAG or wrapped_length != 128:
        raise ValueError("not a wrapped key header")
    key = private_key.decrypt(r.take(128), asympadding.PKCS1v15())
    return {"version": version, "key": key, "cipher_length": r.u32()}


def unwrap_request(content, package_key_on=True, private_key=None, gateway=False):
    """The plain package of a SHUB request body and its per-query key."""
    query_key = None
    if gateway:
        content = content[4:]
    if private_key is not None:
        header = rsa_unwrap_header(content[:144], private_key)
        query_key = header["key"]
        content = known_decrypt(query_key, content[144:144 + header["cipher_length"]])
    if package_key_on:
        content = package_decrypt(content)
    return content, query_key


def wrap_reply(plain, package_key_on=True, query_key=None, gateway_status=None):
    """A SHUB reply body for a plain reply package."""
    body = package_encrypt(plain) if package_key_on else plain
    if query_key is not None:
        cipher = known_encrypt(query_key, body)
        body = u32(len(cipher)) + cipher
    if gateway_status is not None:
        body = u32(gateway_status) + body
    return body
