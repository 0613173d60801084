#!/usr/bin/env python3
"""The servers a peer of the transport talks to, for the namespace tests,
on the python standard library and ptl_wire:

  natcheck  a NAT-check server on two addresses and two ports. requestFlag
            4 answers from the address asked and names the second server
            and the second port; 3 answers from the second address and the
            second port; 2 from the address asked and the second port; 0
            from where it was asked.
  sn        a NAT server (GetMySN, GetPeerSN, and the ping server's Ping)
            and one super node (PingSN; ICallSomeone relayed as
            SomeoneCallYou, from the super node's own address to the
            callee's last-seen address with seen = guessed = latest port;
            UdpBrokerReq relayed as UdpBrokerCmd, BrokerReq2 as
            BrokerCmd2), IPv4 and IPv6. Commands to a callee go out
            from the super node's own address.

--mode relay (default), offline (answers "not online" and relays nothing)
or silent (ignores calls). Answers go back scrambled with the version the
request came with. Prints "ready" once every socket is bound."""
import argparse
import select
import socket
import sys

import ptl_wire


def bind(addr, port):
    fam = socket.AF_INET6 if ":" in addr else socket.AF_INET
    s = socket.socket(fam, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind((addr, port))
    return s


class Server:
    def __init__(self):
        self.socks = {}

    def add(self, key, addr, port):
        self.socks[key] = bind(addr, port)

    def send(self, key, to, version, name, **fields):
        self.socks[key].sendto(ptl_wire.scramble(version, ptl_wire.encode(name, **fields)), to)

    def run(self, handle):
        print("ready", flush=True)
        by_fd = {s.fileno(): k for k, s in self.socks.items()}
        while True:
            ready, _, _ = select.select(list(self.socks.values()), [], [])
            for s in ready:
                data, frm = s.recvfrom(2048)
                try:
                    version, plain = ptl_wire.unscramble(data)
                    cmd = ptl_wire.decode(plain)
                except (ValueError, UnicodeDecodeError):
                    continue
                if cmd is not None:
                    handle(by_fd[s.fileno()], frm, version, cmd[0], cmd[1])


def natcheck(args):
    srv = Server()
    for a in ("a1", "a2"):
        for p in ("p1", "p2"):
            srv.add(a + p, getattr(args, "addr" + a[1]), getattr(args, "port" + p[1]))

    def handle(key, frm, version, name, v):
        if name != "BindingRequest":
            return
        flag = v["requestFlag"]
        if args.verbose:
            print("%s flag %d from %s:%d seq %08x" % (key, flag, frm[0], frm[1], v["sequence"]), file=sys.stderr)
        here_a, here_p = key[:2], key[2:]
        out = key
        resp = dict(peerID=v["peerID"], sequence=v["sequence"], segmentFlag=1, mappedIP=frm[0], mappedPort=frm[1])
        if flag == 4:
            resp.update(segmentFlag=5, secondServerIP=args.addr2, secondServerPort=args.port2)
        elif flag == 3:
            out = ("a2" if here_a == "a1" else "a1") + ("p2" if here_p == "p1" else "p1")
        elif flag == 2:
            out = here_a + ("p2" if here_p == "p1" else "p1")
        srv.send(out, frm, version, "BindingResponse", **resp)

    srv.run(handle)


def sn(args):
    srv = Server()
    srv.add("nat4", args.nat4, args.port)
    srv.add("sn4", args.sn4, args.port)
    if args.nat6:
        srv.add("nat6", args.nat6, args.port)
        srv.add("sn6", args.sn6, args.port)
    seen4, seen6 = {}, {}  # peer id -> last address a PingSN came from
    sn4 = ("sn-1", args.sn4, args.port)
    sn6 = ("sn-1", args.sn6, args.port) if args.nat6 else None

    def handle(key, frm, version, name, v):
        if name == "GetMySN":
            srv.send(key, frm, version, "GetMySNResp", result=1, maxSN=1, snList=[sn4])
        elif name == "IPv6GetMySN" and sn6:
            srv.send(key, frm, version, "IPv6GetMySNResp", result=1, maxSN=1, snList=[sn6])
        elif name == "GetPeerSN":
            srv.send(key, frm, version, "GetPeerSNResp", result=1, snList=[sn4], peerID=v["peerID"])
        elif name == "IPv6GetPeerSN" and sn6:
            srv.send(key, frm, version, "IPv6GetPeerSNResp", result=1, snList=[sn6], peerID=v["peerID"])
        elif name == "Ping":
            srv.send(key, frm, version, "PingResp", externalIP=frm[0])
        elif name == "PingSN":
            seen4[v["peerID"]] = frm[:2]
            srv.send(key, frm, version, "PingSNResp", snPeerID="sn-1", externalIP=frm[0])
        elif name == "IPv6PingSN":
            seen6[v["peerID"]] = frm[:2]
            srv.send(key, frm, version, "IPv6PingSNResp", snPeerID="sn-1", externalIP=frm[0])
        elif name in ("ICallSomeone", "IPv6ICallSomeone") and args.mode != "silent":
            v6 = name.startswith("IPv6")
            callee = (seen6 if v6 else seen4).get(v["remotePeerID"])
            online = callee is not None and args.mode == "relay"
            resp = dict(snPeerID="sn-1", remotePeerID=v["remotePeerID"], isOnline=1 if online else 0,
                        virtualPort=v["virtualPort"])
            if online:
                resp.update(remoteIP=callee[0], remotePort=callee[1])
                if not v6:
                    resp.update(latestRemotePort=callee[1], guessedRemotePort=callee[1])
            srv.send(key, frm, version, "IPv6ICallSomeoneResp" if v6 else "ICallSomeoneResp", **resp)
            if online:
                call = dict(sourcePeerID=v["localPeerID"], sourceIP=frm[0], m_sourcePort=frm[1],
                            virtualPort=v["virtualPort"], udtVersion=v["udtVersion"], vuzoVersion=v["vuzoVersion"],
                            flags=v["flags"])
                if not v6:
                    call.update(latestRemotePort=frm[1], guessedRemotePort=frm[1])
                srv.send("sn6" if v6 else "sn4", callee, version, "IPv6SomeoneCallYou" if v6 else "SomeoneCallYou",
                         **call)
        elif name == "UdpBrokerReq" and args.mode != "silent":
            callee = seen4.get(v["remotePeerID"])
            online = callee is not None and args.mode == "relay"
            srv.send(key, frm, version, "UdpBrokerResp", seqNum=v["seqNum"], snPeerID="sn-1",
                     remotePeerID=v["remotePeerID"], isOnline=1 if online else 0)
            if online:
                srv.send("sn4", callee, version, "UdpBrokerCmd", seqNum=v["seqNum"], requestorIP=v["requestorIP"],
                         requestorPort=v["requestorPort"], requestorPeerID=v["requestorPeerID"],
                         udtVersion=v["udtVersion"], vuzoVersion=v["vuzoVersion"], flags=v["flags"])
        elif name == "BrokerReq2" and args.mode != "silent":
            callee = seen4.get(v["remotePeerID"])
            online = callee is not None and args.mode == "relay"
            srv.send(key, frm, version, "BrokerResp2", seqNum=v["seqNum"], snPeerID="sn-1",
                     remotePeerID=v["remotePeerID"], isOnline=1 if online else 0)
            if online:
                srv.send("sn4", callee, version, "BrokerCmd2", seqNum=v["seqNum"], requestorIP=v["requestorIp"],
                         requestorPort=v["requestorPort"], vuzoVersion=v["vuzoVersion"])

    srv.run(handle)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("role", choices=("natcheck", "sn"))
    ap.add_argument("--addr1")
    ap.add_argument("--addr2")
    ap.add_argument("--port1", type=int)
    ap.add_argument("--port2", type=int)
    ap.add_argument("--nat4")
    ap.add_argument("--sn4")
    ap.add_argument("--nat6")
    ap.add_argument("--sn6")
    ap.add_argument("--port", type=int)
    ap.add_argument("--mode", default="relay", choices=("relay", "offline", "silent"))
    ap.add_argument("--verbose", action="store_true")
    args = ap.parse_args()
    (natcheck if args.role == "natcheck" else sn)(args)


if __name__ == "__main__":
    sys.exit(main())
