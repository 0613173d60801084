#!/usr/bin/env python3
"""Report collector for the statistics kit's tests (standard library only).

It decodes report packets the way a report server would, with tools that
share no code with the kit: the key from hashlib.md5 over header bytes 0-3,
the body decrypted by `openssl enc -d -aes-128-ecb`, inflated with zlib and
parsed with struct. Each packet becomes one JSON line on stdout.

  stat_collector.py serve     listen on 127.0.0.1 (port printed first);
                              stdin lines "mode ok|refuse|close|silent"
                              choose how later packets are answered
  stat_collector.py decode F  the packets appended to an outbox file F
"""
import hashlib
import os
import json
import socket
import struct
import subprocess
import sys
import threading
import zlib


def decrypt(header, body):
    key = hashlib.md5(header[0:4]).hexdigest()
    out = subprocess.run(['openssl', 'enc', '-d', '-aes-128-ecb', '-K', key, '-nosalt'],
                         input=body, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=True)
    return out.stdout


class Reader:
    def __init__(self, data):
        self.data = data
        self.at = 0

    def take(self, fmt):
        v = struct.unpack_from('<' + fmt, self.data, self.at)
        self.at += struct.calcsize('<' + fmt)
        return v[0] if len(v) == 1 else v

    def text(self):
        n = self.take('I')
        v = self.data[self.at:self.at + n]
        if len(v) != n:
            raise ValueError('short text')
        self.at += n
        return v.decode('utf-8', 'replace')


def parse_record(kind, data):
    r = Reader(data)
    if kind == 0:
        rec = {'pid': r.take('H'), 'index': r.take('I'), 'attribute1': r.text(), 'attribute2': r.text(),
               'costs': list(r.take('IIII')), 'ext': r.text(), 'time': r.take('Q')}
    else:
        rec = {'pid': r.take('H'), 'heartbeat_id': r.take('I'), 'index': r.take('I'),
               'status': r.take('I'), 'ext': r.text(), 'time': r.take('Q')}
    if r.at != len(data):
        raise ValueError('record length')
    return rec


def parse_packet(header, body):
    version, reserved, length, flags = struct.unpack('<HHII', header)
    plain = body
    if flags & 2:
        plain = decrypt(header, plain)
    if flags & 1:
        plain = zlib.decompress(plain)
    r = Reader(plain)
    p = {'header': [version, reserved, length, flags], 'type': r.take('H'), 'product_id': r.take('I'),
         'product_version': r.text(), 'service_id': r.take('I'), 'service_version': r.text(),
         'peer_id': r.text(), 'guid': r.text(), 'user_id': r.take('I'), 'ext_data': r.text()}
    lists = []
    for kind in range(5):
        records = []
        for _ in range(r.take('I')):
            n = r.take('I')
            records.append(parse_record(kind, r.data[r.at:r.at + n]))
            r.at += n
        lists.append(records)
    if r.at != len(plain):
        raise ValueError('packet length')
    p['counts'] = [len(x) for x in lists]
    p['events'] = lists[0]
    p['heartbeats'] = lists[4]
    return p


def recv_exactly(conn, n):
    data = b''
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            break
        data += chunk
    return data


def peer_closed(conn):
    try:
        return conn.recv(1, socket.MSG_PEEK | socket.MSG_DONTWAIT) == b''
    except BlockingIOError:
        return False
    except OSError:
        return True


class Server:
    def __init__(self):
        self.mode = 'ok'
        self.lock = threading.Lock()
        self.open = set()
        self.most = 0
        self.count = 0

    def emit(self, obj):
        with self.lock:
            sys.stdout.write(json.dumps(obj) + '\n')
            sys.stdout.flush()

    def serve_one(self, conn):
        with self.lock:
            # A connection the client has already closed is not counted: its
            # FIN reaches us before the next SYN, but the thread serving it
            # may not have run yet.
            held = [c for c in self.open if not peer_closed(c)]
            self.open.add(conn)
            self.most = max(self.most, len(held) + 1)
            self.count += 1
            number = self.count
            mode = self.mode
        try:
            header = recv_exactly(conn, 12)
            if len(header) == 12:
                length = struct.unpack_from('<I', header, 4)[0]
                body = recv_exactly(conn, length)
                try:
                    p = parse_packet(header, body)
                except Exception as e:  # a bad packet is a finding, not a crash
                    p = {'error': str(e)}
                p.update({'connection': number, 'most_at_once': self.most, 'mode': mode})
                self.emit(p)
                if mode == 'ok':
                    conn.sendall(b'\xab\xcd\x00\x00')
                elif mode == 'refuse':
                    conn.sendall(b'\x00\x00\x00\x01')
                elif mode == 'silent':
                    while conn.recv(4096):
                        pass
            else:
                self.emit({'empty_connection': number, 'most_at_once': self.most})
        finally:
            with self.lock:
                self.open.discard(conn)
            conn.close()

    def run(self):
        s = socket.socket()
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.bind(('127.0.0.1', 0))
        s.listen(16)
        print(s.getsockname()[1], flush=True)
        threading.Thread(target=self.commands, daemon=True).start()
        while True:
            conn, _ = s.accept()
            threading.Thread(target=self.serve_one, args=(conn,), daemon=True).start()

    def commands(self):
        for line in sys.stdin:
            parts = line.split()
            if len(parts) == 2 and parts[0] == 'mode':
                with self.lock:
                    self.mode = parts[1]
                self.emit({'mode_set': parts[1]})
        os._exit(0)  # the test closed our stdin: it is done


def decode(path):
    data = open(path, 'rb').read()
    at = 0
    while at + 12 <= len(data):
        header = data[at:at + 12]
        length = struct.unpack_from('<I', header, 4)[0]
        body = data[at + 12:at + 12 + length]
        print(json.dumps(parse_packet(header, body)))
        at += 12 + length
    if at != len(data):
        print(json.dumps({'error': 'trailing bytes'}))


if __name__ == '__main__':
    if sys.argv[1] == 'serve':
        Server().run()
    else:
        decode(sys.argv[2])
