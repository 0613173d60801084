"""Content ids of a file, computed with hashlib: the outside oracle of the
engine's CID, BCID and GCID.

    python3 content_id_oracle.py FILE   prints CID, GCID and the BCID (hex)
"""
import hashlib
import os
import sys

KIB = 1024
MIB = 1024 * KIB


def block_size(size):
    if size <= 128 * MIB:
        return 256 * KIB
    if size <= 256 * MIB:
        return 512 * KIB
    if size <= 512 * MIB:
        return 1 * MIB
    return 2 * MIB


def content_ids(path):
    size = os.path.getsize(path)
    with open(path, 'rb') as f:
        if size <= 61440:
            cid = hashlib.sha1(f.read()).digest()
        else:
            h = hashlib.sha1()
            for off in (0, size // 3, size - 20480):
                f.seek(off)
                h.update(f.read(20480))
            cid = h.digest()
        f.seek(0)
        b = block_size(size)
        bcid = b''
        while True:
            block = f.read(b)
            if not block:
                break
            bcid += hashlib.sha1(block).digest()
    gcid = hashlib.sha1(bcid).digest()
    return cid, gcid, bcid


if __name__ == '__main__':
    cid, gcid, bcid = content_ids(sys.argv[1])
    print(cid.hex().upper())
    print(gcid.hex().upper())
    print(bcid.hex().upper())
