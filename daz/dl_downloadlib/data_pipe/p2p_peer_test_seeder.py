# A fake peer for the P2P download tests: it serves one file over the peer
# wire commands on plain TCP at 127.0.0.1 (what the direct transport
# speaks), using the independent codec of p2p_cmd_oracle.py.
#
#   p2p_peer_test_seeder.py FILE LOG [--refuse RESULT] [--close-after N]
#                           [--corrupt-block K] [--hostile KIND]
#
# Prints its port on the first line, then serves until killed. Each
# connection is one downloading peer. --refuse answers HANDSHAKE with
# RESULT; --close-after closes the first connection after N data blocks;
# --corrupt-block flips a byte of the K-th block of the first connection;
# --hostile sends, instead of the first answer to a REQUEST, a bad stream:
# "zero" (a header of length 0), "huge" (a length near 2^32), "beyond"
# (more data than requested) or "nibble" (an INTERESTED_RESP whose range
# head byte claims 15-byte numbers). Only the first connection misbehaves.
# --relay RESULT answers a RELAY with RELAY_RESP (RESULT, reason 0) and, when
# RESULT is 0, goes on as the target on the same connection, as a relay
# that joined the requester to it would look.
import os
import socket
import struct
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import p2p_cmd_oracle as codec  # noqa: E402

VERSION = 68
# The peer-wire feature word of its HANDSHAKE_RESP (not the peer capability
# word that the hubs report and the tests hand the engine): choke/unchoke
# (bit 0), bit 3, FIN (bit 5) and extra data (bit 6), as the engine
# announces its own, and bits 8 and 9, which the engine does not read.
CAPABILITY = 105 | (1 << 8) | (1 << 9)

args = sys.argv[1:]
path, log_path = args[0], args[1]
opts = {}
i = 2
while i < len(args):
    opts[args[i]] = args[i + 1]
    i += 2
with open(path, 'rb') as f:
    content = f.read()
lock = threading.Lock()
connections = [0]


def log(line):
    with lock:
        with open(log_path, 'a') as f:
            f.write(line + '\n')


def send(sock, cmd_type, body):
    sock.sendall(codec.header(VERSION, body, cmd_type) + body)


def recv_exact(sock, n):
    out = b''
    while len(out) < n:
        chunk = sock.recv(n - len(out))
        if not chunk:
            raise EOFError()
        out += chunk
    return out


def serve(sock, first):
    blocks = 0
    hostile = opts.get('--hostile') if first else None
    close_after = int(opts['--close-after']) if first and '--close-after' in opts else -1
    corrupt = int(opts['--corrupt-block']) if first and '--corrupt-block' in opts else -1
    try:
        while True:
            version, length, cmd_type = struct.unpack('<IIB', recv_exact(sock, 9))
            body = recv_exact(sock, length - 1)
            if cmd_type == 121:
                relay = codec.dec_fields(codec.RELAY, version, body)
                result = int(opts.get('--relay', '3'))
                log('relay from=%s target=%s result=%d' % (relay['localPeerID'].decode('latin1'),
                                                           relay['targetPeerID'].decode('latin1'), result))
                send(sock, 122, codec.enc_fields(codec.RELAY_RESP, VERSION,
                                                 {'relayByte': 0, 'result': result, 'reason': 0}))
                if result != 0:
                    return
                continue
            if cmd_type == 100:
                hs = codec.dec_fields(codec.HANDSHAKE, version, body)
                log('handshake gcid=%s size=%d peer=%s' % (hs['gcid'].hex(), hs['fileSize'],
                                                           hs['peerId'].decode('latin1')))
                result = int(opts.get('--refuse', '0'))
                send(sock, 101, codec.enc_fields(codec.HANDSHAKE_RESP, VERSION, {
                    'result': result, 'peerId': b'SEEDERPEER000001', 'capability': CAPABILITY}))
            elif cmd_type == 102:
                send(sock, 114, b'')  # UNCHOKE
                if hostile == 'nibble':
                    body = struct.pack('<BI', 100, 1) + bytes([0xFF]) + b'\1' * 30
                    send(sock, 103, body)
                    continue
                send(sock, 103, codec.enc_interested_resp(100, [(0, len(content))]))
            elif cmd_type == 106:
                req = codec.dec_fields(codec.REQUEST, version, body)
                pos, end = req['filePos'], req['filePos'] + req['fileLength']
                unit = req['maxPackageSize'] or 32768
                if hostile == 'zero':
                    sock.sendall(struct.pack('<IIB', VERSION, 0, 107))
                    continue
                if hostile == 'huge':
                    sock.sendall(struct.pack('<IIB', VERSION, 0xFFFFFFF8, 105) + b'x' * 64)
                    continue
                if hostile == 'beyond':
                    data = b'\0' * (req['fileLength'] + 1)
                    send(sock, 107, codec.enc_request_resp(VERSION, 0, pos, data))
                    continue
                while pos < end:
                    n = min(unit, end - pos)
                    data = content[pos:pos + n]
                    if blocks == corrupt:
                        data = bytes([data[0] ^ 0xFF]) + data[1:]
                        log('corrupted block at %d' % pos)
                    send(sock, 107, codec.enc_request_resp(VERSION, 0, pos, data))
                    blocks += 1
                    pos += n
                    if blocks == close_after:
                        log('closing after %d blocks' % blocks)
                        sock.close()
                        return
            elif cmd_type == 108:
                send(sock, 109, b'')
            elif cmd_type == 115:
                send(sock, 116, b'')
    except (EOFError, OSError):
        pass
    finally:
        try:
            sock.close()
        except OSError:
            pass


def main():
    srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(('127.0.0.1', 0))
    srv.listen(16)
    print(srv.getsockname()[1], flush=True)
    while True:
        sock, _ = srv.accept()
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        with lock:
            first = connections[0] == 0
            connections[0] += 1
        log('connection %d' % connections[0])
        threading.Thread(target=serve, args=(sock, first), daemon=True).start()


main()
