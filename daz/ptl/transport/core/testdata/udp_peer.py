#!/usr/bin/env python3
"""The far end of the UDP batching tests, on the plain socket API.

recv N FAMILY: binds a port on loopback, prints it, then prints "length
first-four-bytes-hex" for each of N datagrams (read one at a time, no
coalescing asked for).
send PORT FAMILY: sends to that loopback port one segmented message of ten
1000-byte datagrams and a 500-byte one (UDP_SEGMENT), then one 64-byte
datagram, and prints "sent" (or "unsupported" when the kernel refuses the
segmented send)."""
import socket
import struct
import sys

UDP_SEGMENT = 103


def host(family):
    return "::1" if family == "6" else "127.0.0.1"


def fam(family):
    return socket.AF_INET6 if family == "6" else socket.AF_INET


def main():
    mode, arg, family = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    s = socket.socket(fam(family), socket.SOCK_DGRAM)
    s.settimeout(30)
    if mode == "recv":
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 20)
        s.bind((host(family), 0))
        print(s.getsockname()[1], flush=True)
        for _ in range(arg):
            d = s.recv(65536)
            print(len(d), d[:4].hex(), flush=True)
        return 0
    payload = b"".join(struct.pack(">I", i) + bytes([i]) * 996 for i in range(10)) + struct.pack(">I", 10) + b"z" * 496
    try:
        s.sendmsg([payload], [(socket.SOL_UDP, UDP_SEGMENT, struct.pack("=H", 1000))], 0, (host(family), arg))
    except OSError:
        print("unsupported", flush=True)
        return 0
    s.sendto(struct.pack(">I", 11) + b"e" * 60, (host(family), arg))
    print("sent", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
