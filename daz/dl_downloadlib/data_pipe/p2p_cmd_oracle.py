# An independent codec of the peer wire commands, written from the wire
# tables, used by p2p_cmd_test.cpp as an outside oracle.
#
# gen(): for every command at every sender version 51..68, prints one line
#   "<type> <version> <hex of the whole command> <dump>"
# dec(lines): decodes each hex command and prints "<dump>" per line.
# A dump is the fields the receiver keeps, "name=value" separated by
# spaces; integers in decimal, byte strings in hex; fields the sender's
# version does not admit show the receiver's default.
import random
import struct

U = {'u8': '<B', 'u16': '<H', 'u32': '<I', 'u64': '<Q'}

# (name, kind, lowest version, default); names starting with '_' are
# written with their default and not kept by the receiver. 'lb' is a uint32
# length followed by the bytes (written only when not empty).
HANDSHAKE = [
    ('tag', 'u32', 0, 0), ('_m1', 'u8', 0, 1), ('gcid', 'lb', 0, b''),
    ('fileSize', 'u64', 0, 0), ('_m2', 'u8', 0, 1), ('peerId', 'lb', 0, b''),
    ('internalAddr', 'lb', 0, b'0.0.0.0'), ('_r1', 'u32', 0, 0), ('productVersion', 'u32', 0, 0),
    ('downBytes', 'u64', 52, 0), ('upBytes', 'u64', 52, 0), ('notInNat', 'u8', 52, 0),
    ('uploadSpeedLimit', 'u32', 55, 0), ('sameNat', 'u32', 55, 0), ('diffNat', 'u32', 55, 0),
    ('udpMax', 'u32', 55, 0), ('capability', 'u32', 58, 0), ('phubResCount', 'u32', 59, 0xFFFFFFFF),
    ('loadLevel', 'u8', 61, 0), ('homeLocation', 'lb', 61, b''), ('_r2', 'u32', 62, 0),
    ('uploadScore', 'u32', 63, 100000), ('resourceTag', 'u64', 64, 0), ('descriptor', 'lb', 64, b''),
    ('_r3', 'u64', 65, 0), ('reqPkt', 'u32', 65, 65536), ('reqRespPkt', 'u32', 65, 32768),
    ('auth', 'lb', 66, b''), ('resourceValue', 'u64', 67, 0), ('capEcho', 'u32', 67, 0),
    ('_m3', 'u8', 68, 1),
]
HANDSHAKE_RESP = [
    ('result', 'u8', 0, 0), ('peerId', 'lb', 0, b''), ('productVersion', 'u32', 0, 0),
    ('downBytes', 'u64', 52, 0), ('upBytes', 'u64', 52, 0), ('notInNat', 'u8', 52, 0),
    ('uploadSpeedLimit', 'u32', 55, 0), ('sameNat', 'u32', 55, 0), ('diffNat', 'u32', 55, 0),
    ('udpMax', 'u32', 55, 0), ('capability', 'u32', 58, 0), ('phubResCount', 'u32', 59, 0xFFFFFFFF),
    ('loadLevel', 'u8', 61, 0), ('homeLocation', 'lb', 61, b''), ('uploadScore', 'u32', 61, 100000),
    ('reqPkt', 'u32', 65, 65536), ('reqRespPkt', 'u32', 65, 32768),
]
INTERESTED = [('byWhat', 'u8', 0, 1), ('minBlockSize', 'u32', 0, 0),
              ('maxBlockCount', 'u32', 0, 0xFFFFFFFF)]
REQUEST = [
    ('byWhat', 'u8', 0, 1), ('filePos', 'u64', 0, 0), ('fileLength', 'u64', 0, 0),
    ('maxPackageSize', 'u32', 0, 32768), ('priority', 'u8', 57, 0), ('uploadSpeed', 'u32', 58, 0),
    ('unchokeNum', 'u32', 58, 0), ('pipeNum', 'u32', 58, 0), ('taskNum', 'u32', 58, 0),
    ('localRequested', 'u32', 58, 0), ('remoteRequested', 'u32', 58, 0), ('fileRatio', 'u8', 58, 0),
]
EXTRA_DATA = [('extraDataId', 'u32', 0, 0), ('seq', 'u32', 0, 0), ('data', 'lb', 0, b'')]
EXTRA_DATA_RESP = [('extraDataId', 'u32', 0, 0), ('seq', 'u32', 0, 0), ('result', 'u32', 0, 0)]
RELAY = [('localPeerID', 'lb', 0, b''), ('targetPeerID', 'lb', 0, b''), ('targetIP', 'lb', 0, b''),
         ('tcpPort', 'u16', 0, 0), ('udpPort', 'u16', 0, 0), ('capability', 'u32', 0, 0)]
RELAY_RESP = [('relayByte', 'u8', 0, 0), ('result', 'u8', 0, 0), ('reason', 'u32', 0, 0)]

TABLES = {100: HANDSHAKE, 101: HANDSHAKE_RESP, 102: INTERESTED, 106: REQUEST,
          117: EXTRA_DATA, 118: EXTRA_DATA_RESP, 121: RELAY, 122: RELAY_RESP}
BODYLESS = [104, 105, 108, 109, 112, 113, 114, 115, 116]


def header(version, body, cmd_type):
    return struct.pack('<IIB', version, len(body) + 1, cmd_type)


def enc_fields(table, version, values):
    out = b''
    for name, kind, lowest, default in table:
        if version < lowest:
            continue
        v = values.get(name, default)
        if kind == 'lb':
            out += struct.pack('<I', len(v)) + v
        else:
            out += struct.pack(U[kind], v)
    return out


def dec_fields(table, version, body):
    values = {}
    pos = 0
    for name, kind, lowest, default in table:
        if version < lowest:
            values[name] = default
            continue
        if kind == 'lb':
            (n,) = struct.unpack_from('<I', body, pos)
            pos += 4
            values[name] = body[pos:pos + n]
            pos += n
        else:
            (values[name],) = struct.unpack_from(U[kind], body, pos)
            pos += struct.calcsize(U[kind])
    return values


def dump(table, values):
    parts = []
    for name, kind, _, _ in table:
        if name.startswith('_'):
            continue
        v = values[name]
        parts.append('%s=%s' % (name, v.hex() if kind == 'lb' else v))
    return ' '.join(parts)


def value_bytes(n):
    return 1 if n == 0 else (n.bit_length() + 7) // 8


def enc_interested_resp(ratio, ranges):
    out = struct.pack('<BI', ratio, len(ranges))
    for p, l in ranges:
        bp, bl = value_bytes(p), value_bytes(l)
        out += bytes([bp | (bl << 4)]) + p.to_bytes(bp, 'little') + l.to_bytes(bl, 'little')
    return out


def dec_interested_resp(body):
    ratio, count = struct.unpack_from('<BI', body, 0)
    pos = 5
    ranges = []
    for _ in range(count):
        head = body[pos]
        bp, bl = head & 15, head >> 4
        p = int.from_bytes(body[pos + 1:pos + 1 + bp], 'little')
        l = int.from_bytes(body[pos + 1 + bp:pos + 1 + bp + bl], 'little')
        ranges.append((p, l))
        pos += 1 + bp + bl
    return ratio, ranges


def dump_interested_resp(ratio, ranges):
    return 'ratio=%d ranges=%s' % (ratio, ','.join('%d:%d' % r for r in ranges))


def enc_request_resp(version, result, position, data):
    if version >= 54:
        return (struct.pack('<BQI', result, position, len(data)) + data + b'\0' * 25)
    return struct.pack('<B', result) + data


def dump_request_resp(result, position, length):
    return 'result=%d position=%d dataLength=%d' % (result, position, length)


def random_values(table, rnd):
    values = {}
    for name, kind, _, _ in table:
        if name.startswith('_'):
            continue
        if kind == 'lb':
            if name in ('gcid',):
                n = 20
            elif name in ('peerId', 'localPeerID', 'targetPeerID'):
                n = 16
            elif name == 'targetIP':
                n = rnd.choice([4, 16])
            elif name == 'internalAddr':
                n = rnd.randint(1, 23)
            elif name == 'homeLocation':
                n = rnd.randint(0, 255)
            elif name == 'descriptor':
                n = rnd.randint(0, 512)
            elif name == 'auth':
                n = rnd.randint(0, 2048)
            else:
                n = rnd.randint(1, 300)
            values[name] = bytes(rnd.randrange(256) for _ in range(n))
        else:
            bits = {'u8': 8, 'u16': 16, 'u32': 32, 'u64': 64}[kind]
            values[name] = rnd.getrandbits(bits)
    return values


def gen():
    rnd = random.Random(2026)
    for version in range(51, 69):
        for t, table in TABLES.items():
            values = random_values(table, rnd)
            full = dict((n, d) for n, _, lo, d in table)
            full.update({k: v for k, v in values.items()
                         if version >= [lo for n, _, lo, _ in table if n == k][0]})
            body = enc_fields(table, version, values)
            print(t, version, (header(version, body, t) + body).hex(), dump(table, full))
        # INTERESTED_RESP: sorted ranges with gaps, values of every width.
        ranges, at = [], 0
        for _ in range(rnd.randint(0, 6)):
            at += rnd.choice([1, 300, 70000, 1 << 33, 1 << 50])
            length = rnd.choice([1, 255, 256, 65536, 1 << 40])
            ranges.append((at, length))
            at += length
        ratio = rnd.randint(0, 100)
        body = enc_interested_resp(ratio, ranges)
        print(103, version, (header(version, body, 103) + body).hex(),
              dump_interested_resp(ratio, ranges))
        data = bytes(rnd.randrange(256) for _ in range(rnd.randint(1, 100)))
        result, position = rnd.choice([0, 0, 110]), rnd.getrandbits(40)
        body = enc_request_resp(version, result, position, data)
        if version >= 54:
            d = dump_request_resp(result, position, len(data))
        else:
            d = dump_request_resp(result, 0, len(data))
        print(107, version, (header(version, body, 107) + body).hex(), d)
        for t in BODYLESS:
            print(t, version, header(version, b'', t).hex(), '')


def dec(lines):
    for line in lines:
        raw = bytes.fromhex(line)
        version, length, t = struct.unpack_from('<IIB', raw, 0)
        assert length + 8 == len(raw) or t == 107, (t, length, len(raw))
        body = raw[9:]
        if t in TABLES:
            print(dump(TABLES[t], dec_fields(TABLES[t], version, body)))
        elif t == 103:
            print(dump_interested_resp(*dec_interested_resp(body)))
        elif t == 107:
            result, position, n = struct.unpack_from('<BQI', body, 0)
            assert len(body) == 38 + n
            print(dump_request_resp(result, position, n))
        else:
            assert t in BODYLESS and length == 1
            print('')
