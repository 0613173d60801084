// The UPnP client's runs against a scripted gateway: port choice when the
// preferred port is taken, a mapping already in place, the clean-up of
// mappings left behind (and a table that never ends), no gateway, a second
// request during a run, and removal.
#include "ptl/transport/upnp/upnp_client.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "ptl/transport/core/event_loop.h"
#include "ptl/transport/core/thread_msger.h"

namespace PTL {
namespace {

struct ScriptedGateway : UPnPGateway {
  struct Shared {
    std::mutex m;
    std::map<std::pair<std::string, std::string>, UPnPMappingEntry> table;  // (port, protocol)
    int discover = 0;
    bool endless = false;
    int genericCalls = 0;
    int adds = 0;
    std::vector<std::string> leases;  // the lease of every add, in seconds
    std::vector<std::string> deleted;
  };
  std::shared_ptr<Shared> s;
  explicit ScriptedGateway(std::shared_ptr<Shared> shared) : s(std::move(shared)) {}

  int Discover(int, std::string& c, std::string& t, std::string& lan, int& error) override {
    error = 0;
    if (s->discover != 0) return s->discover;
    c = "http://192.0.2.1:5000/ctl";
    t = "urn:schemas-upnp-org:service:WANIPConnection:1";
    lan = "192.168.1.23";
    return 0;
  }
  int GetExternalIPAddress(const std::string&, const std::string&, std::string& ip) override {
    ip = "203.0.113.5";
    return 0;
  }
  int GetSpecificPortMappingEntry(const std::string&, const std::string&, const std::string& port,
                                  const std::string& proto, UPnPMappingEntry& out) override {
    std::lock_guard<std::mutex> lock(s->m);
    auto it = s->table.find({port, proto});
    if (it == s->table.end()) return 714;
    out = it->second;
    return 0;
  }
  int GetGenericPortMappingEntry(const std::string&, const std::string&, const std::string& index,
                                 UPnPMappingEntry& out) override {
    std::lock_guard<std::mutex> lock(s->m);
    ++s->genericCalls;
    if (s->endless) {
      out = UPnPMappingEntry{"1", "10.0.0.9", "1", "TCP", "other", "", "0"};
      return 0;
    }
    size_t i = std::stoul(index);
    if (i >= s->table.size()) return 713;
    auto it = s->table.begin();
    std::advance(it, i);
    out = it->second;
    return 0;
  }
  int AddPortMapping(const std::string&, const std::string&, const std::string& port,
                     const std::string& internal, const std::string& client,
                     const std::string& desc, const std::string& proto,
                     const std::string& lease) override {
    std::lock_guard<std::mutex> lock(s->m);
    ++s->adds;
    s->leases.push_back(lease);
    s->table[{port, proto}] = UPnPMappingEntry{port, client, internal, proto, desc, "", lease};
    return 0;
  }
  int DeletePortMapping(const std::string&, const std::string&, const std::string& port,
                        const std::string& proto) override {
    std::lock_guard<std::mutex> lock(s->m);
    s->deleted.push_back(port + "/" + proto);
    return s->table.erase({port, proto}) == 1 ? 0 : 714;
  }
  std::string ErrorText(int) override { return "scripted"; }
};

struct Listener : UPnPClientEvent {
  std::vector<std::pair<uint16_t, uint16_t>> successes;
  std::vector<int> failures;
  int igd = 0, unmapped = 0;
  void OnUPnPGetIGD(uint32_t, uint32_t) override { ++igd; }
  void OnUPnPMapPortSuccess(uint16_t u, uint16_t b) override { successes.emplace_back(u, b); }
  void OnUPnPMapPortFailed(int e) override { failures.push_back(e); }
  void OnUPnPUnmapPortFinish() override { ++unmapped; }
};

struct UPnPRig {
  EventLoop loop;
  ThreadMsger* msger = nullptr;
  Listener listener;
  std::shared_ptr<ScriptedGateway::Shared> gw = std::make_shared<ScriptedGateway::Shared>();
  UPnPClient* client = nullptr;

  UPnPRig() {
    EXPECT_EQ(loop.Init(), 0);
    int err = 0;
    msger = loop.CreatThreadMsger(err);
    client = new UPnPClient(msger, &listener, std::make_unique<ScriptedGateway>(gw));
  }
  ~UPnPRig() {
    client->Uninit();
    client->Release();
    // Workers still running post nothing after Uninit; give them time.
    for (int i = 0; i < 200; ++i) {
      loop.RunOnce(UV_RUN_NOWAIT);
      usleep(1000);
    }
    msger->Release();
    loop.Run();
  }
  template <class F>
  bool RunUntil(F done) {
    for (int i = 0; i < 20000 && !done(); ++i) {
      loop.RunOnce(UV_RUN_NOWAIT);
      usleep(500);
    }
    return done();
  }
  void Put(const std::string& port, const std::string& proto, const std::string& client,
           const std::string& internal, const std::string& desc) {
    gw->table[{port, proto}] = UPnPMappingEntry{port, client, internal, proto, desc, "", "0"};
  }
};

TEST(PtlUPnPClientTest, APortTakenByAnotherHostGivesARandomCandidate) {
  UPnPRig rig;
  rig.Put("4000", "UDP", "192.168.1.99", "4000", "someone");
  EXPECT_EQ(rig.client->MapPort("PEER1", 4000, 4000, 0), 2);
  ASSERT_TRUE(rig.RunUntil(
      [&] { return !rig.listener.successes.empty() || !rig.listener.failures.empty(); }));
  ASSERT_EQ(rig.listener.successes.size(), 1u);
  uint16_t port = rig.listener.successes[0].first;
  EXPECT_GE(port, 11008);
  EXPECT_LE(port, 36607);
  EXPECT_EQ((port - 23 - 11008) % 256, 0);  // L = 23, the LAN address' last byte
  EXPECT_EQ(rig.listener.igd, 1);
  EXPECT_EQ(rig.gw->table.at({std::to_string(port), "TCP"}).description, "PTL-PEER1");
}

// Every mapping is leased for an hour at most, never permanent, and a run
// that finds our mapping in place adds it again, which renews the lease.
TEST(PtlUPnPClientTest, MappingsAreLeasedAndARunRenewsOurs) {
  UPnPRig rig;
  rig.Put("4000", "TCP", "192.168.1.23", "4000", "PTL-PEER1");
  rig.Put("4000", "UDP", "192.168.1.23", "4000", "PTL-PEER1");
  // The clean-up runs first and takes our old description's entries away;
  // a second run then finds the fresh ones in place.
  EXPECT_EQ(rig.client->MapPort("PEER1", 4000, 4000, 0), 2);
  ASSERT_TRUE(rig.RunUntil([&] { return rig.listener.successes.size() == 1; }));
  int adds = rig.gw->adds;
  EXPECT_EQ(rig.client->MapPort("PEER1", 4000, 4000, 0), 2);
  ASSERT_TRUE(rig.RunUntil([&] { return rig.listener.successes.size() == 2; }));
  EXPECT_EQ(rig.gw->adds, adds + 2);  // TCP and UDP renewed
  ASSERT_FALSE(rig.gw->leases.empty());
  for (const std::string& lease : rig.gw->leases) {
    EXPECT_GT(std::stoi(lease), 0);
    EXPECT_LE(std::stoi(lease), 3600);
  }
  EXPECT_EQ(rig.gw->table.at({"4000", "TCP"}).lease, "3600");
}

TEST(PtlUPnPClientTest, LeftoverMappingsAreRemovedOnce) {
  UPnPRig rig;
  rig.Put("5000", "TCP", "192.168.1.23", "5000", "PTL SDK");
  rig.Put("5001", "UDP", "192.168.1.23", "5001", "PTL-PEER1");
  rig.Put("5002", "TCP", "192.168.1.77", "5002", "keep me");
  EXPECT_EQ(rig.client->MapPort("PEER1", 0, 0, 6000), 2);
  ASSERT_TRUE(rig.RunUntil([&] { return rig.listener.successes.size() == 1; }));
  EXPECT_EQ(rig.gw->table.count({"5000", "TCP"}), 0u);
  EXPECT_EQ(rig.gw->table.count({"5001", "UDP"}), 0u);
  EXPECT_EQ(rig.gw->table.count({"5002", "TCP"}), 1u);
  EXPECT_EQ(rig.listener.successes[0].second, 6000);
}

TEST(PtlUPnPClientTest, AnEndlessTableIsWalkedNoFurtherThanTheBound) {
  UPnPRig rig;
  rig.gw->endless = true;
  EXPECT_EQ(rig.client->MapPort("PEER1", 0, 0, 6000), 2);
  ASSERT_TRUE(rig.RunUntil([&] { return rig.listener.successes.size() == 1; }));
  EXPECT_EQ(rig.gw->genericCalls, UPnPClient::kMaxTableEntries);
}

TEST(PtlUPnPClientTest, NoGatewayFailsWith401) {
  UPnPRig rig;
  rig.gw->discover = 401;
  EXPECT_EQ(rig.client->MapPort("PEER1", 4000, 4000, 6000), 2);
  ASSERT_TRUE(rig.RunUntil([&] { return !rig.listener.failures.empty(); }));
  EXPECT_EQ(rig.listener.failures, std::vector<int>{401});
  EXPECT_EQ(rig.client->GetState(), UPnPClient::kNotMapped);
}

TEST(PtlUPnPClientTest, ASecondRequestDuringARunIsServedByAFollowUpRun) {
  UPnPRig rig;
  EXPECT_EQ(rig.client->MapPort("PEER1", 4000, 4000, 0), 2);
  EXPECT_EQ(rig.client->MapPort("PEER1", 4100, 4100, 0), 2);
  ASSERT_TRUE(rig.RunUntil([&] { return !rig.listener.successes.empty(); }));
  ASSERT_TRUE(rig.RunUntil([&] { return rig.client->GetState() == UPnPClient::kMapped; }));
  EXPECT_EQ(rig.listener.successes.size(), 1u);
  EXPECT_EQ(rig.gw->table.at({std::to_string(rig.listener.successes[0].first), "TCP"}).internalPort,
            "4100");
}

TEST(PtlUPnPClientTest, UnmapRemovesOurMappings) {
  UPnPRig rig;
  EXPECT_EQ(rig.client->MapPort("PEER1", 4000, 4000, 6000), 2);
  ASSERT_TRUE(rig.RunUntil([&] { return rig.listener.successes.size() == 1; }));
  EXPECT_EQ(rig.gw->table.size(), 3u);
  EXPECT_EQ(rig.client->UnmapPort(true), 2);
  ASSERT_TRUE(rig.RunUntil([&] { return rig.listener.unmapped == 1; }));
  EXPECT_TRUE(rig.gw->table.empty());
  EXPECT_EQ(rig.client->MapPort("PEER1", 4000, 4000, 6000), 2);  // not unmapping any more
}

}  // namespace
}  // namespace PTL
