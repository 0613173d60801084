// The IPv6 peer resource query against the python3 fake hub's IPv6
// gateway, through the PHUB IPv6 client: the QueryReq as the gateway
// decodes it, and the peers of its QueryResp.
#include <gtest/gtest.h>
#include <json/value.h>

#include <mutex>
#include <string>
#include <vector>

#include "hub_client/fake_hub_test_util.h"
#include "hub_client/hub_client_test_util.h"
#include "hub_client/hub_engine_test_util.h"
#include "query/hub_codec_test_util.h"
#include "query/p2sp_hub_commands.h"
#include "utility/setting.h"
#include "utility/global_info.h"
#include "utility/singleton_ex.h"
#include "utility/slog_capture.h"

namespace ipv6_peer_query_test {

const std::string kGcid(
    "\x22\x00\x33\x44\x55\x66\x77\x88\x99\xaa\xbb\xcc\xdd\xee\xff\x01\x02\x03\x04\x05", 20);
constexpr uint64_t kSize = 123456789;
const char kJwt[] = "jwt-secret-token-0123456789";

class Ipv6PeerQueryTest : public FakeHubTest {
 protected:
  void SetUp() override {
    FakeHubTest::SetUp();
    // The query takes only IPv6 answers of a name (preference 1); an
    // address literal is used as it stands, so the fake on 127.0.0.1 is
    // named by its literal.
    ASSERT_NO_FATAL_FAILURE(StartHub({"phub_ipv6"}, "127.0.0.1"));
    On([&] { command_ = std::make_unique<ProtocolQueryP2pIPv6Res>(&receiver_); });
  }
  void BeforeTearDown() override {
    On([&] { command_.reset(); });
    FakeHubTest::BeforeTearDown();
  }
  void Answer(const std::string& json) { AnswerPhub("/query", ParseJsonText(json)); }
  // Queries and waits for the result.
  void Query() {
    const size_t before = receiver_.Results();
    On([&] { ASSERT_EQ(command_->QueryP2pRes(kGcid, kSize, kJwt), 0); });
    ASSERT_TRUE(WaitUntil([&] { return receiver_.Results() == before + 1; }));
  }

  QueryRecorder<QueryP2pIPv6ResResponse> receiver_;
  std::unique_ptr<ProtocolQueryP2pIPv6Res> command_;
};

TEST_F(Ipv6PeerQueryTest, QueryTimesIsTheHeaderSequenceAndTheJwtStaysOutOfTheLog) {
  Answer(R"({"Code": 2})");
  SLogCapture log;
  Query();
  Query();
  const std::vector<Json::Value> requests = hub_->Requests();
  ASSERT_EQ(requests.size(), 2u);
  for (uint32_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    const Json::Value& r = requests[k];
    EXPECT_EQ(r["request"].asString(), "POST /query HTTP/1.1");
    EXPECT_EQ(r["phub"]["header"]["version"].asUInt(), 1u);
    EXPECT_EQ(r["phub"]["header"]["command"].asUInt(), 17u);
    EXPECT_EQ(r["phub"]["header"]["seq"].asUInt(), k + 1);
    const Json::Value& m = r["phub"]["message"];
    EXPECT_EQ(m["QueryTimes"].asUInt(), k + 1);
    EXPECT_EQ(m["GCID"].asString(), HexOf(kGcid));
    EXPECT_EQ(m["FileSize"].asUInt64(), kSize);
    EXPECT_EQ(m["JWT"].asString(), kJwt);
    EXPECT_EQ(m["SDKVersion"].asString(), "5.1020.7310.4");
  }
  EXPECT_GT(log.Count("PeerQuery"), 0);
  EXPECT_EQ(log.Count(kJwt), 0);
  // Code 2 (no peer found) with no peers is a success with an empty list.
  ASSERT_EQ(receiver_.failures.size(), 0u);
  EXPECT_TRUE(receiver_.answers.back()->peers.empty());
}

TEST_F(Ipv6PeerQueryTest, PeersOfTheReplyWithPortsCutAndShortAddressesSkipped) {
  Answer(R"({"QueryInterval": 300, "TotalPeers": 3, "Peers": [
      {"PeerID": "PEERV6A", "PeerIP": {"hex": "20010db8000000000000000000000001"},
       "TCPPort": 70000, "UDPPort": 4002, "PeerCapability": 5},
      {"PeerID": "SHORT", "PeerIP": {"hex": "7f000001"}, "TCPPort": 1},
      {"PeerID": "PEERV6B", "PeerIP": {"hex": "fe800000000000000000000000000002"}, "TCPPort": 65535}]})");
  Query();
  ASSERT_EQ(receiver_.failures.size(), 0u);
  ASSERT_EQ(receiver_.answers.size(), 1u);
  const std::vector<P2PResourceInfo>& peers = receiver_.answers[0]->peers;
  EXPECT_EQ(receiver_.answers[0]->queryInterval, 300u);
  ASSERT_EQ(peers.size(), 2u) << "the peer with a 4-byte address is left out";
  EXPECT_EQ(peers[0].peerId, "PEERV6A");
  EXPECT_EQ(peers[0].ipv6.toString(), "2001:db8::1");
  EXPECT_EQ(peers[0].tcpPortV6, 70000 & 0xFFFF);
  EXPECT_EQ(peers[0].udpPortV6, 4002);
  EXPECT_EQ(peers[0].capabilityFlag, 5u);
  EXPECT_EQ(peers[0].resLevel, 90);
  EXPECT_EQ(peers[0].resPriority, 100);
  EXPECT_EQ(peers[1].peerId, "PEERV6B");
  EXPECT_EQ(peers[1].ipv6.toString(), "fe80::2");
  EXPECT_EQ(peers[1].tcpPortV6, 65535);
}

TEST_F(Ipv6PeerQueryTest, AnInternalErrorCodeAndBrokenRepliesFail115010) {
  struct Case {
    const char* name;
    Json::Value action;
  };
  std::vector<Case> cases;
  cases.push_back({"Code 3", Json::Value()});
  Json::Value bad;
  bad["do"] = "reply";
  // The header and a message whose only field says 5 bytes, 1 follows.
  bad["plain"] = "0100000012010000000300000042050a";
  cases.push_back({"a message that does not unpack", bad});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json::Value script;
    script["phub_answers"]["/query"]["Code"] = 3;
    if (!c.action.isNull()) script["default"] = c.action;
    hub_->Script(script);
    Query();
    EXPECT_EQ(receiver_.failures.back(), 115010);
  }
}

TEST(Ipv6PeerReplyTest, FourteenBytesAreParsedAndThirteenAreNot) {
  QueryP2pIPv6ResResponse out;
  const std::string header("\x01\x00\x00\x00\x12\x01\x00\x00\x00\x01\x00\x00\x00", 13);
  EXPECT_EQ(ProtocolQueryP2pIPv6Res::ParsePlainPackage(
                reinterpret_cast<const uint8_t*>(header.data()), 13, out),
            115010);
  // One byte of message: an incomplete tag does not unpack; a whole field
  // in the next case does.
  const std::string fourteen = header + std::string("\x20", 1);
  EXPECT_EQ(ProtocolQueryP2pIPv6Res::ParsePlainPackage(
                reinterpret_cast<const uint8_t*>(fourteen.data()), 14, out),
            115011);
  const std::string interval = header + std::string("\x20\x05", 2);
  EXPECT_EQ(ProtocolQueryP2pIPv6Res::ParsePlainPackage(
                reinterpret_cast<const uint8_t*>(interval.data()), 15, out),
            0);
  EXPECT_EQ(out.queryInterval, 5u);
  // Code is an enum: a value below E_OK or past E_NOT_FOUND_PEER, named by
  // the schema or not, is the gateway's failure.
  struct {
    std::string code;
    int32_t expect;
  } codes[] = {{std::string("\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01", 10), 115015},
               {"\x03", 115015},
               {"\x63", 115015},
               {"\x02", 0}};
  for (const auto& c : codes) {
    const std::string reply = header + "\x38" + c.code + std::string("\x20\x05", 2);
    EXPECT_EQ(
        ProtocolQueryP2pIPv6Res::ParsePlainPackage(reinterpret_cast<const uint8_t*>(reply.data()),
                                                   static_cast<uint32_t>(reply.size()), out),
        c.expect)
        << c.code.size();
  }
}

TEST(Ipv6PeerReplyTest, RepliesBeyondTheBoundsAreRefusedWhole) {
  const std::string header("\x01\x00\x00\x00\x12\x01\x00\x00\x00\x01\x00\x00\x00", 13);
  // Wire-form pieces, written by hand.
  auto BytesField = [](uint32_t field, const std::string& bytes) {
    std::string out;
    auto varint = [&out](uint64_t v) {
      for (; v >= 0x80; v >>= 7) out.push_back(static_cast<char>((v & 0x7F) | 0x80));
      out.push_back(static_cast<char>(v));
    };
    varint(field << 3 | 2);
    varint(bytes.size());
    return out + bytes;
  };
  auto repeated = [&](size_t n, const std::string& entry) {
    const std::string one = BytesField(8, entry);
    std::string out;
    out.reserve(one.size() * n);
    for (size_t i = 0; i < n; ++i) out += one;
    return out;
  };
  const std::string peer = BytesField(1, "p") + BytesField(2, std::string(16, '\x20'));
  struct Case {
    const char* name;
    std::string body;
    int32_t expect;
    size_t peers;
  } cases[] = {
      {"the most peers", repeated(ProtocolQueryP2pIPv6Res::kMaxPeers, peer), 0,
       ProtocolQueryP2pIPv6Res::kMaxPeers},
      {"one peer more", repeated(ProtocolQueryP2pIPv6Res::kMaxPeers + 1, ""), 115011, 0},
      // The reply that once took seconds and most of a gigabyte.
      {"millions of empty peers", repeated(8u << 20, ""), 115011, 0},
      {"more bytes than a reply holds",
       BytesField(99, std::string(ProtocolQueryP2pIPv6Res::kMaxReplyBytes, 'x')), 115011, 0},
      {"as many bytes as a reply holds",
       BytesField(99, std::string(ProtocolQueryP2pIPv6Res::kMaxReplyBytes - 5, 'x')), 0, 0},
  };
  for (const Case& c : cases) {
    QueryP2pIPv6ResResponse out;
    const std::string reply = header + c.body;
    EXPECT_EQ(
        ProtocolQueryP2pIPv6Res::ParsePlainPackage(reinterpret_cast<const uint8_t*>(reply.data()),
                                                   static_cast<uint32_t>(reply.size()), out),
        c.expect)
        << c.name;
    EXPECT_EQ(out.peers.size(), c.peers) << c.name;
  }
}

}  // namespace ipv6_peer_query_test
