// The DCDN peer query (command 91/92) against the python3 fake hub, driven
// by the task's DcdnManger: the request as the hub decodes it, the query
// counter, and the records of the reply.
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
#include "utility/global_info.h"
#include "utility/python_oracle_test_util.h"
#include "utility/singleton_ex.h"
#include "utility/slog_capture.h"

namespace dcdn_peer_query_test {

// Checks both directions of the exchange, from the start of a query to its callback. The fixture
// starts the fake hub first, then builds the manager on the engine thread with the recorder as its
// event sink. A test scripts an answer, sends through Start, which returns once one more outcome
// is recorded, and then compares the logged request and the outcome with what it put in. The last
// test needs no hub: it hands encoded reply bodies straight to the parser.
struct Outcome {
  int32_t error = 0;
  std::vector<P2PResourceInfo> peers;
  std::string gcid;
  uint64_t fileSize = 0;
  uint64_t p2pId = 0;
  uint32_t reportTime = 0, delta = 0, zoneSpeed = 0, globalSpeed = 0;
};

// Turns a callback into an Outcome held by value. The lock is there because the callback and the
// test's polling of Count can run on different threads.
struct Recorder : DcdnEvent {
  void OnQueryDcdnCallBack(int32_t errorCode, std::vector<P2PResourceInfo*>& peers,
                           const std::string& gcid, uint64_t fileSize, uint64_t value,
                           uint32_t reportTime, uint32_t delta, uint32_t zone,
                           uint32_t global) override {
    std::lock_guard<std::mutex> lock(m);
    Outcome o;
    o.error = errorCode;
    // The records are copied, not the pointers, so a test can read them after the callback has
    // returned.
    for (P2PResourceInfo* p : peers) o.peers.push_back(*p);
    o.gcid = gcid;
    o.fileSize = fileSize;
    o.p2pId = value;
    o.reportTime = reportTime;
    o.delta = delta;
    o.zoneSpeed = zone;
    o.globalSpeed = global;
    outcomes.push_back(std::move(o));
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(m);
    return outcomes.size();
  }
  std::mutex m;
  std::vector<Outcome> outcomes;
};

// The two ids have different bytes, so a request that swapped them would fail the comparison.
const std::string kCid(20, '\x11');
const std::string kGcid(20, '\x22');
constexpr uint64_t kSize = 123456789;
const char kJwt[] = "jwt-secret-token-0123456789";

class DcdnPeerQueryTest : public FakeHubTest {
 protected:
  void SetUp() override {
    FakeHubTest::SetUp();
    // An ASSERT inside StartHub leaves just that function, so the wrapper is needed to stop SetUp
    // as well. StartHub also creates the Setting instance, which is why the manager is made after
    // it.
    ASSERT_NO_FATAL_FAILURE(StartHub({"dcdn_peer_query"}));
    On([&] { manager_ = std::make_unique<DcdnManger>(&recorder_, 5); });
  }
  void BeforeTearDown() override {
    // The manager goes first, on the engine thread, because the base class then destroys the
    // Setting instance.
    On([&] { manager_.reset(); });
    FakeHubTest::BeforeTearDown();
  }
  void Start(const DcdnPeerQueryParam& param) {
    // The count is taken before the query starts, since the answer may arrive before the wait
    // begins. On the third start it is 2 and the wait ends at 3.
    const size_t before = recorder_.Count();
    On([&] { ASSERT_EQ(manager_->StartQueryDcdn(param), 0); });
    ASSERT_TRUE(WaitUntil([&] { return recorder_.Count() == before + 1; }));
  }
  // The fields of a logged request as the fake's decoder reads them.
  Json::Value Decoded(const Json::Value& request) {
    auto out =
        RunPythonOracle("import sys, json\nsys.path.insert(0, '" + std::string(FAKE_HUB_DIR) +
                        "')\nimport hub_answers as ha\nprint(json.dumps(ha.dcdn_peer_query_request("
                        "bytes.fromhex('" +
                        request["plain"].asString() + "'))))\n");
    // A failed Python run gives a null value, which is not an object.
    if (!out.has_value()) return Json::Value();
    return ParseJsonText(*out);
  }

  Recorder recorder_;
  std::unique_ptr<DcdnManger> manager_;
};

TEST_F(DcdnPeerQueryTest, ThreeStartsCountTheQueriesAndTheEmptyRequestIsItsStringsAnd130) {
  Json::Value script;
  script["answers"]["91"]["report_time"] = 30;
  hub_->Script(script);
  SLogCapture log;
  DcdnPeerQueryParam param;  // no ranges, empty task strings
  // One manager sends all three, each after the previous one was answered, so its query counter
  // must go 1, 2, 3.
  for (int k = 0; k < 3; ++k) Start(param);
  const std::vector<Json::Value> requests = hub_->Requests();
  ASSERT_EQ(requests.size(), 3u);
  const GlobalInfo* info = SingletonEx<GlobalInfo>::GetInstance();
  // The expected size of the plain body after the 12 header bytes. The version string has 13
  // characters, so without a GlobalInfo instance the body is 13 + 130 = 143 bytes; with one, the
  // lengths of its four strings are added.
  const size_t fixed =
      (info != nullptr ? info->GetPeerid().size() + info->GetUserId().size() +
                             info->GetAppVersion().size() + info->GetAppName().size()
                       : 0) +
      std::string("5.1020.7310.4").size() + 130;
  for (uint32_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    const Json::Value d = Decoded(requests[k]);
    ASSERT_TRUE(d.isObject());
    EXPECT_EQ(d["version"].asUInt(), 75u);
    EXPECT_EQ(d["command"].asUInt(), 91u);
    EXPECT_EQ(d["query_times"].asUInt(), k + 1);
    EXPECT_EQ(d["left"].asInt(), 0);
    EXPECT_EQ(d["tp_version"].asString(), HexOf("5.1020.7310.4"));
    // Under the package key the length word counts the ciphertext; the
    // plain body is the rest of the package.
    EXPECT_EQ(BytesOfHex(requests[k]["plain"].asString()).size() - 12, fixed);
  }
  ASSERT_EQ(recorder_.outcomes.size(), 3u);
  EXPECT_EQ(recorder_.outcomes[0].error, 0);
  EXPECT_EQ(recorder_.outcomes[0].reportTime, 30u);
  // Shows that the capture does see the parameter record being logged. Without this, a count of 0
  // for the token in the next test would prove little.
  EXPECT_GT(log.Count("DcdnPeerQueryParam"), 0);
}

TEST_F(DcdnPeerQueryTest, TheTaskFieldsGoOutAndTheTokenStaysOutOfTheLog) {
  Json::Value script;
  Json::Value& f = script["answers"]["91"];
  f["cid"] = HexOf(kCid);
  // This GCID and the file size of 1 differ on purpose from the request's values, so the checks on
  // the outcome can tell which side they came from.
  f["gcid"] = HexOf(std::string(20, '\x33'));
  f["file_size"] = 1;
  f["p2p_id"] = static_cast<Json::UInt64>(0x1122334455667788ull);
  f["report_time"] = 60;
  f["total"] = 9;
  f["delta"] = -2;
  f["zone_speed"] = 700;
  f["global_speed"] = 800;
  Json::Value peer;
  peer["peer_id"] = "EDGE000000000001";
  peer["ip"] = "127.0.0.5";
  peer["tcp_port"] = 8001;
  peer["udp_port"] = 8002;
  peer["level"] = 90;
  peer["priority"] = 100;
  peer["capability"] = 7;
  peer["peer_type"] = 3;
  peer["extra"] = "deadbeef";  // a longer record: skipped to its end
  // append stores a copy, so the same object can be changed and appended again as the second peer.
  f["peers"].append(peer);
  peer["peer_id"] = "EDGE000000000002";
  peer["extra"] = "";
  f["peers"].append(peer);
  hub_->Script(script);

  DcdnPeerQueryParam param;
  param.cid = kCid;
  param.gcid = kGcid;
  param.fileSize = kSize;
  param.productType = "vod";
  param.requestUrl = "http://origin.test/film?key=secret-query";
  param.requestFilename = "film.mkv";
  param.ranges = {range(0, 100), range(1000, 5000)};
  param.jwt = kJwt;
  param.downloadID = "42";
  // The capture starts before the query so that it covers the whole sending.
  SLogCapture log;
  Start(param);
  const Json::Value d = Decoded(hub_->Requests().at(0));
  EXPECT_EQ(d["cid"].asString(), HexOf(kCid));
  EXPECT_EQ(d["gcid"].asString(), HexOf(kGcid));
  EXPECT_EQ(d["file_size"].asUInt64(), kSize);
  EXPECT_EQ(d["product_type"].asString(), HexOf("vod"));
  EXPECT_EQ(d["request_filename"].asString(), HexOf("film.mkv"));
  ASSERT_EQ(d["ranges"].size(), 2u);
  // The second number of a range goes out as given: 5000, not 1000 + 5000.
  EXPECT_EQ(d["ranges"][1][1].asUInt64(), 5000u);
  EXPECT_EQ(d["jwt"].asString(), HexOf(kJwt));
  EXPECT_EQ(d["download_id"].asString(), HexOf("42"));
  EXPECT_EQ(d["left"].asInt(), 0);
  // The hub gets the whole URL, query part included, while the log check below wants that part
  // absent.
  EXPECT_EQ(d["request_url"].asString(), HexOf(param.requestUrl));
  EXPECT_EQ(log.Count(kJwt), 0);
  EXPECT_EQ(log.Count("secret-query"), 0);

  ASSERT_EQ(recorder_.outcomes.size(), 1u);
  const Outcome& o = recorder_.outcomes[0];
  EXPECT_EQ(o.error, 0);
  EXPECT_EQ(o.gcid, kGcid) << "the manager's copy, not the reply's";
  EXPECT_EQ(o.fileSize, kSize);
  EXPECT_EQ(o.p2pId, 0x1122334455667788ull);
  EXPECT_EQ(o.reportTime, 60u);
  // The callback carries delta as an unsigned 32-bit value. Narrowing to 16 bits gives -2 whether
  // the reply's value was widened to 65534 or to 4294967294.
  EXPECT_EQ(static_cast<int16_t>(o.delta), -2);
  EXPECT_EQ(o.zoneSpeed, 700u);
  EXPECT_EQ(o.globalSpeed, 800u);
  ASSERT_EQ(o.peers.size(), 2u);
  EXPECT_EQ(o.peers[0].peerId, "EDGE000000000001");
  // inet_addr gives network byte order, so the address is stored in that order and needs no
  // conversion here.
  EXPECT_EQ(o.peers[0].ipv4.value.v4, inet_addr("127.0.0.5"));
  EXPECT_EQ(o.peers[0].tcpPortV4, 8001);
  EXPECT_EQ(o.peers[0].udpPortV4, 8002);
  EXPECT_EQ(o.peers[0].resLevel, 90);
  EXPECT_EQ(o.peers[0].resPriority, 100);
  EXPECT_EQ(o.peers[0].capabilityFlag, 7u);
  EXPECT_EQ(o.peers[0].dcdnPeerType, 3u);
  // The family is set even though the script gives the peer no IPv6 address.
  EXPECT_EQ(o.peers[0].ipv6.family, PAL_AF_INET6);
  // Reading the second id correctly depends on having skipped the four extra bytes of the first
  // record.
  EXPECT_EQ(o.peers[1].peerId, "EDGE000000000002");
}

TEST_F(DcdnPeerQueryTest, TheHubsResultByteIsTheFailure) {
  Json::Value script;
  script["answers"]["91"]["result"] = 66;
  hub_->Script(script);
  DcdnPeerQueryParam param;
  param.gcid = kGcid;
  param.fileSize = kSize;
  Start(param);
  ASSERT_EQ(recorder_.outcomes.size(), 1u);
  // The scripted result arrives unchanged as the error code, while the GCID still comes from the
  // request.
  EXPECT_EQ(recorder_.outcomes[0].error, 66);
  EXPECT_TRUE(recorder_.outcomes[0].peers.empty());
  EXPECT_EQ(recorder_.outcomes[0].gcid, kGcid);
  // A refused query must also end the querying state, or the manager would still count as busy.
  On([&] { EXPECT_FALSE(manager_->IsQuerying()); });
}

// A reply body from the fake's encoder.
std::string ReplyBody(const std::string& fieldsJson) {
  // The JSON is pasted into a single-quoted Python string, so it must hold no single quote or
  // backslash.
  auto out = RunPythonOracle("import sys, json\nsys.path.insert(0, '" + std::string(FAKE_HUB_DIR) +
                             "')\nimport hub_answers as ha\nprint(ha.dcdn_peer_body(json.loads('" +
                             fieldsJson + "')).hex())\n");
  return out.has_value() ? BytesOfHex(SplitOracleLines(*out)[0]) : std::string();
}

TEST(DcdnPeerReplyTest, RecordLengthsAndTheTrailer) {
  struct Case {
    const char* name;
    const char* fields;
    int32_t expect;
    size_t peers;
    uint64_t p2pId;
  };
  // In the short-record case the id is eight little-endian bytes taken from record C: the low half
  // 0x17 is its length word, and the high half 1 is the length of its one-character id. In the
  // last case the announced million must not carry the parser past the one record present.
  const Case cases[] = {
      {"a longer record is skipped to its end",
       R"({"peers": [{"peer_id": "A", "extra": "0102"}, {"peer_id": "B"}], "p2p_id": 5})", 0, 2, 5},
      // The short record's fields run past its length: the records end and
      // the trailer is read from where the fields ended, here the length
      // word of C (16 + 4 + ...) and its id.
      {"a shorter record ends the records",
       R"({"peers": [{"peer_id": "B", "length": 4}, {"peer_id": "C"}], "p2p_id": 5})", 0, 1,
       0x0000000100000017ull},
      {"the trailer missing", R"({"peers": [{"peer_id": "A"}], "trailer": false})", 115016, 1, 0},
      {"more announced than present", R"({"peers": [{"peer_id": "A"}], "announced": 1000000})",
       115016, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string body = ReplyBody(c.fields);
    ASSERT_FALSE(body.empty());
    DcdnPeerQueryResponse out;
    EXPECT_EQ(ProtocolDcdnPeerQuery::ParseReply(reinterpret_cast<const uint8_t*>(body.data()),
                                                static_cast<int32_t>(body.size()), out),
              c.expect);
    // After an error the return code is what counts; the partly filled response is not compared.
    if (c.expect != 0) continue;
    EXPECT_EQ(out.peers.size(), c.peers);
    EXPECT_EQ(out.p2pID, c.p2pId);
  }
}

}  // namespace dcdn_peer_query_test
