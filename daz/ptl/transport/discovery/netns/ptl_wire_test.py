#!/usr/bin/env python3
"""The python servers' codec against the project's own model of the
scrambling (core/testdata/obscure_golden.py: prefixes and scrambled texts
of its golden vectors) and round trips of every modelled command."""
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import ptl_wire  # noqa: E402


def main():
    golden = os.path.join(HERE, "..", "..", "core", "testdata", "obscure_golden.py")
    lines = subprocess.run([sys.executable, golden], check=True, stdout=subprocess.PIPE, text=True).stdout.split("\n")
    rnd = [0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77]
    pres = {1: ptl_wire.prefix123(1, 0x0ABC, 0x1234, 0x07, rnd), 2: ptl_wire.prefix123(2, 0x1555, 0xBEEF, 0x04, rnd),
            3: ptl_wire.prefix123(3, 0x0001, 0x0203, 0x05, rnd), 41: ptl_wire.prefix4(41, 0x0F0F, 0xA5C3, 9, rnd),
            42: ptl_wire.prefix4(42, 0x1234, 0x5678, 17, rnd), 43: ptl_wire.prefix4(43, 0x0777, 0x9ABC, 5, rnd)}
    want = {int(l.split()[0]): l.split()[1:] for l in lines if l and l.split()[0].isdigit()}
    bad = 0
    for v, key in pres.items():
        c = ptl_wire.stream(v, key, b"PTL golden vector")
        got = [bytes(key).hex(), c.hex()]
        if got != want[v]:
            print("version %d: %s, golden %s" % (v, got, want[v]))
            bad += 1
        dv, plain = ptl_wire.unscramble(bytes(key) + c)
        if dv != v or plain != b"PTL golden vector":
            print("version %d does not unscramble" % v)
            bad += 1
    for v in (0, 1, 2, 3, 41, 42, 43):
        d = ptl_wire.encode("PingSNResp", snPeerID="sn", externalIP="203.0.113.9")
        if ptl_wire.unscramble(ptl_wire.scramble(v, d)) != (v, d):
            print("round trip of version %d" % v)
            bad += 1
    for name in ptl_wire.BY_NAME:
        d = ptl_wire.encode(name)
        back = ptl_wire.decode(d)
        if back is None or back[0] != name:
            print("command %s does not decode" % name)
            bad += 1
    resp = ptl_wire.encode("BindingResponse", peerID="p", sequence=7, segmentFlag=5, mappedIP="1.2.3.4",
                           mappedPort=99, secondServerIP="5.6.7.8", secondServerPort=3478)
    _, v = ptl_wire.decode(resp)
    if (v["mappedPort"], v["secondServerIP"], "sourceIP" in v) != (99, "5.6.7.8", False):
        print("optional parts: %s" % v)
        bad += 1
    print("ok" if not bad else "%d problems" % bad)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
