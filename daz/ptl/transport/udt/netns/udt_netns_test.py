#!/usr/bin/env python3
"""UDT streams between two network namespaces, each way at once: on a
clean path plain, scrambled with version 41 and over IPv6, then through
the impairment relay at 0.5, 2 and 5 % loss with 1 % reordering and 20 ms
delay (seeds fixed). The bytes must equal the pattern (SHA-1 by hashlib),
each Send gets one callback, and no stream breaks for silence (301) or
closed windows (302). Exit 77 (skipped) without root.

The regular run moves --mib MiB each way on the clean rows and
--relay-mib MiB through the relay, small enough for a quick test; the bench
runs the same rows with 16 MiB each."""
import argparse
import functools
import hashlib
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import netns_lab  # noqa: E402

MIB = 1 << 20


@functools.lru_cache(maxsize=None)
def pattern_sha1(size, seed):
    """The SHA-1 of a pattern, made once for the rows of the same size."""
    return hashlib.sha1(netns_lab.pattern(size, seed)).hexdigest()


def check(name, a, b, send_a, send_b):
    want_a = pattern_sha1(send_b, 2)
    want_b = pattern_sha1(send_a, 1)
    problems = []
    if a["received"] != send_b or a["sha1"] != want_a:
        problems.append("A got %d bytes, sha1 %s" % (a["received"], a["sha1"]))
    if b["received"] != send_a or b["sha1"] != want_b:
        problems.append("B got %d bytes, sha1 %s" % (b["received"], b["sha1"]))
    for side in (a, b):
        if side["callbacks"] != side["sends"]:
            problems.append("%s: %d sends, %d callbacks" % (side["role"], side["sends"], side["callbacks"]))
        if side["break"] in (301, 302):
            problems.append("%s broke with %d" % (side["role"], side["break"]))
    if a["ok_callbacks"] != a["sends"]:
        problems.append("A: only %d of %d sends acknowledged" % (a["ok_callbacks"], a["sends"]))
    status = "ok" if not problems else "FAILED: " + "; ".join(problems)
    print("%-36s %s (%.1f MiB each way, A %.0f ms, B %.0f ms)" % (name, status, send_a / MIB, a["elapsed_ms"], b["elapsed_ms"]), flush=True)
    return not problems


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--peer", required=True)
    ap.add_argument("--mib", type=float, default=4)
    ap.add_argument("--relay-mib", type=float, default=1)
    args = ap.parse_args()
    return run_rows(args.peer, int(args.mib * MIB), int(args.relay_mib * MIB))


def run_rows(peer, clean_size, relay_size):
    why = netns_lab.can_run()
    if why:
        print("skipped: " + why)
        return 77
    rows = [("clean, plain", None, 0, False, clean_size), ("clean, version 41", None, 41, False, clean_size),
            ("clean, IPv6", None, 0, True, clean_size)]
    for loss, seed in ((0.005, 11), (0.02, 12), (0.05, 13)):
        rows.append(("relay %.1f%% loss, 1%% reorder, 20 ms" % (loss * 100),
                     ["--loss", str(loss), "--reorder", "0.01", "--delay", "20", "--seed", str(seed)], 0, False,
                     relay_size))
    passed = failed = 0
    for name, relay, obscure, ipv6, size in rows:
        with netns_lab.Lab(relay_args=relay) as lab:
            a, b = netns_lab.run_stream(lab, peer, size, size, obscure=obscure, ipv6=ipv6)
        if check(name, a, b, size, size):
            passed += 1
        else:
            failed += 1
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
