// The NAT check against a model NAT-check server pair on loopback
// (127.0.0.1 and 127.0.0.2, each on a first and a second port), on the
// scaled timing table. What the server answers, and the mapped ports it
// reports, are scripted per request flag.
#include "ptl/transport/discovery/nat_check_client.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <memory>
#include <vector>

#include "ptl/transport/env/ptl_test_context.h"

namespace PTL {
namespace {

struct NatCheckEvents : NatCheckClientEvent {
  std::vector<uint32_t> natTypes;
  std::vector<int> failures;
  std::vector<uint32_t> externalIPs;
  void OnNatCheckGetExternalIP(uint16_t, uint32_t ip, uint16_t) override {
    externalIPs.push_back(ip);
  }
  void OnNatCheckGetNatType(uint32_t t) override { natTypes.push_back(t); }
  void OnNatCheckFailed(int e) override { failures.push_back(e); }
};

// Binding answers by request flag: 4 from the address asked, naming the
// second server; 3 from the second address and port; 2 from the address
// asked and the second port; 0 from where asked.
struct ModelServer {
  explicit ModelServer(TestPtlContext& ctx)
      : a1(ctx.frame),
        a2(ctx.frame),
        b1(ctx.frame, "127.0.0.2", a1.addr.port()),
        b2(ctx.frame, "127.0.0.2", a2.addr.port()) {
    for (FakeServer* s : {&a1, &a2, &b1, &b2})
      s->onDatagram = [this, s](const FakeServer::Datagram& d) { OnRequest(*s, d); };
  }
  void OnRequest(FakeServer& at, const FakeServer::Datagram& d) {
    PtlCmdBindingRequest req;
    if (d.type != kCmdBindingRequest || !FakeServer::Decode(d, req)) return;
    ++requests[req.requestFlag];
    if (silent.count(req.requestFlag) != 0) return;
    PtlCmdBindingResponse resp;
    resp.isSuccess = failWith;
    resp.peerID = req.peerID;
    resp.sequence = req.sequence;
    resp.segmentFlag = PtlCmdBindingResponse::kMapped;
    resp.mappedIP = mappedIP != 0 ? mappedIP : d.from.v4.sin_addr.s_addr;
    resp.mappedPort = d.from.port();
    auto m = mappedPortOf.find(req.requestFlag);
    if (m != mappedPortOf.end()) resp.mappedPort = m->second;
    FakeServer* from = &at;
    if (req.requestFlag == 4) {
      resp.segmentFlag |= PtlCmdBindingResponse::kSecondServer;
      resp.secondServerIP = b1.addr.v4.sin_addr.s_addr;
      resp.secondServerPort = a2.addr.port();
    } else if (req.requestFlag == 3) {
      from = &at == &a1 ? &b2 : &a2;
    } else if (req.requestFlag == 2) {
      from = &at == &a1 ? &a2 : &b2;
    }
    (forger ? forger : from)->Send(d.from, resp);
  }
  std::string Ports() const { return std::to_string(a1.addr.port()); }
  FakeServer a1, a2, b1, b2;
  std::set<uint32_t> silent;
  std::map<uint32_t, uint16_t> mappedPortOf;
  std::map<uint32_t, int> requests;
  uint32_t mappedIP = 0;
  uint8_t failWith = 0;
  FakeServer* forger = nullptr;
};

struct NatRig {
  NatRig() : server(ctx) { ctx.natCheckPorts = server.Ports(); }
  bool Done() { return !events.natTypes.empty() || !events.failures.empty(); }
  TestPtlContext ctx;
  ModelServer server;
  NatCheckEvents events;
  NatCheckClient client{&ctx, &events};
};

TEST(NatCheckClientTest, NatTypeFromWhatTheServersAnswer) {
  struct Row {
    const char* name;
    std::set<uint32_t> silent;
    std::map<uint32_t, uint16_t> ports;  // mapped port by request flag; the source port otherwise
    uint32_t natType;
    int step2Sends, step3Sends;
  };
  const Row rows[] = {
      {"all answered, one mapping", {}, {}, 0x00010100, 1, 0},
      {"step 2 silent", {3}, {}, 0x00020100, 5, 1},
      {"steps 2 and 3 silent: filtering 3", {3, 2}, {}, 0x00030100, 5, 5},
      {"steps 2, 3 and 4 silent", {3, 2, 0}, {}, 0x00030000, 5, 5},
  };
  for (const Row& r : rows) {
    NatRig rig;
    rig.server.silent = r.silent;
    ASSERT_EQ(rig.client.Start(), 0) << r.name;
    EXPECT_EQ(rig.client.Start(), 3) << r.name;
    ASSERT_TRUE(rig.ctx.RunUntil([&] { return rig.Done(); })) << r.name;
    EXPECT_EQ(rig.events.natTypes, std::vector<uint32_t>{r.natType}) << r.name;
    EXPECT_EQ(rig.server.requests[3], r.step2Sends) << r.name;
    EXPECT_EQ(rig.server.requests[2], r.step3Sends) << r.name;
    EXPECT_EQ(rig.client.GetState(), NatCheckClient::kFinished);
    EXPECT_EQ(rig.client.Start(), 3) << r.name;  // finished keeps its result until Stop
    EXPECT_EQ(rig.ctx.stat.natCheck->natType, r.natType);
    EXPECT_EQ(rig.ctx.stat.natCheck->finishedChecks, 1u);
  }
}

TEST(NatCheckClientTest, MappingClassFromTheThreeMappedPorts) {
  struct Row {
    bool step4Same, step5Same;
    uint32_t mappingClass;
  };
  for (const Row& r :
       {Row{true, true, 1}, Row{true, false, 2}, Row{false, false, 3}, Row{false, true, 4}}) {
    NatRig rig;
    // Step 4 is the only request with flag 0 sent to the first server's
    // second port; a different port there and at the second server.
    uint16_t p1 = rig.ctx.transport->GetIPv4Port();
    rig.server.a2.onDatagram = [&](const FakeServer::Datagram& d) {
      rig.server.mappedPortOf.erase(0);
      if (!r.step4Same) rig.server.mappedPortOf[0] = static_cast<uint16_t>(p1 + 1);
      rig.server.OnRequest(rig.server.a2, d);
    };
    rig.server.b1.onDatagram = [&](const FakeServer::Datagram& d) {
      rig.server.mappedPortOf.erase(0);
      if (!r.step5Same) rig.server.mappedPortOf[0] = static_cast<uint16_t>(p1 + 2);
      rig.server.OnRequest(rig.server.b1, d);
    };
    ASSERT_EQ(rig.client.Start(), 0);
    ASSERT_TRUE(rig.ctx.RunUntil([&] { return rig.Done(); }));
    EXPECT_EQ(rig.events.natTypes, std::vector<uint32_t>{0x00010000u + r.mappingClass * 256})
        << r.mappingClass;
  }
}

TEST(NatCheckClientTest, LocalMappedAddressMeansNoNat) {
  NatRig rig;
  rig.ctx.localIPv4s = {htonl(INADDR_LOOPBACK)};
  ASSERT_EQ(rig.client.Start(), 0);
  ASSERT_TRUE(rig.ctx.RunUntil([&] { return rig.Done(); }));
  EXPECT_EQ(rig.events.externalIPs, std::vector<uint32_t>{htonl(INADDR_LOOPBACK)});
  EXPECT_EQ(rig.events.natTypes, std::vector<uint32_t>{NatCheckClient::kNoNat});
  EXPECT_EQ(rig.server.requests.size(), 1u);  // only the first step went out
}

TEST(NatCheckClientTest, SilentPortsAreTriedInTurnThenError6AndTheFirstPortAgain) {
  TestPtlContext ctx;
  FakeServer p8000(ctx.frame), p4000(ctx.frame);
  ctx.natCheckPorts = std::to_string(p8000.addr.port()) + "," + std::to_string(p4000.addr.port());
  NatCheckEvents events;
  NatCheckClient client(&ctx, &events);
  ASSERT_EQ(client.Start(), 0);
  ASSERT_TRUE(ctx.RunUntil([&] { return !events.failures.empty(); }));
  EXPECT_EQ(events.failures, std::vector<int>{6});
  EXPECT_EQ(p8000.Count(kCmdBindingRequest), 5u);
  EXPECT_EQ(p4000.Count(kCmdBindingRequest), 5u);
  EXPECT_LT(p8000.got.back().at, p4000.got.front().at);
  EXPECT_EQ(client.GetCurrentPort(), p8000.addr.port());
  EXPECT_EQ(ctx.stat.natCheck->natType, 0u);
  // A stopped and restarted check begins on the first port without a new
  // resolution.
  client.Stop();
  client.Stop();
  EXPECT_EQ(client.GetState(), NatCheckClient::kIdle);
  ASSERT_EQ(client.Start(), 0);
  EXPECT_EQ(client.GetState(), NatCheckClient::kStep1);
  ASSERT_TRUE(ctx.RunUntil([&] { return p8000.Count(kCmdBindingRequest) == 6; }));
}

TEST(NatCheckClientTest, AnswersFromElsewhereOrForAnotherRunAreDropped) {
  NatRig rig;
  FakeServer forger(rig.ctx.frame, "127.0.0.3");
  rig.server.forger = &forger;
  ASSERT_EQ(rig.client.Start(), 0);
  ASSERT_TRUE(rig.ctx.RunUntil([&] { return rig.Done(); }));
  EXPECT_EQ(rig.events.failures, std::vector<int>{6});  // the forged answers counted for nothing
  EXPECT_TRUE(rig.events.externalIPs.empty());

  NatRig rig2;
  rig2.server.failWith = 1;
  ASSERT_EQ(rig2.client.Start(), 0);
  ASSERT_TRUE(rig2.ctx.RunUntil([&] { return rig2.Done(); }));
  EXPECT_EQ(rig2.events.failures, std::vector<int>{1});
}

TEST(NatCheckClientTest, SequenceAndPortsText) {
  TestPtlContext ctx;
  NatCheckEvents events;
  NatCheckClient client(&ctx, &events);
  EXPECT_TRUE(client.CheckSequence(client.GetSequence() ^ 0x7F));  // the retry byte may differ
  EXPECT_FALSE(client.CheckSequence(client.GetSequence() ^ 0x100));
  struct Row {
    const char* text;
    std::vector<uint16_t> ports;
  };
  for (const Row& r : {Row{"", {8000}}, Row{"0,0", {8000}}, Row{"abc", {8000}},
                       Row{" 8000, 4000", {8000, 4000}}, Row{"3478,,0,70000", {3478, 4464}}})
    EXPECT_EQ(NatCheckClient::ParsePorts(r.text), r.ports) << r.text;
}

}  // namespace
}  // namespace PTL
