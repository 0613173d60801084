// The all-peer query against the python3 fake hub's peer-query service,
// through the PHUB IPv6 client: the QueryPeerReq as the service decodes it,
// and the peers, level strategies and relay peers of its QueryPeerResp.
#include <arpa/inet.h>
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
#include "utility/singleton_ex.h"
#include "utility/slog_capture.h"

namespace all_peer_query_test {

const std::string kCid(20, '\x11');
// The length is given because the second byte is NUL: without it the string would end after one
// byte.
const std::string kGcid(
    "\x22\x00\x33\x44\x55\x66\x77\x88\x99\xaa\xbb\xcc\xdd\xee\xff\x01\x02\x03\x04\x05", 20);
constexpr uint64_t kSize = 123456789;
const char kJwt[] = "jwt-secret-token-0123456789";

// The fixture runs one query command against the fake hub and records its results in receiver_.
// The command is created, used and destroyed inside On, so new tests should touch it there as
// well. The command holds a pointer to receiver_, which is declared first and therefore outlives
// it.
class AllPeerQueryTest : public FakeHubTest {
 protected:
  void SetUp() override {
    FakeHubTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(StartHub({"all_peer", "all_peer_ipv6"}));
    On([&] { command_ = std::make_unique<ProtocolQueryAllPeer>(&receiver_, false); });
  }
  void BeforeTearDown() override {
    // The command goes while the base fixture is still up, before its own teardown runs.
    On([&] { command_.reset(); });
    FakeHubTest::BeforeTearDown();
  }
  // Sets what the hub replies, so it has to come before Query. One call is enough for several
  // queries, as the first test shows.
  void Answer(const std::string& json) { AnswerPhub("/querypeer", ParseJsonText(json)); }
  void Query(bool phub = true, bool dcdn = true) {
    // Counted before sending, so a result that arrives at once is not missed by the wait below.
    const size_t before = receiver_.Results();
    const std::vector<range> ranges = {range(0, 1000), range(5000, 70000)};
    On([&] {
      // A failing assertion in here leaves only the lambda, and the wait after it still runs.
      ASSERT_EQ(command_->QueryAllPeer(kCid, kGcid, kSize, ranges, "http://origin.test/film", 1,
                                       kJwt, 987654321, phub, dcdn, "trace-7"),
                0);
    });
    ASSERT_TRUE(WaitUntil([&] { return receiver_.Results() == before + 1; }));
  }

  QueryRecorder<QueryAllPeerResponse> receiver_;
  std::unique_ptr<ProtocolQueryAllPeer> command_;
};

TEST_F(AllPeerQueryTest, TheRequestAsTheServiceDecodesItWithoutTheTokenInTheLog) {
  Answer(R"({"QueryInterval": 1})");
  On([&] { command_->SetProtocolVersion(3); });
  // The capture must exist before the queries, or their log lines would not be in it.
  SLogCapture log;
  Query();
  // The second query on the same object shows that the sequence number goes up from 1 to 2.
  Query();
  const std::vector<Json::Value> requests = hub_->Requests();
  ASSERT_EQ(requests.size(), 2u);
  for (uint32_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    const Json::Value& r = requests[k];
    EXPECT_EQ(r["request"].asString(), "POST /querypeer HTTP/1.1");
    const Json::Value& h = r["phub"]["header"];
    EXPECT_EQ(h["ProtocolVersion"].asUInt(), 3u);
    EXPECT_EQ(h["ProtocolFlag"].asUInt(), 0u);
    EXPECT_EQ(h["Seq"].asUInt(), k + 1);
    EXPECT_EQ(h["CmdID"].asUInt(), 1u);
    const Json::Value& m = r["phub"]["message"];
    EXPECT_EQ(m["QueryTimes"].asUInt(), k + 1) << "QueryTimes is the header's Seq";
    EXPECT_EQ(m["Client"]["ProductVersion"].asString(), "5.1020.7310.4");
    EXPECT_EQ(m["File"]["GCID"].asString(), HexOf(kGcid));
    EXPECT_EQ(m["File"]["CID"].asString(), HexOf(kCid));
    EXPECT_EQ(m["File"]["Filesize"].asUInt64(), kSize);
    ASSERT_EQ(m["File"]["Ranges"].size(), 2u);
    EXPECT_EQ(m["File"]["Ranges"][1]["FilePos"].asUInt64(), 5000u);
    EXPECT_EQ(m["File"]["Ranges"][1]["Length"].asUInt64(), 70000u);
    EXPECT_EQ(m["File"]["RequestURL"].asString(), "http://origin.test/film");
    EXPECT_EQ(m["File"]["RangeFlag"].asInt(), 1);
    EXPECT_EQ(m["User"]["JWT"].asString(), kJwt);
    // The bytes appear as hex text, two characters each.
    EXPECT_EQ(m["Network"]["InternalIP"].asString().size(), 8u) << "four address bytes";
    EXPECT_EQ(m["Trace"]["TraceID"].asString(), "trace-7");
    EXPECT_EQ(m["DownloadID"].asString(), "987654321");
  }
  // This shows that the capture did see the query's log lines. Without it, finding no token in the
  // next check would prove nothing.
  EXPECT_GT(log.Count("Queryallpeer"), 0);
  EXPECT_EQ(log.Count(kJwt), 0);
  ASSERT_EQ(receiver_.failures.size(), 0u);
  EXPECT_TRUE(receiver_.answers.back()->resp.askedPhub);
  EXPECT_TRUE(receiver_.answers.back()->resp.askedDcdn);
}

TEST_F(AllPeerQueryTest, StrategiesPeersAndRelayPeersOfTheReply) {
  // The values are picked to hit limits: ports above 16 bits, a threshold that overflows 32 bits
  // once scaled, two strategies with the same flag, a strategy without a priority, a two-byte
  // address, and a peer whose flag has no strategy.
  Answer(R"({"QueryInterval": 200, "P2PID": 77, "DeltaPCDNHubPeers": 5, "PHubErrorCode": 9,
      "SuperNodePoolErrorCode": 10001, "LevelStrategies": [
        {"StrategyFlag": 1, "GlobalThreshold": 1, "PeerPriority": 300, "ExtraData": "first"},
        {"StrategyFlag": 2, "GlobalThreshold": 1000, "TaskThreshold": 4194304, "TaskVIPThreshold": 4294967295,
         "PeerPriority": 200, "ExtraData": "two"},
        {"StrategyFlag": 1, "GlobalThreshold": 2, "PeerPriority": 100, "Mode": 1, "ExtraData": "second"},
        {"StrategyFlag": 3, "PeerPriority": 300},
        {"StrategyFlag": 4}],
      "Peers": [
        {"PeerID": "PEERV4", "InternalIP": "7f000002", "TCPPort": 70000, "UDPPort": 4002, "HubType": 1,
         "PeerType": 258, "StrategyFlag": 1, "FilePos": 10, "PosLength": 20, "PeerFlag": 2},
        {"PeerID": "PEERV6", "InternalIP": "20010db8000000000000000000000001", "TCPPort": 4001,
         "HubType": 3, "PeerType": 258, "StrategyFlag": 2},
        {"PeerID": "PEERLOW", "InternalIP": "7f000003", "StrategyFlag": 3},
        {"PeerID": "PEERUNKNOWN", "InternalIP": "7f000004", "StrategyFlag": 4},
        {"PeerID": "NOFLAG", "InternalIP": "0102", "StrategyFlag": 99}],
      "SuperNodes": [
        {"PeerID": "RELAY0000000001A", "IP": "0a000001", "TCPPort": 65539, "UDPPort": 3001, "PeerType": 6,
         "HubType": 5, "StrategyFlag": 1},
        {"PeerID": "RELAY0000000002B", "IP": "20010db8000000000000000000000009", "TCPPort": 3000}]})");
  Query();
  ASSERT_EQ(receiver_.failures.size(), 0u);
  const QueryAllPeerResponse& a = *receiver_.answers.back();
  const QueryAllPeerResp& r = a.resp;
  EXPECT_EQ(r.queryInterval, 200u);
  // The reply's number 77 is kept as text.
  EXPECT_EQ(r.p2pID, "77");
  EXPECT_EQ(r.dcdnDelta, 5);
  EXPECT_EQ(r.phubResult, 9);
  EXPECT_EQ(r.relayResult, 10001);
  // The reply above holds neither the GCID nor the size: they match what Query passed in.
  EXPECT_EQ(r.gcid, kGcid);
  EXPECT_EQ(r.fileSize, kSize);

  // One strategy per flag, the later of two with flag 1.
  ASSERT_EQ(r.levelStrategies.size(), 4u);
  const QueryAllPeerLevelStrategy& one = r.levelStrategies[0];
  EXPECT_EQ(one.strategyFlag, 1u);
  // The later entry's threshold of 2 times 1024. The replaced entry would have given 1024.
  EXPECT_EQ(one.globalThreshold, 2048u);
  EXPECT_EQ(one.peerPriority, 100u);
  EXPECT_EQ(one.strategyMode, 1u);
  EXPECT_STREQ(one.extraData.c_str(), "second");
  const QueryAllPeerLevelStrategy& two = r.levelStrategies[1];
  EXPECT_EQ(two.globalThreshold, 1024000u);
  // 4194304 times 1024 is 2 to the power of 32, which would become 0 in a 32-bit product.
  EXPECT_EQ(two.taskThreshold, 4294967296ull) << "KB/s times 1024 in 64 bits";
  EXPECT_EQ(two.taskVIPThreshold, 4294967295ull * 1024);

  ASSERT_EQ(r.peers.size(), 5u);
  const P2PResourceInfo& v4 = *r.peers[0];
  EXPECT_EQ(v4.peerId, "PEERV4");
  EXPECT_EQ(v4.ipv4.value.v4, inet_addr("127.0.0.2"));
  // 70000 does not fit a 16-bit port, and its low 16 bits are 4464.
  EXPECT_EQ(v4.tcpPortV4, 70000 & 0xFFFF);
  EXPECT_EQ(v4.udpPortV4, 4002);
  // A peer has one address here, so the port is stored for that family and the other family's port
  // stays 0.
  EXPECT_EQ(v4.tcpPortV6, 0);
  EXPECT_EQ(v4.ipv6.addr6(), nullptr);
  EXPECT_EQ(v4.filePos, 10u);
  EXPECT_EQ(v4.filePosLen, 20u);
  EXPECT_EQ(v4.peerFlag, 2u);
  EXPECT_EQ(v4.hubType, 1u);
  // 258 is 0x0102, so the low byte is 2. The peer below with hub type 3 keeps the whole 258, in
  // dcdnPeerType.
  EXPECT_EQ(v4.phubPeerSubType, 2) << "the low byte of PeerType";
  EXPECT_EQ(v4.dcdnPeerType, 0u);
  EXPECT_EQ(v4.resPriority, 173) << "the second strategy of flag 1 (priority 100)";
  EXPECT_STREQ(v4.extraData.c_str(), "second");
  // Beyond equal text, the peer is expected to share the strategy's extra data.
  EXPECT_TRUE(v4.extraData.SharesWith(one.extraData));
  const P2PResourceInfo& v6 = *r.peers[1];
  EXPECT_EQ(v6.ipv6.toString(), "2001:db8::1");
  EXPECT_EQ(v6.tcpPortV6, 4001);
  EXPECT_EQ(v6.tcpPortV4, 0);
  EXPECT_EQ(v6.ipv4.value.v4, 0u);
  EXPECT_EQ(v6.dcdnPeerType, 258u);
  // Flag 2 leads to priority 200, which maps to 90.
  EXPECT_EQ(v6.resPriority, 90);
  EXPECT_EQ(r.peers[2]->resPriority, 6);
  // Strategy 4 exists but gives no priority, so the peer ends with 0, just like one without a
  // strategy.
  EXPECT_EQ(r.peers[3]->resPriority, 0);
  // An address of another length leaves the peer without one; a flag the
  // map does not hold leaves priority and extra data alone.
  EXPECT_EQ(r.peers[4]->ipv4.value.v4, 0u);
  EXPECT_EQ(r.peers[4]->tcpPortV4, 0);
  EXPECT_EQ(r.peers[4]->resPriority, 0);
  EXPECT_TRUE(r.peers[4]->extraData.empty());

  ASSERT_EQ(r.relayPeers.size(), 2u);
  EXPECT_EQ(r.relayPeers[0].ipv4.value.v4, inet_addr("10.0.0.1"));
  // 65539 is 65536 + 3, so the low 16 bits leave 3.
  EXPECT_EQ(r.relayPeers[0].tcpPort, 3);
  EXPECT_EQ(r.relayPeers[0].udpPort, 3001);
  EXPECT_EQ(r.relayPeers[0].peerType, 6u);
  EXPECT_EQ(r.relayPeers[0].hubType, 5u);
  EXPECT_EQ(r.relayPeers[1].ipv4.value.v4, 0u) << "only 4-byte addresses";
  // The reply gives port 3000, but it is dropped along with the address that could not be used.
  EXPECT_EQ(r.relayPeers[1].tcpPort, 0);
}

TEST_F(AllPeerQueryTest, AHubResultIsTheFailureAndTheFlagsStayReadable) {
  On([&] {
    // Before the first query neither flag is set. They take the values passed to Query, and the
    // checks at the end show that a failed query does not reset them.
    EXPECT_FALSE(command_->canUsePhub());
    EXPECT_FALSE(command_->canUseDcdn());
  });
  Answer(R"({"Result": 3})");
  Query(true, false);
  ASSERT_EQ(receiver_.failures.size(), 1u);
  EXPECT_EQ(receiver_.failures[0], 3);
  On([&] {
    EXPECT_TRUE(command_->canUsePhub());
    EXPECT_FALSE(command_->canUseDcdn());
  });
}

TEST_F(AllPeerQueryTest, TheIPv6ObjectAsksItsOwnHostAndTakesTheIPv4AnswerUnderPreference2) {
  // The new command is built before the old one is destroyed, and both happen inside On.
  On([&] { command_ = std::make_unique<ProtocolQueryAllPeer>(&receiver_, true); });
  Answer(R"({"QueryInterval": 5})");
  Query();
  ASSERT_EQ(receiver_.failures.size(), 0u);
  // The answer is marked as the IPv6 object's own, and the single request shows that no second
  // query went out beside it.
  EXPECT_FALSE(receiver_.answers.back()->ipv4Query);
  EXPECT_EQ(hub_->Requests().size(), 1u);
}

TEST(AllPeerReplyTest, ShortAndBrokenReplies) {
  // The explicit length keeps the NUL bytes inside and leaves out the literal's closing one.
  const std::string header(
      "\x02\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x02\x00\x00\x00\x01\x00\x00\x00", 20);
  struct Case {
    const char* name;
    std::string bytes;
    int32_t expect;
  };
  // The two error codes tell a reply without a body from one whose body cannot be decoded. In the
  // second row the tag promises a value that never comes. The last row decodes well and returns
  // the hub's own result instead of an error.
  const Case cases[] = {
      {"the header alone", header, 115010},
      {"an incomplete tag", header + std::string("\x10", 1), 115011},
      {"QueryInterval 5", header + std::string("\x10\x05", 2), 0},
      {"Result 2", header + std::string("\x08\x02", 2), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QueryAllPeerResponse out;
    EXPECT_EQ(
        ProtocolQueryAllPeer::ParsePlainPackage(reinterpret_cast<const uint8_t*>(c.bytes.data()),
                                                static_cast<uint32_t>(c.bytes.size()), out),
        c.expect);
  }
}

// Wire-form pieces, written by hand: a generated struct cannot hold an
// enum value its schema does not name.
std::string Varint(uint64_t v) {
  std::string out;
  // Seven bits go into each byte, lowest first, and the top bit says that more follow: 300 becomes
  // 0xAC 0x02.
  for (; v >= 0x80; v >>= 7) out.push_back(static_cast<char>((v & 0x7F) | 0x80));
  // The last group has its top bit clear. A value of 0 skips the loop and still gives one byte.
  out.push_back(static_cast<char>(v));
  return out;
}
std::string VarintField(uint32_t field, uint64_t v) { return Varint(field << 3) + Varint(v); }
std::string BytesField(uint32_t field, const std::string& bytes) {
  // The 2 is protobuf's wire type for length-prefixed data, which strings and nested messages
  // share, so messages can be nested by passing one result as the bytes of another. Field 11 gets
  // the tag 11 * 8 + 2 = 90.
  return Varint(field << 3 | 2) + Varint(bytes.size()) + bytes;
}
// An int32 of -1 as protobuf writes it: sign-extended to ten bytes.
constexpr uint64_t kMinusOne = ~0ull;
const std::string kReplyHeader(
    "\x02\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x02\x00\x00\x00\x01\x00\x00\x00", 20);

int32_t Parse(const std::string& body, QueryAllPeerResponse& out) {
  // Callers give only the message body, and the fixed header goes in front of it here.
  const std::string bytes = kReplyHeader + body;
  return ProtocolQueryAllPeer::ParsePlainPackage(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                 static_cast<uint32_t>(bytes.size()), out);
}

TEST(AllPeerReplyTest, EnumValuesTheSchemaDoesNotNameAreRangeChecked) {
  // A result the schema does not name makes the reply undecodable, while the named 1 and 3 come
  // back as they are. The interval added to each body keeps the result from being its only field.
  struct ResultCase {
    uint64_t result;
    int32_t expect;
  } results[] = {{kMinusOne, 115011}, {7, 115011}, {0x7FFFFFFF, 115011}, {3, 3}, {1, 1}};
  for (const ResultCase& c : results) {
    QueryAllPeerResponse out;
    EXPECT_EQ(Parse(VarintField(1, c.result) + VarintField(2, 5), out), c.expect) << c.result;
  }

  // This peer has -1 as hub type and as peer flag, and it points to strategy 4, whose priority and
  // mode are -1 as well.
  const std::string odd = BytesField(1, "odd") + BytesField(2, std::string("\x0a\x00\x00\x01", 4)) +
                          VarintField(8, kMinusOne) + VarintField(10, kMinusOne) +
                          VarintField(11, 4);
  // The control peer holds values the schema names and points to strategy 9, whose priority is
  // 300.
  const std::string named =
      BytesField(1, "named") + VarintField(8, 3) + VarintField(10, 1) + VarintField(11, 9);
  const std::string oddStrategy =
      VarintField(1, 4) + VarintField(6, kMinusOne) + VarintField(7, kMinusOne);
  const std::string namedStrategy = VarintField(1, 9) + VarintField(6, 300) + VarintField(7, 1);
  const std::string node = BytesField(1, "relay") + VarintField(7, kMinusOne);
  QueryAllPeerResponse out;
  // The peers stand before the strategies in these bytes, yet the named peer must still find
  // strategy 9, so the match cannot depend on strategies coming first. The reply as a whole is
  // accepted: unlike a bad result, a bad value in an entry only resets that field to 0.
  ASSERT_EQ(Parse(BytesField(11, odd) + BytesField(11, named) + BytesField(12, oddStrategy) +
                      BytesField(12, namedStrategy) + BytesField(13, node),
                  out),
            0);
  ASSERT_EQ(out.peerStore.size(), 2u);
  EXPECT_EQ(out.peerStore[0].hubType, 0u) << "an unnamed hub type names no family";
  EXPECT_EQ(out.peerStore[0].peerFlag, 0u);
  EXPECT_EQ(out.peerStore[0].resPriority, 0) << "a priority below 0 is unknown";
  EXPECT_EQ(out.peerStore[1].hubType, 3u);
  EXPECT_EQ(out.peerStore[1].peerFlag, 1u);
  // 300 from strategy 9 maps to 6.
  EXPECT_EQ(out.peerStore[1].resPriority, 6);
  ASSERT_EQ(out.resp.levelStrategies.size(), 2u);
  EXPECT_EQ(out.resp.levelStrategies[0].peerPriority, 0u);
  EXPECT_EQ(out.resp.levelStrategies[0].strategyMode, 0u);
  EXPECT_EQ(out.resp.levelStrategies[1].peerPriority, 300u);
  EXPECT_EQ(out.resp.levelStrategies[1].strategyMode, 1u);
  ASSERT_EQ(out.resp.relayPeers.size(), 1u);
  EXPECT_EQ(out.resp.relayPeers[0].hubType, 0u);
}

TEST(AllPeerReplyTest, RepliesBeyondTheBoundsAreRefusedWhole) {
  // Builds a list of n equal entries. An empty entry costs only two bytes on the wire, so a short
  // reply can still ask for a very large number of peers, and the limit has to be on the count as
  // well as on the bytes.
  auto repeated = [](uint32_t field, size_t n, const std::string& entry) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += BytesField(field, entry);
    return out;
  };
  const std::string peer = BytesField(1, "p") + VarintField(8, 1);
  // The last row takes off 5 bytes for the field's own framing: two for the tag of field 99 and
  // three for the length. That holds while the length lies between 16384 and 2097151, so a limit
  // outside this span needs another number here.
  struct Case {
    const char* name;
    std::string body;
    int32_t expect;
    size_t peers;
  } cases[] = {
      {"the most peers", repeated(11, ProtocolQueryAllPeer::kMaxPeers, peer), 0,
       ProtocolQueryAllPeer::kMaxPeers},
      {"one peer more", repeated(11, ProtocolQueryAllPeer::kMaxPeers + 1, ""), 115011, 0},
      {"millions of empty peers", repeated(11, 1000000, ""), 115011, 0},
      {"one strategy more", repeated(12, ProtocolQueryAllPeer::kMaxLevelStrategies + 1, ""), 115011,
       0},
      {"one super node more", repeated(13, ProtocolQueryAllPeer::kMaxSuperNodes + 1, ""), 115011,
       0},
      {"more bytes than a reply holds",
       BytesField(99, std::string(ProtocolQueryAllPeer::kMaxReplyBytes, 'x')), 115011, 0},
      {"as many bytes as a reply holds",
       BytesField(99, std::string(ProtocolQueryAllPeer::kMaxReplyBytes - 5, 'x')), 0, 0},
  };
  for (const Case& c : cases) {
    QueryAllPeerResponse out;
    EXPECT_EQ(Parse(c.body, out), c.expect) << c.name;
    // A refused reply must leave no peers behind, not even those that came before the limit was
    // passed.
    EXPECT_EQ(out.peerStore.size(), c.peers) << c.name;
  }
}

TEST(AllPeerReplyTest, PeerPriorityAsResourcePriority) {
  // The scale is reversed: a smaller hub number gives a larger resource priority, as 100 gives 173
  // and 300 gives 6. 0 stays 0 for unknown, and 307 and 1000 both stop at 1, so a known but poor
  // priority does not turn into an unknown one.
  const struct {
    uint32_t in;
    uint8_t out;
  } cases[] = {{0, 0}, {100, 173}, {200, 90}, {300, 6}, {307, 1}, {1000, 1}};
  for (const auto& c : cases)
    EXPECT_EQ(ProtocolQueryAllPeer::ResourcePriority(c.in), c.out) << c.in;
}

}  // namespace all_peer_query_test
