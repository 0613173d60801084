// One peer of the NAT traversal namespace tests, run inside its own
// namespace: the NAT check against the NAT-check servers, or a peer that
// registers with its super nodes (IPv4 and IPv6) and then accepts, or
// opens, one UDT connection and streams a seeded pattern both ways. It
// prints one JSON line with what happened.
#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ptl/transport/discovery/nat_check_client.h"
#include "ptl/transport/discovery/peer_sn_querier.h"
#include "ptl/transport/discovery/ping_sn_client.h"
#include "ptl/transport/env/ptl_test_context.h"
#include "ptl/transport/udt/udt_connection.h"
#include "ptl/transport/udt/udt_connection_stream_end.h"

using namespace PTL;

namespace {

std::map<std::string, std::string> ParseArgs(int argc, char** argv) {
  std::map<std::string, std::string> a;
  for (int i = 1; i + 1 < argc; i += 2) a[argv[i] + 2] = argv[i + 1];  // "--key value"
  return a;
}

uint32_t IPv4Of(const std::string& text) {
  in_addr a{};
  inet_pton(AF_INET, text.c_str(), &a);
  return a.s_addr;
}

struct NatEvents : NatCheckClientEvent {
  uint32_t natType = 0;
  int failure = 0;
  bool done = false;
  void OnNatCheckGetExternalIP(uint16_t, uint32_t, uint16_t) override {}
  void OnNatCheckGetNatType(uint32_t t) override {
    natType = t;
    done = true;
  }
  void OnNatCheckFailed(int e) override {
    failure = e;
    done = true;
  }
};

// Keeps the context's super-node lists and tells the lookup which NAT
// server answered.
struct SNEvents : PingSNClientEvent {
  TestPtlContext* ctx;
  PeerSNQuerier* v4;
  PeerSNQuerier* v6;
  void OnGetMySNSuccess(PingSNClient* c, const NetAddr& nat,
                        const std::vector<SNInfo>& list) override {
    (c->IsIPv4() ? ctx->myIPv4SN : ctx->myIPv6SN) = list;
    PeerSNQuerier* q = c->IsIPv4() ? v4 : v6;
    if (q != nullptr) q->UpdateNatServerAddr(nat);
  }
  void OnPingSNSuccess(PingSNClient*, const NetIP&) override {}
  void OnPingSNFailed(PingSNClient*, int) override {}
};

struct Accepted : UdtConnectionAcceptorEvent {
  uint64_t bytes;
  std::unique_ptr<UdtConnection> connection;
  std::unique_ptr<ConnectionStreamEnd> end;
  void OnUdtConnectionAcceptorAccept(UdtConnection* c) override {
    if (connection) {  // one connection per run: a second is closed at once
      DestroyOrphanConnection(c);
      return;
    }
    connection.reset(c);
    end = std::make_unique<ConnectionStreamEnd>(bytes, 2, bytes, 1);
    c->SetEventListener(end.get());
    c->Accept();
    end->Begin(c);
  }
  void OnUdtConnectionAcceptorClosed() override {}
};

void PrintStream(const char* role, const ConnectionStreamEnd* end, const Connection* c,
                 int extraBreak) {
  std::printf(
      "{\"role\":\"%s\",\"opened\":%s,\"received\":%llu,\"mismatch\":%lld,\"sendOk\":%llu,"
      "\"sends\":%llu,"
      "\"break\":%d,\"connectResult\":%u,\"connectorStat\":%llu,\"strategy\":%u}\n",
      role, end && end->opened ? "true" : "false",
      end ? static_cast<unsigned long long>(end->received) : 0ull,
      end ? static_cast<long long>(end->mismatchAt) : -1ll,
      end ? static_cast<unsigned long long>(end->sendOk) : 0ull,
      end ? static_cast<unsigned long long>(end->sends) : 0ull,
      end && end->breakCode ? end->breakCode : extraBreak, c ? c->Stat().connectResult : 0u,
      c ? static_cast<unsigned long long>(c->Stat().connectorStat) : 0ull,
      c ? static_cast<unsigned>(c->GetConnectStrategy()) : 0u);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  auto a = ParseArgs(argc, argv);
  const std::string role = a["role"];
  const uint64_t limitMs =
      std::strtoull(a.count("limit-ms") ? a["limit-ms"].c_str() : "30000", nullptr, 10);
  const uint64_t bytes =
      std::strtoull(a.count("bytes") ? a["bytes"].c_str() : "1048576", nullptr, 10);
  TestPtlContext ctx(
      10, 0, static_cast<uint16_t>(std::atoi(a.count("udp-port") ? a["udp-port"].c_str() : "0")));
  ctx.peerID = a["id"];
  ctx.localIPv4 = IPv4Of(a["local-ip"]);
  ctx.localIPv4s = {ctx.localIPv4};
  ctx.natServerHost = a["nat-server"];
  ctx.ipv6NatServerHost = a["nat6-server"];
  ctx.serverPort = static_cast<uint16_t>(std::atoi(a["server-port"].c_str()));
  ctx.natCheckHost = a["natcheck-host"];
  ctx.natCheckPorts = a["natcheck-ports"];
  const uint64_t deadline = ctx.Now() + limitMs;
  auto until = [&](const std::function<bool()>& done) {
    return ctx.RunUntil([&] { return done() || ctx.Now() >= deadline; },
                        static_cast<int>(limitMs / 1000 + 30)) &&
           done();
  };

  if (role == "natcheck") {
    NatEvents events;
    NatCheckClient client(&ctx, &events);
    client.Start();
    until([&] { return events.done; });
    std::printf("{\"role\":\"natcheck\",\"natType\":%u,\"failure\":%d}\n", events.natType,
                events.failure);
    std::fflush(stdout);
    client.Stop();
    return 0;
  }

  PeerSNQuerier q4(&ctx.frame, 0, AF_INET), q6(&ctx.frame, 0, AF_INET6);
  q4.Init(ctx.transport.get(), ctx.natServerHost.c_str(), ctx.serverPort, 0);
  if (!ctx.ipv6NatServerHost.empty())
    q6.Init(ctx.transport.get(), ctx.ipv6NatServerHost.c_str(), ctx.serverPort, 0);
  ctx.ipv4Querier = &q4;
  ctx.ipv6Querier = &q6;
  SNEvents snEvents;
  snEvents.ctx = &ctx;
  snEvents.v4 = &q4;
  snEvents.v6 = &q6;
  PingSNClient ping4(AF_INET, &ctx, &snEvents);
  PingSNClient ping6(AF_INET6, &ctx, &snEvents);
  ping4.Start();
  if (!ctx.ipv6NatServerHost.empty()) ping6.Start();
  until([&] {
    return !ctx.myIPv4SN.empty() && (ctx.ipv6NatServerHost.empty() || !ctx.myIPv6SN.empty());
  });
  std::printf("{\"registered\":%s}\n", ctx.myIPv4SN.empty() ? "false" : "true");
  std::fflush(stdout);

  if (role == "accept") {
    Accepted sink;
    sink.bytes = bytes;
    UdtConnectionAcceptor acceptor(&ctx, &sink, nullptr);
    acceptor.Open();
    until([&] { return sink.end && sink.end->Done(); });
    // Keep answering until the caller has its last acknowledgements.
    uint64_t linger = ctx.Now() + 1000;
    ctx.RunUntil([&] { return ctx.Now() >= linger; }, 5);
    PrintStream("accept", sink.end.get(), sink.connection.get(), 0);
    if (sink.connection && !sink.connection->Close())
      ctx.RunUntil([&] { return sink.end->closes > 0; }, 5);
    if (acceptor.Close() == 2) ctx.RunFor(200);
  } else {
    ConnectionStreamEnd end(bytes, 1, bytes, 2);
    const std::string s = a["strategy"];
    PtlConnectStrategy strategy = s == "direct"   ? kPtlStrategyDirect
                                  : s == "broker" ? kPtlStrategyBroker
                                                  : kPtlStrategyPunchHole;
    std::unique_ptr<NetAddr> peer;
    if (a.count("peer-addr")) {
      std::string text = a["peer-addr"];
      size_t colon = text.rfind(':');
      std::string host = text.substr(0, colon);
      bool v6 = host.find(':') != std::string::npos;
      if (v6) host = host.substr(1, host.size() - 2);  // "[addr]:port"
      peer = std::make_unique<NetAddr>(
          v6 ? AF_INET6 : AF_INET, host.c_str(),
          static_cast<unsigned short>(std::atoi(text.c_str() + colon + 1)));
    }
    UdtConnection c(&ctx, a["peer-id"], PeerCapability(), peer.get(), kPtlConnectionUdt, strategy,
                    &end, nullptr);
    int rc = c.Open();
    until([&] { return rc != 0 || end.breakCode != 0 || end.Done(); });
    PrintStream("connect", &end, &c, rc);
    if (!c.Close()) ctx.RunUntil([&] { return end.closes > 0; }, 5);
  }
  ping4.Stop();
  ping6.Stop();
  ctx.RunFor(50);
  return 0;
}
