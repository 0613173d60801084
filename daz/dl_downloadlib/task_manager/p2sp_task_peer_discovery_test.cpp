// The P2SP task's peer discovery against the python3 fake hub rather than
// the recording command client: the IPv6 peer query, the all-peer query
// (with its level strategies and relay peers) and the DCDN query go over
// the wire, and the peers of their answers become the task's resources.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "download_dispatcher/p2sp_download_dispatcher.h"
#include "hub_client/fake_hub_test_util.h"
#include "net_reactor/loopback_port.h"
#include "query/hub_codec_test_util.h"
#include "resource/p2p_resource.h"
#include "resource/relay_peer_manager.h"
#include "utility/setting.h"
#include "task_manager/download_lib.h"
#include "task_manager/p2sp_task.h"
#include "task_manager/p2sp_task_test_util.h"
#include "task_manager/qj_engine_test_util.h"
#include "task_manager/task_manager.h"
#include "utility/json_text.h"
#include "utility/pal_time.h"
#include "utility/singleton_ex.h"

namespace {

const std::string kCid(20, 'c'), kGcid(20, 'g'), kBcid(20, 'b');
constexpr uint64_t kSize = 8 << 20;

Json::Value JsonOf(const std::string& text) {
  Json::Value v;
  EXPECT_TRUE(ParseJsonText(text.data(), text.size(), v, nullptr)) << text;
  return v;
}

class P2spPeerDiscoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "p2sp_discovery_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    hub_ = std::make_unique<FakeHub>();
    ASSERT_NE(hub_->port(), 0);
    engine_ = std::make_unique<p2sptest::SuiteEngine>(dir_);
    ASSERT_TRUE(engine_->ok());
    closed_ = "http://127.0.0.1:" + std::to_string(ClosedLoopbackPort()) + "/dir/film.mp4";
    // Every peer hub is the fake, named by its address.
    const uint16_t port = hub_->port();
    Main([port] {
      SingletonEx<Setting>::GetInstance()->ChangeDocument([&](Json::Value& doc) {
        for (const char* name : {"phub_ipv6", "all_peer", "dcdn_peer_query"}) {
          doc["content"]["server"][std::string(name) + "_host"] = "127.0.0.1";
          doc["content"]["server"][std::string(name) + "_port"] = port;
        }
        return 0;
      });
      return 9000;
    });
  }
  void TearDown() override {
    for (uint64_t id : ids_) QJReleaseTask(id);
    SetQueryAll(false);
    engine_.reset();
    hub_.reset();
    std::filesystem::remove_all(dir_);
  }
  static int32_t Main(const std::function<int32_t()>& fn) {
    return DownloadLib::Instance().Run(fn);
  }
  void SetQueryAll(bool on) {
    Main([&] {
      if (Setting* s = SingletonEx<Setting>::GetInstance()) {
        s->ChangeDocument([&](Json::Value& doc) {
          doc["content"]["server"]["bool_queryall_switch"] = on;
          return 0;
        });
      }
      return 9000;
    });
  }
  // A started task without its tick whose index is known.
  uint64_t Started(const std::string& name) {
    p2sptest::TaskParam param{closed_, dir_ + "/", name, "", 0};
    TAG_TASK_PARAM p = param.Param();
    uint64_t id = 0;
    EXPECT_EQ(QJCreateP2spTask(&p, &id), 9000);
    ids_.push_back(id);
    On(id, [&](P2spTask& t) {
      t.SetNoTick(true);
      EXPECT_EQ(t.StartTask(), 9000);
      t.SetIndexDirect(kCid, kGcid, kBcid, true, kSize, 0);
      return 9000;
    });
    return id;
  }
  int32_t On(uint64_t id, const std::function<int32_t(P2spTask&)>& fn) {
    return DownloadLib::Instance().RunOnTaskManager([&](TaskManager& m) {
      Task* task = m.GetTaskById(id);
      return task != nullptr ? fn(*static_cast<P2spTask*>(task)) : 9104;
    });
  }
  // The peer ids of the task's peer resources of one source, once `want`
  // of them are there (or after many seconds).
  std::set<std::string> Peers(uint64_t id, uint32_t from, size_t want) {
    std::set<std::string> held;
    for (int i = 0; i < 600 && held.size() < want; ++i) {
      On(id, [&](P2spTask& t) {
        std::vector<IResource*> found;
        if (t.GetDispatcher() != nullptr) t.GetDispatcher()->GetResource(from, found, RRF_ALL);
        held.clear();
        for (IResource* r : found) {
          if (r->GetResourceType() == 4) held.insert(static_cast<P2pResource*>(r)->m_peerId);
        }
        return 9000;
      });
      if (held.size() < want) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return held;
  }
  static uint64_t Now() { return static_cast<uint64_t>(pal_current_tick_ms()); }

  std::string dir_, closed_;
  std::unique_ptr<FakeHub> hub_;
  std::unique_ptr<p2sptest::SuiteEngine> engine_;
  std::vector<uint64_t> ids_;
};

TEST_F(P2spPeerDiscoveryTest, IPv6PeersOfTheGatewayBecomeResources) {
  Json::Value script;
  script["phub_answers"]["/query"] = JsonOf(R"({"QueryInterval": 300, "Peers": [
      {"PeerID": "PEERV6000000000A", "PeerIP": {"hex": "20010db8000000000000000000000001"}, "TCPPort": 4001},
      {"PeerID": "PEERV6000000000B", "PeerIP": {"hex": "20010db8000000000000000000000002"}, "TCPPort": 4002}]})");
  hub_->Script(script);
  const uint64_t id = Started("v6.mp4");
  On(id, [&](P2spTask& t) {
    t.TryQueryP2pRes(Now());
    return 9000;
  });
  EXPECT_EQ(Peers(id, P2spTask::kFromPhub, 2),
            (std::set<std::string>{"PEERV6000000000A", "PEERV6000000000B"}));
}

TEST_F(P2spPeerDiscoveryTest, AllPeerPeersStrategiesAndRelayPeersReachTheTask) {
  SetQueryAll(true);
  Json::Value script;
  script["phub_answers"]["/querypeer"] = JsonOf(R"({"QueryInterval": 600, "LevelStrategies": [
        {"StrategyFlag": 7, "GlobalThreshold": 1000, "TaskThreshold": 500, "PeerPriority": 100}],
      "Peers": [
        {"PeerID": "PHUBPEER0000000A", "InternalIP": "7f000002", "TCPPort": 4001, "HubType": 1, "StrategyFlag": 7},
        {"PeerID": "PHUBPEER0000000B", "InternalIP": "20010db8000000000000000000000003", "TCPPort": 4002,
         "HubType": 2},
        {"PeerID": "PCDNPEER0000000C", "InternalIP": "7f000004", "TCPPort": 4003, "HubType": 3, "PeerType": 2}],
      "SuperNodes": [{"PeerID": "RELAY00000000001", "IP": "0a000001", "TCPPort": 3000, "UDPPort": 3001}]})");
  hub_->Script(script);
  const uint64_t id = Started("all.mp4");
  On(id, [&](P2spTask& t) {
    t.TryStartVipAccelerate();
    return 9000;
  });
  EXPECT_EQ(Peers(id, P2spTask::kFromPhub, 2),
            (std::set<std::string>{"PHUBPEER0000000A", "PHUBPEER0000000B"}));
  EXPECT_EQ(Peers(id, P2spTask::kFromDcdn, 1), (std::set<std::string>{"PCDNPEER0000000C"}));
  On(id, [&](P2spTask& t) {
    // The peer of strategy 7 carries that strategy's priority.
    std::vector<IResource*> found;
    t.GetDispatcher()->GetResource(P2spTask::kFromPhub, found, RRF_ALL);
    for (IResource* r : found) {
      auto* peer = static_cast<P2pResource*>(r);
      if (peer->m_peerId == "PHUBPEER0000000A") {
        EXPECT_EQ(peer->m_peer.resPriority, 173);
      }
      if (peer->m_peerId == "PHUBPEER0000000B") {
        EXPECT_EQ(peer->m_peer.resPriority, 0);
      }
    }
    RelayPeerManager* relays = t.GetRelayPeerManager();
    EXPECT_NE(relays, nullptr);
    if (relays != nullptr) {
      RelayPeer* relay = relays->GetRelayPeer("RELAY00000000001");
      EXPECT_NE(relay, nullptr) << "the super node is the task's relay peer";
      if (relay != nullptr) {
        EXPECT_EQ(relay->TcpAddress().port, 3000);
      }
    }
    return 9000;
  });
  bool asked = false;
  for (const Json::Value& r : hub_->Requests()) {
    if (r["request"].asString() == "POST /querypeer HTTP/1.1") asked = true;
  }
  EXPECT_TRUE(asked);
}

TEST_F(P2spPeerDiscoveryTest, DcdnPeersOfTheDcdnHubBecomeResources) {
  Json::Value script;
  Json::Value& f = script["answers"]["91"];
  f["report_time"] = 60;
  for (int i = 1; i <= 2; ++i) {
    Json::Value peer;
    peer["peer_id"] = "DCDNEDGE0000000" + std::to_string(i);
    peer["ip"] = "127.0.0." + std::to_string(10 + i);
    peer["tcp_port"] = 5000 + i;
    peer["peer_type"] = 1;
    f["peers"].append(peer);
  }
  hub_->Script(script);
  const uint64_t id = Started("dcdn.mp4");
  On(id, [&](P2spTask& t) {
    t.TryStartVipAccelerate();
    return 9000;
  });
  EXPECT_EQ(Peers(id, P2spTask::kFromDcdn, 2),
            (std::set<std::string>{"DCDNEDGE00000001", "DCDNEDGE00000002"}));
  bool asked = false;
  for (const Json::Value& r : hub_->Requests()) {
    const std::string plain = BytesOfHex(r["plain"].asString());
    if (plain.size() > 12 && static_cast<uint8_t>(plain[12]) == 91) asked = true;
  }
  EXPECT_TRUE(asked) << "the DCDN query went to the DCDN hub";
}

}  // namespace
