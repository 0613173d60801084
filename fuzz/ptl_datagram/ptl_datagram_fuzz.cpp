// A UDP datagram from anywhere, through the transport's whole receive path:
// the scrambling prefix, the factory, the decoder and the dispatcher, with
// recording handlers in every slot and the acceptor set; then the same
// datagram through a second transport that holds the real clients,
// connectors and acceptor (client_rig.h). The transports are opened once on
// loopback.
#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "ptl/transport/core/event_loop.h"
#include "ptl/transport/protocol/peer_id_hash.h"
#include "ptl/transport/udt/udp_transport.h"
#include "ptl_datagram/client_rig.h"

using namespace PTL;

namespace {

size_t g_count = 0;

struct Any : PtlCmdGetPeerSNRespHandler,
             PtlCmdIPv6GetPeerSNRespHandler,
             PtlCmdGetMySNRespHandler,
             PtlCmdIPv6GetMySNRespHandler,
             PtlCmdPingSNRespHandler,
             PtlCmdIPv6PingSNRespHandler,
             PtlCmdPingRespHandler,
             PtlCmdBindingResponseHandler,
             PtlCmdUdpBrokerRespHandler,
             PtlCmdUdpBrokerCmdHandler,
             PtlCmdICallSomeoneRespHandler,
             PtlCmdIPv6ICallSomeoneRespHandler,
             PtlCmdSomeoneCallYouHandler,
             PtlCmdIPv6SomeoneCallYouHandler,
             PtlCmdPunchHoleHandler,
             PtlCmdAcceptor {
  void Seen(const PtlCmd* c) { g_count += c->ToString().size(); }
  void OnReceivePtlCmdGetPeerSNResp(const PtlCmdGetPeerSNResp* c, const NetAddr*) override { Seen(c); }
  void OnReceivePtlCmdIPv6GetPeerSNResp(const PtlCmdIPv6GetPeerSNResp* c, const NetAddr*) override { Seen(c); }
  void OnReceivePtlCmdGetMySNResp(const PtlCmdGetMySNResp* c, const NetAddr*) override { Seen(c); }
  void OnReceivePtlCmdIPv6GetMySNResp(const PtlCmdIPv6GetMySNResp* c, const NetAddr*) override { Seen(c); }
  void OnReceivePtlCmdPingSNResp(const PtlCmdPingSNResp* c, const NetAddr*) override { Seen(c); }
  void OnReceivePtlCmdIPv6PingSNResp(const PtlCmdIPv6PingSNResp* c, const NetAddr*) override { Seen(c); }
  void OnReceivePtlCmdPingResp(const PtlCmdPingResp* c, const NetAddr*) override { Seen(c); }
  void OnReceivePtlCmdBindingResponse(const PtlCmdBindingResponse* c, const NetAddr*) override { Seen(c); }
  void OnReceivePtlCmdUdpBrokerResp(const PtlCmdUdpBrokerResp* c, const NetAddr*) override { Seen(c); }
  void OnReceivePtlCmdUdpBrokerCmd(const PtlCmdUdpBrokerCmd* c, const NetAddr*) override { Seen(c); }
  void OnReceivePtlCmdICallSomeoneResp(const PtlCmdICallSomeoneResp* c, const NetAddr*) override { Seen(c); }
  void OnReceivePtlCmdIPv6ICallSomeoneResp(const PtlCmdIPv6ICallSomeoneResp* c, const NetAddr*) override { Seen(c); }
  void OnReceivePtlCmdSomeoneCallYou(const PtlCmdSomeoneCallYou* c, const NetAddr*) override { Seen(c); }
  void OnReceivePtlCmdIPv6SomeoneCallYou(const PtlCmdIPv6SomeoneCallYou* c, const NetAddr*) override { Seen(c); }
  void OnReceivePtlCmdPunchHole(const PtlCmdPunchHole* c, const NetAddr*) override { Seen(c); }
  void OnReceivePtlCmdP2PSyn(const PtlCmdP2PSyn* c, const NetAddr*, uint8_t) override { Seen(c); }
};

struct AnyUdt : UdtCmdHandler {
  int OnReceivePtlCmdP2PSyn(const PtlCmdP2PSyn* c, const NetAddr*, uint8_t) override { return Touch(c); }
  int OnReceivePtlCmdAdvancedData(const PtlCmdAdvancedData* c, const NetAddr*) override {
    // The payload points into the datagram: read all of it.
    for (uint32_t i = 0; i < c->m_dataSize; ++i) g_count += c->data[i];
    return Touch(c);
  }
  int OnReceivePtlCmdAdvancedAck(const PtlCmdAdvancedAck* c, const NetAddr*) override { return Touch(c); }
  int OnReceivePtlCmdUdpData(const PtlCmdUdpData* c, const NetAddr*) override {
    for (uint32_t i = 0; i < c->m_dataSize; ++i) g_count += c->data[i];
    return Touch(c);
  }
  int OnReceivePtlCmdKeepAlive(const PtlCmdKeepAlive* c, const NetAddr*) override { return Touch(c); }
  int OnReceivePtlCmdP2PReset(const PtlCmdP2PReset* c, const NetAddr*) override { return Touch(c); }
  int Touch(const PtlCmd* c) {
    g_count += c->ToString().size();
    return 0;
  }
};

struct Rig {
  EventLoop loop;
  UdpTransport transport{&loop};
  Any any;
  AnyUdt udt;
  Rig() {
    loop.Init();
    transport.Open(htonl(INADDR_LOOPBACK), 0, 0);
    PtlCmdDispatcher* d = transport.GetDispatcher();
    if (d == nullptr) return;
    d->acceptor = &any;
    d->getPeerSNRespHandler = &any;
    d->ipv6GetPeerSNRespHandler = &any;
    d->getMySNRespHandler = &any;
    d->ipv6GetMySNRespHandler = &any;
    d->pingSNRespHandler = &any;
    d->ipv6PingSNRespHandler = &any;
    d->pingRespHandler = &any;
    d->bindingResponseHandler = &any;
    // The keys of the seed datagrams (peer-id hash 0, ports 7 and 0).
    d->AddUdtCmdHandler(HandlerKey(0, 7, 0), &udt);
    d->AddUdtCmdHandler(HandlerKey(0, 0, 7), &udt);
    d->AddPunchHoleHandler(HandlerKey(0, 1, 2), &any);
    d->AddICallSomeoneRespHandler(HandlerKey(0, 0, 7), &any);
    d->AddIPv6ICallSomeoneRespHandler(HandlerKey(0, 0, 7), &any);
    d->AddUdpBrokerRespHandler(HandlerKey(0, 0, 7), &any);
    d->AddUdpBrokerCmdHandler(HandlerKey(0, 7, 0), &any);
    d->brokerResp2Callback = [](const NetAddr*, const PtlCmdBrokerResp2* c, unsigned long) { g_count += c->seqNum; };
    d->brokerCmd2Callback = [](const NetAddr*, const PtlCmdBrokerCmd2* c, unsigned long) { g_count += c->seqNum; };
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Rig rig;
  if (rig.transport.IPv4Socket() == nullptr) return 0;
  // What the socket hands over: at most its 1500-byte buffer, writable.
  unsigned char buf[UdpTransport::kRecvBufSize];
  size_t n = size < sizeof(buf) ? size : sizeof(buf);
  if (n) std::memcpy(buf, data, n);
  NetAddr from(AF_INET, "192.0.2.1", 4000);
  rig.transport.OnRecv(rig.transport.IPv4Socket(), static_cast<long>(n), buf, &from, 0);
  // Never destroyed: its clients' work may still be pending at exit.
  static ClientRig* clients = new ClientRig();
  clients->Feed(data, size);
  return 0;
}
