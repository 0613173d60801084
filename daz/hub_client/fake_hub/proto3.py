"""A small proto3 codec on the standard library, for the fake hub: messages
are dicts keyed by field name, described by the schemas of hub_schemas.py.

encode(schema, name, value) writes the fields in field-number order and
leaves out every field holding its zero value (0, "", b"", False, an absent
or None sub-message, an empty list), as proto3 does; a sub-message that is
given (even empty) is written. decode(schema, name, data) gives every field
of the message, absent ones as their zero value (sub-messages as None),
skips fields the schema does not know, and raises ValueError for bytes that
are not a message. wire_fields(data) lists the (number, wire type) pairs in
the order they stand."""

import struct

SCALARS_VARINT = {"uint32", "uint64", "int32", "int64", "bool", "enum"}


def varint(v):
    v &= (1 << 64) - 1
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
    v, shift = 0, 0
    while True:
        if i >= len(data) or shift > 63:
            raise ValueError("truncated varint")
        b = data[i]
        i += 1
        v |= (b & 0x7F) << shift
        shift += 7
        if not b & 0x80:
            return v & ((1 << 64) - 1), i


def raw_fields(data):
    """(number, wire type, value) of each field; value is an int for wire
    types 0, 1, 5 and bytes for wire type 2."""
    out = []
    i = 0
    while i < len(data):
        tag, i = read_varint(data, i)
        number, wire = tag >> 3, tag & 7
        if number == 0:
            raise ValueError("field number 0")
        if wire == 0:
            v, i = read_varint(data, i)
        elif wire == 1:
            if i + 8 > len(data):
                raise ValueError("truncated fixed64")
            v, i = struct.unpack_from("<Q", data, i)[0], i + 8
        elif wire == 5:
            if i + 4 > len(data):
                raise ValueError("truncated fixed32")
            v, i = struct.unpack_from("<I", data, i)[0], i + 4
        elif wire == 2:
            n, i = read_varint(data, i)
            if i + n > len(data):
                raise ValueError("length past the end")
            v, i = bytes(data[i:i + n]), i + n
        else:
            raise ValueError("wire type %d" % wire)
        out.append((number, wire, v))
    return out


def wire_fields(data):
    return [(n, w) for n, w, _ in raw_fields(data)]


def zero(kind):
    if kind in SCALARS_VARINT:
        return False if kind == "bool" else 0
    if kind == "string":
        return ""
    if kind == "bytes":
        return b""
    return None  # a sub-message


def from_varint(kind, v):
    if kind == "bool":
        return v != 0
    if kind in ("int32", "enum"):
        v &= 0xFFFFFFFF
        return v - (1 << 32) if v >= 1 << 31 else v
    if kind == "int64":
        return v - (1 << 64) if v >= 1 << 63 else v
    if kind == "uint32":
        return v & 0xFFFFFFFF
    return v


def decode(schema, name, data):
    fields = schema[name]
    by_number = {f[0]: f for f in fields}
    out = {}
    for number, fname, kind, repeated in fields:
        out[fname] = [] if repeated else zero(kind)
    for number, wire, v in raw_fields(data):
        f = by_number.get(number)
        if f is None:
            continue
        _, fname, kind, repeated = f
        if kind in SCALARS_VARINT:
            if wire == 2 and repeated:  # packed
                i, items = 0, []
                while i < len(v):
                    x, i = read_varint(v, i)
                    items.append(from_varint(kind, x))
                out[fname].extend(items)
                continue
            if wire != 0:
                raise ValueError("%s.%s: wire type %d" % (name, fname, wire))
            value = from_varint(kind, v)
        else:
            if wire != 2:
                raise ValueError("%s.%s: wire type %d" % (name, fname, wire))
            if kind == "string":
                value = v.decode("utf-8", "surrogateescape")
            elif kind == "bytes":
                value = v
            else:
                value = decode(schema, kind, v)
        if repeated:
            out[fname].append(value)
        else:
            out[fname] = value
    return out


def encode_one(schema, number, kind, value):
    if kind in SCALARS_VARINT:
        v = int(value)
        if not v:
            return b""
        return varint(number << 3) + varint(v)
    if kind == "string":
        # A text given as {"hex": ...} is raw bytes (an address in a text
        # field).
        b = bytes.fromhex(value["hex"]) if isinstance(value, dict) else value.encode("utf-8")
    elif kind == "bytes":
        # Bytes given as text (a JSON script) are hex.
        b = bytes.fromhex(value) if isinstance(value, str) else bytes(value)
    else:
        b = encode(schema, kind, value)
        return varint(number << 3 | 2) + varint(len(b)) + b
    if not b:
        return b""
    return varint(number << 3 | 2) + varint(len(b)) + b


def encode(schema, name, value):
    out = b""
    for number, fname, kind, repeated in sorted(schema[name]):
        v = value.get(fname)
        if v is None:
            continue
        if repeated:
            for item in v:
                if kind in SCALARS_VARINT or kind in ("string", "bytes"):
                    # Every element of a repeated field is written, zero or not.
                    b = encode_one(schema, number, kind, item) or (
                        varint(number << 3) + varint(0) if kind in SCALARS_VARINT
                        else varint(number << 3 | 2) + varint(0))
                    out += b
                else:
                    out += encode_one(schema, number, kind, item)
        else:
            out += encode_one(schema, number, kind, v)
    return out
