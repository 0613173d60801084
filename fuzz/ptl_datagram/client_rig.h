// The second half of the datagram target: a transport whose dispatcher
// holds the real server clients (super-node lookup, ping-server and
// super-node ping clients, NAT check), the UDT acceptor and active and
// passive connectors, all aimed at the datagrams' sender 192.0.2.1:4000,
// which is also the local peer's own super node. Spent connectors are
// made anew before every datagram; the loop runs without waiting after it,
// so closes complete and pending work stays bounded. Real timings: no
// timer fires during a run of any length that matters.
#pragma once

#include <memory>
#include <set>
#include <vector>

#include "ptl/transport/discovery/nat_check_client.h"
#include "ptl/transport/discovery/peer_sn_querier.h"
#include "ptl/transport/discovery/ping_server_client.h"
#include "ptl/transport/discovery/ping_sn_client.h"
#include "ptl/transport/env/ptl_test_context.h"
#include "ptl/transport/udt/udt_broker_connectors.h"
#include "ptl/transport/udt/udt_connection.h"
#include "ptl/transport/udt/udt_ipv6_punch_hole_connectors.h"
#include "ptl/transport/udt/udt_punch_hole_connectors.h"

namespace PTL {

class ClientRig : NatCheckClientEvent,
                  PingServerClientEvent,
                  PingSNClientEvent,
                  UdtConnectionAcceptorEvent,
                  UdtConnectionConnectorEvent {
 public:
  ClientRig() : ctx(1, htonl(INADDR_LOOPBACK), 0) {
    ctx.serverPort = 4000;
    ctx.natCheckPorts = "4000";
    ctx.pingServerHost = ctx.natServerHost = ctx.natCheckHost = "192.0.2.1";
    ctx.ipv6NatServerHost = "2001:db8::1";
    SNInfo sn;
    sn.peerID = "sn";
    sn.addr = NetAddr(AF_INET, "192.0.2.1", 4000);
    ctx.myIPv4SN = {sn};
    querier.Init(ctx.transport.get(), "192.0.2.1", 4000, 0);
    ctx.ipv4Querier = &querier;
    querier6.Init(ctx.transport.get(), "2001:db8::1", 4000, 0);
    ctx.ipv6Querier = &querier6;
    pingServer.Start();
    pingSN.Start();
    pingSN6.Start();
    natCheck.Start();
    acceptor.Open();
    // The names are numeric: their resolutions end at once.
    ctx.RunUntil([&] { return querier.IsNatServerAddrValid() && natCheck.GetState() == NatCheckClient::kStep1; }, 10);
    querier.UpdateCache("", {sn});
    querier.UpdateCache("far", {sn});
  }

  // `sender` null: the super node.
  void Feed(const uint8_t* data, size_t n, const NetAddr* sender = nullptr) {
    Renew();
    unsigned char buf[UdpTransport::kRecvBufSize];
    if (n > sizeof(buf)) n = sizeof(buf);
    if (n) std::memcpy(buf, data, n);
    NetAddr from = sender != nullptr ? *sender : NetAddr(AF_INET, "192.0.2.1", 4000);
    if (ctx.transport->IPv4Socket() != nullptr) ctx.transport->OnRecv(ctx.transport->IPv4Socket(), n, buf, &from, 0);
    for (int i = 0; i < 4; ++i) ctx.frame.loop.RunOnce(UV_RUN_NOWAIT);
  }

 private:
  void OnNatCheckGetExternalIP(uint16_t, uint32_t, uint16_t) override {}
  void OnNatCheckGetNatType(uint32_t) override { Restart(); }
  void OnNatCheckFailed(int) override { Restart(); }
  void Restart() { m_restartNatCheck = true; }
  void OnPingServerSuccess(uint32_t) override {}
  void OnPingServerFailed(int) override {}
  void OnGetMySNSuccess(PingSNClient*, const NetAddr&, const std::vector<SNInfo>&) override {}
  void OnPingSNSuccess(PingSNClient*, const NetIP&) override {}
  void OnPingSNFailed(PingSNClient*, int) override {}
  void OnUdtConnectionAcceptorAccept(UdtConnection* c) override { DestroyOrphanConnection(c); }
  void OnUdtConnectionAcceptorClosed() override {}
  void OnConnectorConnected(UdtConnectionConnector* c, UdtSocket* s) override {
    m_spent.insert(c);
    s->SetEventListener(&m_reaper);
    if (s->Close() != kUdtCloseLater) delete s;
  }
  void OnConnectorFailed(UdtConnectionConnector* c, int) override { m_spent.insert(c); }
  void OnConnectorClosed(UdtConnectionConnector* c) override {
    m_closing.erase(c);
    delete c;
  }

  // Fresh connectors under the seeds' keys (peer id "" hashes to 0, local
  // virtual port 7; the passive ones answer the caller "" at port 7).
  void Renew() {
    if (m_restartNatCheck) {
      natCheck.Stop();
      natCheck.Start();
      m_restartNatCheck = false;
    }
    for (auto it = m_live.begin(); it != m_live.end();) {
      UdtConnectionConnector* c = it->get();
      bool spent = m_spent.count(c) != 0;
      if (!spent) {
        ++it;
        continue;
      }
      m_spent.erase(c);
      UdtConnectionConnector* raw = it->release();
      it = m_live.erase(it);
      if (raw->Stop() == 2)
        m_closing.insert(raw);
      else
        delete raw;
    }
    if (!m_live.empty()) return;
    NetAddr sender(AF_INET, "192.0.2.1", 4000);
    NetAddr sender6(AF_INET6, "2001:db8::1", 4000);
    NetAddr me(AF_INET, "127.0.0.1", ctx.transport->GetIPv4Port());
    m_live.emplace_back(new UdtConnectionBrokerConnector(&ctx, 0, 7, me, "", kPtlConnectionUdt, this));
    m_live.emplace_back(new UdtConnectionPunchHoleConnector(&ctx, 0, 8, "", kPtlConnectionUdt, this));
    m_live.emplace_back(new UdtConnectionIPv6PunchHoleConnector(&ctx, 0, 9, "", sender6, kPtlConnectionUdt, this));
    m_live.emplace_back(new UdtConnectionPassivePunchHoleConnector(&ctx, 7, "", 0x010200C0, 4000, 4001, 4002, 0,
                                                                   kPtlConnectionUdt, this));
    m_live.emplace_back(new UdtConnectionPassiveBrokerConnector(&ctx, 0, 10, "", sender, 0, kPtlConnectionUdt, this));
    for (auto& c : m_live)
      if (c->Start() != 0) m_spent.insert(c.get());
  }

  // Frees a handed-over socket once its close has completed.
  struct Reaper : UdtSocketEvent {
    void OnUdtSocketConnectCallback(UdtSocket*) override {}
    void OnUdtSocketSendCallback(UdtSocket*, int, uint32_t, const uint8_t*) override {}
    void OnUdtSocketRecvCallback(UdtSocket*, int, uint32_t, uint8_t*) override {}
    void OnUdtSocketBreakCallback(UdtSocket*, int) override {}
    void OnUdtSocketClosedCallback(UdtSocket* s) override { delete s; }
  } m_reaper;
  TestPtlContext ctx;
  PeerSNQuerier querier{&ctx.frame, 0, AF_INET};
  PeerSNQuerier querier6{&ctx.frame, 0, AF_INET6};
  PingServerClient pingServer{&ctx, this};
  PingSNClient pingSN{AF_INET, &ctx, this};
  PingSNClient pingSN6{AF_INET6, &ctx, this};
  NatCheckClient natCheck{&ctx, this};
  UdtConnectionAcceptor acceptor{&ctx, this, nullptr};
  std::vector<std::unique_ptr<UdtConnectionConnector>> m_live;
  std::set<UdtConnectionConnector*> m_spent, m_closing;
  bool m_restartNatCheck = false;
};

}  // namespace PTL
