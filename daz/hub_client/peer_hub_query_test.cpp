// The peer hub's peer query (command 59/60) against the python3 fake hub:
// the request the hub receives equals the fake's own encoder's, the reply's
// peers arrive as records, and the plausibility checks of the reply.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <mutex>
#include <string>
#include <vector>

#include "data_pipe/p2p_ptl_module.h"
#include "hub_client/fake_hub_test_util.h"
#include "hub_client/hub_engine_test_util.h"
#include "query/hub_codec_test_util.h"
#include "query/p2sp_hub_commands.h"
#include "utility/setting.h"
#include "utility/permission_control.h"
#include "utility/python_oracle_test_util.h"
#include "utility/singleton_ex.h"
#include "utility/slog_capture.h"

namespace {

class PeerReceiver : public IQueryHubEvent {
 public:
  void OnQuerySuccess(IHubProtocol*, ProtocolResponse* r) override {
    std::lock_guard<std::mutex> lock(m);
    answer = RCPtr<QueryP2pResResponse>(static_cast<QueryP2pResResponse*>(r));
    results++;
  }
  void OnQueryFailed(IHubProtocol*, int code) override {
    std::lock_guard<std::mutex> lock(m);
    failure = code;
    results++;
  }
  std::mutex m;
  RCPtr<QueryP2pResResponse> answer;
  int failure = 0;
  int results = 0;
};

const std::string kCid(20, '\x11');
const std::string kGcid(20, '\x22');
constexpr uint64_t kSize = 123456789;
const char kJwt[] = "jwt-secret-token-0123456789";

class PeerHubQueryTest : public FakeHubTest {
 protected:
  void SetUp() override {
    FakeHubTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(StartHub({"phub"}));
  }
  void BeforeTearDown() override {
    On([&] { command_.reset(); });
    FakeHubTest::BeforeTearDown();
  }
  int32_t Query() {
    int32_t ret = -99;
    On([&] {
      command_ = std::make_unique<ProtocolQueryP2pRes>(&receiver_);
      ret = command_->QueryP2pRes(kCid, kGcid, kSize, kJwt, "http://origin.test/film", "", "");
    });
    return ret;
  }
  bool WaitResult() {
    return WaitUntil([&] {
      std::lock_guard<std::mutex> lock(receiver_.m);
      return receiver_.results > 0;
    });
  }

  PeerReceiver receiver_;
  std::unique_ptr<ProtocolQueryP2pRes> command_;
};

TEST_F(PeerHubQueryTest, RequestEqualsTheEncoderAndPeersArrive) {
  Json::Value script;
  Json::Value& f = script["answers"]["59"];
  f["cid"] = HexOf(kCid);
  f["gcid"] = HexOf(kGcid);
  f["file_size"] = static_cast<Json::UInt64>(kSize);
  f["report_time"] = 90;
  f["delta_peers"] = -2;
  f["total_peers"] = 7;
  Json::Value peer;
  peer["peer_id"] = "PEER000000000001";
  peer["ip"] = "127.0.0.1";
  peer["tcp_port"] = 4001;
  peer["udp_port"] = 4002;
  peer["capability"] = 1;
  peer["hub"] = 1;
  peer["super_nodes"][0]["ip"] = "10.1.1.1";
  peer["super_nodes"][0]["port"] = 3000;
  peer["super_nodes"][0]["name"] = "";
  f["peers"].append(peer);
  peer["peer_id"] = "PEER000000000002";
  peer["ip"] = "127.0.0.2";
  peer["hub"] = 2;
  peer["super_nodes"] = Json::Value(Json::arrayValue);
  f["peers"].append(peer);
  hub_->Script(script);

  SLogCapture logs;
  ASSERT_EQ(Query(), 0);
  ASSERT_TRUE(WaitResult());
  RCPtr<QueryP2pResResponse> answer;
  {
    std::lock_guard<std::mutex> lock(receiver_.m);
    ASSERT_EQ(receiver_.failure, 0);
    answer = receiver_.answer;
  }
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->peers.size(), 2u);
  EXPECT_EQ(answer->peers[0].peerId, "PEER000000000001");
  EXPECT_EQ(answer->peers[0].ipv4.value.v4, inet_addr("127.0.0.1"));
  EXPECT_EQ(answer->peers[0].tcpPortV4, 4001);
  EXPECT_EQ(answer->peers[0].udpPortV4, 4002);
  EXPECT_EQ(answer->peers[0].capabilityFlag, 1u);
  EXPECT_EQ(answer->peers[0].hubType, 2u);  // hub byte 1
  EXPECT_EQ(answer->peers[1].hubType, 1u);  // hub byte 2
  EXPECT_EQ(answer->peers[1].ipv4.value.v4, inet_addr("127.0.0.2"));
  EXPECT_EQ(answer->peers[1].ipv6.family, PAL_AF_INET6);
  EXPECT_EQ(answer->interval, 90);
  EXPECT_EQ(static_cast<int32_t>(answer->deltaCount), -2);
  EXPECT_EQ(answer->totalPeers, 7u);

  // What the hub received equals the fake's encoder's request for the same
  // values; with QueryTimes 1 the header carries 0x01000000.
  std::vector<Json::Value> requests = hub_->Requests();
  ASSERT_EQ(requests.size(), 1u);
  const std::string plain = BytesOfHex(requests[0]["plain"].asString());
  const uint32_t seq = answer->sequence;
  const uint32_t capability = PeerCapability::GetLocalDefaultCapability(true, false);
  auto expect = RunPythonOracle(
      "import sys\nsys.path.insert(0, '" + std::string(FAKE_HUB_DIR) +
      "')\nimport hub_answers as ha\n" + "print(ha.query_p2p_res_request(" + std::to_string(seq) +
      ", b'', bytes.fromhex('" + HexOf(kCid) + "'), " + std::to_string(kSize) +
      ", bytes.fromhex('" + HexOf(kGcid) + "'), " + std::to_string(capability) + ", " +
      std::to_string(pal_get_local_ip()) + ", 0, " + std::to_string(seq) + ", " +
      std::to_string(P2pCapability_get_p2p_capability()) + ", 0, 0, b'0', " +
      std::to_string(0x80000001u) + ", b'', b'5.1020.7310.4', b'" + kJwt + "').hex())\n");
  ASSERT_TRUE(expect.has_value());
  // Under the package key the length word carries the ciphertext's length;
  // the rest is compared byte for byte, the length by the body it counts.
  const std::string oracle = BytesOfHex(SplitOracleLines(*expect)[0]);
  ASSERT_EQ(plain.size(), oracle.size());
  EXPECT_EQ(HexOf(plain.substr(0, 8) + plain.substr(12)),
            HexOf(oracle.substr(0, 8) + oracle.substr(12)));
  EXPECT_EQ(static_cast<uint8_t>(oracle[8]) | static_cast<uint8_t>(oracle[9]) << 8,
            plain.size() - 12);
  ASSERT_GE(plain.size(), 13u);
  uint32_t header = 0;
  for (int k = 0; k < 4; ++k)
    header |= static_cast<uint32_t>(static_cast<uint8_t>(plain[4 + k])) << (8 * k);
  EXPECT_EQ(header, seq + 0x00FFFFFFu);  // QueryTimes 1 gives 0x01000000
  EXPECT_EQ(static_cast<uint8_t>(plain[12]), 59);

  // The access token is in the package, never in a log line.
  EXPECT_NE(plain.find(kJwt), std::string::npos);
  EXPECT_EQ(logs.Count(kJwt), 0);
  EXPECT_GT(logs.Count("peerquery"), 0);
}

TEST_F(PeerHubQueryTest, HubResultByteIsTheFailure) {
  Json::Value script;
  script["answers"]["59"]["result"] = 3;
  hub_->Script(script);
  ASSERT_EQ(Query(), 0);
  ASSERT_TRUE(WaitResult());
  std::lock_guard<std::mutex> lock(receiver_.m);
  EXPECT_EQ(receiver_.failure, 3);
}

TEST_F(PeerHubQueryTest, MissingTrailerIs115016) {
  Json::Value script;
  script["answers"]["59"]["trailer"] = false;
  hub_->Script(script);
  ASSERT_EQ(Query(), 0);
  ASSERT_TRUE(WaitResult());
  std::lock_guard<std::mutex> lock(receiver_.m);
  EXPECT_EQ(receiver_.failure, 115016);
}

TEST_F(PeerHubQueryTest, WithoutAHostTheQueryStaysOff) {
  On([] {
    SingletonEx<Setting>::GetInstance()->ChangeDocument([](Json::Value& doc) {
      doc["content"]["server"]["phub_host"] = "";
      return 0;
    });
  });
  EXPECT_EQ(Query(), 115002);
  EXPECT_TRUE(hub_->Requests().empty());
}

// A reply body of `count` announced records of `recordLength` bytes each.
std::string ReplyBody(uint32_t announced, uint32_t present, bool trailer) {
  std::string out;
  auto u32 = [&out](uint32_t v) {
    for (int k = 0; k < 4; ++k) out += static_cast<char>(v >> (8 * k));
  };
  u32(0);  // cid
  out.append(8, '\0');
  u32(0);  // gcid
  out += '\0';
  u32(announced);
  for (uint32_t i = 0; i < present; ++i) u32(0);
  if (trailer) {
    u32(present);
    out.append(2, '\0');
    u32(0);
  }
  return out;
}

TEST(PeerHubReplyTest, PlausibilityOfThePeerCount) {
  struct Case {
    const char* name;
    uint32_t announced, present;
    bool trailer;
    int32_t expect;
  };
  const Case cases[] = {
      {"a million peers", 1000000, 1000000, true, 0},
      {"one more", 1000001, 1000001, true, 115004},
      {"a record past the end", 3, 2, false, 115004},
      {"no trailer", 2, 2, false, 115016},
      {"empty list", 0, 0, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string body = ReplyBody(c.announced, c.present, c.trailer);
    QueryP2pResResponse out;
    EXPECT_EQ(ProtocolQueryP2pRes::ParseReply(reinterpret_cast<const uint8_t*>(body.data()),
                                              static_cast<int32_t>(body.size()), out),
              c.expect);
    if (c.expect == 0) {
      EXPECT_EQ(out.peers.size(), c.present);
    }
  }
}

}  // namespace
