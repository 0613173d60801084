#!/usr/bin/env python3
"""A stand-in for the index hub on 127.0.0.1, for the hub-info query tests.

Usage: stub_hub.py MODE LOGFILE. Prints its port on the first line of
stdout. Every request's decoded datagram fields are appended to LOGFILE as
one JSON line. MODE decides the answer:
  ok:SIZE         200 with an encrypted answer carrying file size SIZE
  refuse          200 with an answer whose result byte is 0, error code 1
  bytewise:SIZE   like ok, but one byte per send (header split everywhere)
  404             a 404 response
  chunked         200 with chunked transfer, no Content-Length
  length:N        200 with Content-Length N and N zero bytes
  silent          reads the request, never answers
  bighdr          an endless header, 1 KiB lines without blank line
  close           closes the connection after the request, no answer
"""
import hashlib
import json
import socket
import struct
import sys
import threading
import time

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes


def aes(key, data, encrypt):
    c = Cipher(algorithms.AES(key), modes.ECB())
    op = c.encryptor() if encrypt else c.decryptor()
    return op.update(data) + op.finalize()


def decrypt(datagram):
    key = hashlib.md5(datagram[:8]).digest()
    body = aes(key, datagram[12:12 + (len(datagram) - 12) // 16 * 16], False)
    pad = body[-1] if body else 0
    return datagram[:12] + body[:len(body) - pad]


def encrypt(datagram):
    key = hashlib.md5(datagram[:8]).digest()
    rest = datagram[12:]
    pad = 16 - len(rest) % 16
    return datagram[:12] + aes(key, rest + bytes([pad]) * pad, True)


class Reader:
    def __init__(self, data):
        self.data, self.off = data, 0

    def take(self, fmt):
        v = struct.unpack_from('<' + fmt, self.data, self.off)[0]
        self.off += struct.calcsize('<' + fmt)
        return v

    def string(self):
        n = self.take('I')
        s = self.data[self.off:self.off + n]
        self.off += n
        return s


def decode_request(plain):
    r = Reader(plain)
    f = {'version': r.take('I'), 'seq': r.take('I'), 'body_length': r.take('I'), 'r1': r.take('I'),
         'r2': r.take('H')}
    info = Reader(plain[r.off:])
    f['info_length'] = info.take('I')
    f['product_version'] = info.string().decode()
    f['product_id'] = info.take('I')
    f['partner'] = info.string().decode()
    f['engine_version'] = info.string().decode()
    f['channel'] = info.string().decode()
    r.off += 4 + f['info_length']
    f['command'] = r.take('H')
    f['kind'] = r.take('B')
    f['param_length'] = r.take('I')
    f['url'] = r.string().decode('latin-1')
    f['m1'] = [r.take('i'), r.string().decode(), r.take('i'), r.string().decode(), r.take('i')]
    f['peer_id'] = r.string().decode('latin-1')
    f['ip'] = r.take('I')
    f['seq2'] = r.take('I')
    f['tail'] = [r.take('I'), r.take('i'), r.take('I')]
    f['datagram_length'] = len(plain)
    f['rest'] = len(plain) - r.off
    return f


def answer(seq, result, errcode, size):
    info = b'\x00' * 4
    body = struct.pack('<IIIIH', 63, seq, 0, 0, 0) + info + struct.pack('<HB', 2022, result)
    if result == 0:
        body += struct.pack('<II', errcode, 30)
    body += struct.pack('<I', 3) + b'cid' + struct.pack('<Q', size)
    return encrypt(body)


def read_request(conn):
    data = b''
    while b'\r\n\r\n' not in data:
        chunk = conn.recv(4096)
        if not chunk:
            return None, None
        data += chunk
    head, body = data.split(b'\r\n\r\n', 1)
    length = 0
    for line in head.split(b'\r\n'):
        if line.lower().startswith(b'content-length:'):
            length = int(line.split(b':')[1])
    while len(body) < length:
        chunk = conn.recv(4096)
        if not chunk:
            break
        body += chunk
    return head, body


def serve(conn, mode, log):
    try:
        head, body = read_request(conn)
        if head is None:
            return
        fields = decode_request(decrypt(body))
        fields['head'] = head.decode('latin-1')
        with open(log, 'a') as f:
            f.write(json.dumps(fields) + '\n')
        name, _, arg = mode.partition(':')
        if name in ('ok', 'bytewise', 'refuse'):
            payload = answer(fields['seq'], 0 if name == 'refuse' else 1, 1, int(arg or 0))
            reply = b'HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n' % len(payload) + payload
            if name == 'bytewise':
                for i in range(len(reply)):
                    conn.sendall(reply[i:i + 1])
                    time.sleep(0.002)
            else:
                conn.sendall(reply)
        elif name == '404':
            conn.sendall(b'HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n')
        elif name == 'chunked':
            conn.sendall(b'HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nabcd\r\n0\r\n\r\n')
        elif name == 'length':
            n = int(arg)
            conn.sendall(b'HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n' % n)
            conn.sendall(b'\x00' * n)
        elif name == 'silent':
            time.sleep(30)
        elif name == 'bighdr':
            try:
                conn.sendall(b'HTTP/1.1 200 OK\r\n')
                for _ in range(64):
                    conn.sendall(b'X-Pad: ' + b'p' * 1024 + b'\r\n')
            except OSError:
                pass
            time.sleep(5)
        elif name == 'close':
            pass
        time.sleep(0.2)
    finally:
        conn.close()


def main():
    mode, log = sys.argv[1], sys.argv[2]
    srv = socket.socket()
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(('127.0.0.1', 0))
    srv.listen(16)
    print(srv.getsockname()[1], flush=True)
    srv.settimeout(60)
    try:
        while True:
            conn, _ = srv.accept()
            threading.Thread(target=serve, args=(conn, mode, log), daemon=True).start()
    except (socket.timeout, KeyboardInterrupt):
        pass


if __name__ == '__main__':
    main()
