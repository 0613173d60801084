#!/usr/bin/env python3
"""Engines behind emulated NATs fetch a file from each other (root only;
the namespaces are made and removed here). Each row: a seeding engine
(A) and a content-id task in another engine (B) that learns A from the
fake peer hub (or, in the rows that force the transport, is given A by its
address and capability: a hub's record carries no transport choice) and
takes the file from peers only, through the transport the row names; the
fetched file equals the source by sha1sum, B's download connection names
the transport and method, and A's QJGetUploadInfo counts the bytes. In the
IPv6 row the hub's IPv4 answer lists no peer and its IPv6 gateway lists A
by its IPv6 address, so B reaches A over IPv6 alone. The last row has both
engines behind random NATs: the hole punch fails (the transport's 209) and
B, then given the nginx URL, ends from the origin. Exit 77 (skipped)
without root, namespaces, nftables or nginx."""
import argparse
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import peer_nat_lab as lab_mod  # noqa: E402
from peer_nat_lab import CAP_NATTED, CAP_PUBLIC, CAP_V6_PUNCH, LOCAL6, OUTSIDE  # noqa: E402

MIB = 1 << 20

# name, NAT of natA and natB (masquerade, random or full cone for the
# seeder's UDT port), seeder, fetcher,
# capability of the seeder, the seeder's address as the fetcher reaches it
# (IPv4, or IPv6: then from the hub's IPv6 gateway alone), forced transport
# type (the fetcher is then given the seeder instead of asking the hub),
# (transport, method) expected; None: no peer connection, the origin
# serves.
ROWS = [
    ("TCP direct: A public, B behind masquerade", "masquerade", "masquerade", "pub", "peerA",
     CAP_PUBLIC, "pub", "", 0, (1, 1)),
    ("TCP broker: A behind masquerade, B public", "masquerade", "masquerade", "peerA", "pub",
     CAP_NATTED, "peerA", "", 0, (1, 2)),
    ("UDT direct: A public, B behind masquerade", "masquerade", "masquerade", "pub", "peerA",
     CAP_PUBLIC, "pub", "", 2, (2, 1)),
    ("UDT broker: A behind masquerade, B public", "masquerade", "masquerade", "peerA", "pub",
     CAP_NATTED, "peerA", "", 2, (2, 2)),
    ("UDT punch hole: both behind masquerade", "masquerade", "masquerade", "peerA", "peerB",
     CAP_NATTED, "peerA", "", 0, (2, 3)),
    ("UDT punch hole: full cone against random", "full cone", "random", "peerA",
     "peerB", CAP_NATTED, "peerA", "", 0, (2, 3)),
    ("UDT punch hole over IPv6 through the filters", "masquerade", "masquerade", "peerA", "peerB",
     CAP_V6_PUNCH, "", "peerA", 0, (2, 3)),
    ("both behind random: the origin serves", "random", "random", "peerA", "peerB", CAP_NATTED,
     "peerA", "", 0, None),
]


def set_nat(lab, router, kind, port):
    if kind == "full cone":
        lab.nat(router, "masquerade", full_cone_port=port)
    else:
        lab.nat(router, kind)


def run_row(lab, engines, index, row, problems):
    name, nat_a, nat_b, seeder, fetcher, cap, host, host6, conn, expect = row
    engines.offset = 100 * index
    # Both engines go on once their super node has recorded them (it relays
    # the calls of a punch hole and the broker's requests), over IPv6 too
    # where the row reaches A by its IPv6 address.
    engines.sn = "46" if host6 else "4"
    set_nat(lab, "natA", nat_a, engines.udt_port())
    set_nat(lab, "natB", nat_b, engines.udt_port())
    start = time.time()
    detail = []

    def check(what, ok, info=""):
        if not ok:
            detail.append("%s (%s)" % (what, info))

    # B learns A from the peer hub, except where the row forces the
    # transport; A by its IPv6 address from the hub's IPv6 gateway.
    hub = conn == 0

    def queries():
        if not hub:
            return []
        return engines.peer_hub().phub("/query") if host6 else engines.peer_hub().framing_b(59)

    asked = len(queries())
    # Where no connection can be had, B's pipes wait longer than the
    # transport's ten syn rounds, so that the transport's own failure ends
    # the attempt.
    engines.p2p = {"p2p_open_pipe_timeout": 60000} if expect is None else {}
    engines.start_seeder(seeder)
    started = engines.start_fetch(fetcher, "fetcher", OUTSIDE[host] if host else "", cap, conn=conn,
                                  peer_v6=LOCAL6[host6] if host6 else "", wait=60 if expect is not None else 55,
                                  hub=hub)
    if not engines.seeder_ready():
        check("seeder ready", False, open(engines.seeder_out).read()[-2000:])
        engines.stop_seeder()
        engines.finish_fetch(started)
    else:
        out, got = engines.finish_fetch(started)
        a = engines.stop_seeder()
        task = (lab_mod.fields(out, "TASK") or [{}])[-1]
        conns = lab_mod.fields(out, "CONN")
        if hub and host6:
            asks = [(r.get("phub") or {}).get("message") or {} for r in queries()[asked:]]
            check("B asked the peer hub's IPv6 gateway for the file",
                  any(m.get("GCID") == engines.gcid.lower() for m in asks), asks[:1])
        elif hub:
            check("B asked the peer hub", len(queries()) > asked)
        upload = (lab_mod.fields(a, "UPLOAD") or [{}])[-1]
        sn = (lab_mod.fields(a, "SN") or [{}])[-1]
        check("A's super node recorded it before it opened",
              int(sn.get("v4", "0")) > 0 and (not host6 or int(sn.get("v6", "0")) > 0), sn)
        if expect is not None:
            check("task done", task.get("status") == "2",
                  "fetcher: %s; seeder: %s" % (without_progress(out), without_progress(a)))
            check("file equals the source", got == sha1_source(engines), got)
            check("every byte from the peer", task.get("peer") == str(engines.size), task)
            kinds = {(int(c["transport"]), int(c["method"])) for c in conns}
            check("connection %d/%d" % expect, expect in kinds, conns)
            if host6:
                check("over IPv6", any(c.get("family") == "30" for c in conns), conns)
            check("A's upload count", int(upload.get("bytes", "0")) >= engines.size, upload)
        else:
            # Every attempt is a UDT punch hole that never opens: the
            # transport gives up after its syn rounds with 209 (150209 as
            # the engine reports it) and nothing comes from the peer; the
            # same engine then ends from the origin.
            tries = {(int(c["type"]), int(c["strategy"]), int(c["result"]) == 8)
                     for c in lab_mod.fields(out, "CONNSTAT")}
            breaks = [int(c["error"]) for c in lab_mod.fields(out, "CONNBREAK")]
            check("no peer connection", not conns, conns)
            check("punch holes tried, none made", tries == {(2, 3, False)}, tries)
            check("the transport's 209", 150209 in breaks, breaks)
            check("nothing from the peer", task.get("peer") == "0", task)
            out, got = engines.fetch(fetcher, "origin", None, 0, url="http://%s/source.bin" % lab_mod.NGINX)
            task = (lab_mod.fields(out, "TASK") or [{}])[-1]
            check("done from the origin", task.get("status") == "2", without_progress(out))
            check("file equals the source", got == sha1_source(engines), got)
    ok = not detail
    print("%-50s %s %.1f s %s" % (name, "ok" if ok else "FAILED", time.time() - start, "; ".join(detail)),
          flush=True)
    if not ok:
        problems.append(name)


def without_progress(text, keep=3000):
    """An engine's output without its PROGRESS lines (a stalled task prints
    nothing else for a minute), cut to its last `keep` characters."""
    lines = [line for line in text.splitlines() if not line.startswith("PROGRESS ")]
    return "\n".join(lines)[-keep:]


_SHA = {}


def sha1_source(engines):
    if engines.source not in _SHA:
        _SHA[engines.source] = lab_mod.sha1(engines.source)
    return _SHA[engines.source]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--engine", required=True)
    ap.add_argument("--mib", type=int, default=4)
    ap.add_argument("--only", default="", help="run the rows whose name holds this text")
    ap.add_argument("--keep", action="store_true", help="keep the engines' folders")
    args = ap.parse_args()
    why = lab_mod.can_run()
    if why:
        print("skipped: " + why)
        return 77
    root = tempfile.mkdtemp(prefix="peer_nat_")
    problems = []
    ran = 0
    start = time.time()
    try:
        www, source = lab_mod.source_tree(root, args.mib * MIB)
        with lab_mod.EngineLab(www) as lab:
            engines = lab_mod.Engines(lab, args.engine, root, source)
            for index, row in enumerate(ROWS):
                if args.only and args.only not in row[0]:
                    continue
                run_row(lab, engines, index, row, problems)
                ran += 1
    finally:
        if args.keep:
            print("folders kept in " + root)
        else:
            shutil.rmtree(root, ignore_errors=True)
    if ran == 0:
        # A row name that matches nothing must not pass as a row that did.
        print("no row matches %r" % args.only)
        return 1
    print("%d problems, %.1f s" % (len(problems), time.time() - start))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
