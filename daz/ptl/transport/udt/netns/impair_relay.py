#!/usr/bin/env python3
"""Impairment relay between two TUN devices, run inside the router
namespace: every IP packet read from one device is written to the other
after a seeded schedule of loss, delay, jitter and reordering. The kernel
routes what arrives from peer A into the first device and what arrives from
peer B into the second, so both directions (UDT and TCP alike) cross it.

    impair_relay.py TUN_A TUN_B --loss P --delay MS [--jitter MS]
                    [--reorder P] [--seed N]

It prints "ready" once both devices are open and runs until killed."""
import argparse
import fcntl
import heapq
import os
import random
import select
import struct
import sys
import time

TUNSETIFF = 0x400454CA
IFF_TUN = 0x0001
IFF_NO_PI = 0x1000


def open_tun(name):
    fd = os.open("/dev/net/tun", os.O_RDWR | os.O_NONBLOCK)
    fcntl.ioctl(fd, TUNSETIFF, struct.pack("16sH", name.encode(), IFF_TUN | IFF_NO_PI))
    return fd


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("tun_a")
    ap.add_argument("tun_b")
    ap.add_argument("--loss", type=float, default=0.0)
    ap.add_argument("--delay", type=float, default=0.0)
    ap.add_argument("--jitter", type=float, default=0.0)
    ap.add_argument("--reorder", type=float, default=0.0)
    ap.add_argument("--seed", type=int, default=1)
    a = ap.parse_args()
    fa, fb = open_tun(a.tun_a), open_tun(a.tun_b)
    # One schedule per direction, so each is fixed by the seed alone.
    rng = {fa: random.Random(a.seed * 2 + 1), fb: random.Random(a.seed * 2 + 2)}
    out = {fa: fb, fb: fa}
    pending = []  # (due, order, fd, packet)
    order = 0
    print("ready", flush=True)
    while True:
        now = time.monotonic()
        while pending and pending[0][0] <= now:
            _, _, fd, pkt = heapq.heappop(pending)
            try:
                os.write(fd, pkt)
            except OSError:
                pass
        timeout = max(0.0, pending[0][0] - now) if pending else 0.5
        ready, _, _ = select.select([fa, fb], [], [], timeout)
        for fd in ready:
            for _ in range(256):
                try:
                    pkt = os.read(fd, 65536)
                except BlockingIOError:
                    break
                r = rng[fd]
                if r.random() < a.loss:
                    continue
                delay = a.delay + (r.uniform(-a.jitter, a.jitter) if a.jitter else 0.0)
                if r.random() < a.reorder:
                    delay += max(2.0, a.delay / 2)  # later packets overtake this one
                due = time.monotonic() + max(0.0, delay) / 1000.0
                if delay <= 0 and not pending:
                    os.write(out[fd], pkt)
                    continue
                order += 1
                heapq.heappush(pending, (due, order, out[fd], pkt))


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        sys.exit(0)
