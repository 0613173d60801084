// For tests: a super node (and NAT server) on the test loop. It answers
// GetPeerSN with its list, and relays UdpBrokerReq as UdpBrokerCmd and
// ICallSomeone as SomeoneCallYou (IPv4 and IPv6) to the callee's
// registered address, answering the caller as scripted: online, offline,
// online without relaying, or silent.
#pragma once

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "ptl/transport/env/ptl_test_context.h"
#include "ptl/transport/protocol/ptl_cmd_server.h"
#include "ptl/transport/protocol/ptl_cmd_setup.h"

namespace PTL {

class FakeSuperNode {
 public:
  enum Mode { kRelay, kOffline, kOnlineNoRelay, kSilent };

  FakeSuperNode(PtlAsynFrame& frame, const std::string& id, const char* ip = "127.0.0.1")
      : server(frame, ip), snID(id) {
    server.onDatagram = [this](const FakeServer::Datagram& d) { OnDatagram(d); };
  }
  SNInfo Info() const {
    SNInfo sn;
    sn.peerID = snID;
    sn.addr = server.addr;
    return sn;
  }
  size_t Count(uint8_t type) const { return server.Count(type); }

  FakeServer server;
  std::string snID;
  Mode mode = kRelay;
  std::map<std::string, NetAddr> peers;  // who may be called, and where
  std::vector<SNInfo> peerSNs;           // the GetPeerSN answer; this node alone when empty

 private:
  std::vector<SNInfo> List() const {
    return peerSNs.empty() ? std::vector<SNInfo>{Info()} : peerSNs;
  }

  template <class Query, class Answer>
  void AnswerGetPeerSN(const FakeServer::Datagram& d) {
    Query q;
    if (!FakeServer::Decode(d, q)) return;
    Answer r;
    r.result = 1;
    r.snList = List();
    r.peerID = q.peerID;
    server.Send(d.from, r);
  }

  // Where the callee is, in the caller's answer; where the caller is, in
  // the call relayed to the callee.
  static void SetCallee(PtlCmdICallSomeoneResp& r, const NetAddr& callee) {
    r.remoteIP = callee.v4.sin_addr.s_addr;
    r.remotePort = r.latestRemotePort = r.guessedRemotePort = callee.port();
  }
  static void SetCallee(PtlCmdIPv6ICallSomeoneResp& r, const NetAddr& callee) {
    r.remoteIP = callee.v6.sin6_addr;
    r.remotePort = callee.port();
  }
  static void SetCaller(PtlCmdSomeoneCallYou& c, const NetAddr& caller) {
    c.sourceIP = caller.v4.sin_addr.s_addr;
    c.m_sourcePort = c.latestRemotePort = c.guessedRemotePort = caller.port();
  }
  static void SetCaller(PtlCmdIPv6SomeoneCallYou& c, const NetAddr& caller) {
    c.sourceIP = caller.v6.sin6_addr;
    c.m_sourcePort = caller.port();
  }

  // ICallSomeone of either family: the caller's answer, then the relayed
  // call.
  template <class Call, class Answer, class Relay>
  void OnCall(const FakeServer::Datagram& d) {
    Call q;
    if (mode == kSilent || !FakeServer::Decode(d, q)) return;
    auto callee = peers.find(q.remotePeerID);
    Answer r;
    r.snPeerID = snID;
    r.remotePeerID = q.remotePeerID;
    r.isOnline = mode == kOffline ? 0 : 1;
    r.virtualPort = q.virtualPort;
    if (callee != peers.end() && r.isOnline) SetCallee(r, callee->second);
    server.Send(d.from, r);
    if (mode != kRelay || callee == peers.end()) return;
    Relay c;
    c.sourcePeerID = q.localPeerID;
    SetCaller(c, d.from);
    c.virtualPort = q.virtualPort;
    c.udtVersion = q.udtVersion;
    c.vuzoVersion = q.vuzoVersion;
    c.flags = q.flags;
    server.Send(callee->second, c);
  }

  void OnDatagram(const FakeServer::Datagram& d) {
    switch (d.type) {
      case kCmdGetPeerSN:
        return AnswerGetPeerSN<PtlCmdGetPeerSN, PtlCmdGetPeerSNResp>(d);
      case kCmdIPv6GetPeerSN:
        return AnswerGetPeerSN<PtlCmdIPv6GetPeerSN, PtlCmdIPv6GetPeerSNResp>(d);
      case kCmdUdpBrokerReq: {
        PtlCmdUdpBrokerReq q;
        if (mode == kSilent || !FakeServer::Decode(d, q)) return;
        PtlCmdUdpBrokerResp r;
        r.seqNum = q.seqNum;
        r.snPeerID = snID;
        r.remotePeerID = q.remotePeerID;
        r.isOnline = mode == kOffline ? 0 : 1;
        server.Send(d.from, r);
        auto callee = peers.find(q.remotePeerID);
        if (mode != kRelay || callee == peers.end()) return;
        PtlCmdUdpBrokerCmd c;
        c.seqNum = q.seqNum;
        c.requestorIP = q.requestorIP;
        c.requestorPort = q.requestorPort;
        c.requestorPeerID = q.requestorPeerID;
        c.udtVersion = q.udtVersion;
        c.vuzoVersion = q.vuzoVersion;
        c.flags = q.flags;
        server.Send(callee->second, c);
        return;
      }
      case kCmdICallSomeone:
        return OnCall<PtlCmdICallSomeone, PtlCmdICallSomeoneResp, PtlCmdSomeoneCallYou>(d);
      case kCmdIPv6ICallSomeone:
        return OnCall<PtlCmdIPv6ICallSomeone, PtlCmdIPv6ICallSomeoneResp, PtlCmdIPv6SomeoneCallYou>(
            d);
      default:
        return;
    }
  }
};

}  // namespace PTL
