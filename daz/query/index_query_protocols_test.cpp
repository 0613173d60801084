#include "query/index_query_protocols.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Asks the hub for a retry on every send, as a hub answer may.
class RetryingQuery : public ProtocolQueryResInfo {
 public:
  RetryingQuery() : ProtocolQueryResInfo(nullptr, 7, 9) {}
  void SetTaskToken(const std::string&) override {}
  std::string GetCurStateDescription() const override { return ""; }
  uint32_t delayAtSend = 99;

 protected:
  int32_t SendQueryByUrl(const std::string&, const std::string&, const std::string&,
                         const std::string&) override {
    delayAtSend = GetRetryDelaySeconds();
    SetRetryDelaySeconds(30);
    return 0;
  }
  int32_t SendQueryByCid(const std::string&, const std::string&, uint64_t, uint8_t,
                         const std::string&, const std::string&, const std::string&,
                         const std::string&, const std::string&) override {
    delayAtSend = GetRetryDelaySeconds();
    return 0;
  }
};

TEST(IndexQueryProtocolsTest, RetryDelayIsResetByEverySend) {
  RetryingQuery q;
  EXPECT_EQ(q.GetProtocolType(), kProtocolQueryResInfo);
  EXPECT_EQ(q.GetReportID(), 7u);
  EXPECT_EQ(q.GetTaskId(), 9u);
  EXPECT_EQ(q.QueryByUrl("u", "", "", ""), 0);
  EXPECT_EQ(q.GetRetryDelaySeconds(), 30u);
  EXPECT_EQ(q.QueryByCid("c", "g", 1, 1, "u", "u", "", "", ""), 0);
  EXPECT_EQ(q.delayAtSend, 0u) << "the earlier request does not carry over";
  EXPECT_EQ(q.GetRetryDelaySeconds(), 0u);
  EXPECT_EQ(q.QueryByUrl("u", "", "", ""), 0);
  EXPECT_EQ(q.delayAtSend, 0u);
}

}  // namespace

// --- The commands on the wire and their replies ---------------------------

#include <json/value.h>

#include <mutex>

#include "hub_client/fake_hub_test_util.h"
#include "hub_client/hub_engine_test_util.h"
#include "query/hub_codec_test_util.h"
#include "query/p2sp_hub_commands.h"
#include "utility/setting.h"
#include "utility/pal_socket.h"
#include "utility/singleton_ex.h"

namespace {

class Results : public IQueryHubEvent {
 public:
  void OnQuerySuccess(IHubProtocol*, ProtocolResponse* r) override {
    std::lock_guard<std::mutex> lock(m);
    responses.emplace_back(r);
  }
  void OnQueryFailed(IHubProtocol*, int code) override {
    std::lock_guard<std::mutex> lock(m);
    failures.push_back(code);
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(m);
    return responses.size() + failures.size();
  }
  std::mutex m;
  std::vector<RCPtr<ProtocolResponse>> responses;
  std::vector<int> failures;
};

// Points the index hub settings at the fake hub for the life of the object.
class IndexHubSettings {
 public:
  explicit IndexHubSettings(uint16_t port) {
    created_ = SingletonEx<Setting>::GetInstance() == nullptr;
    if (created_) SingletonEx<Setting>::CreateInstance();
    SingletonEx<Setting>::GetInstance()->ChangeDocument([&](Json::Value& doc) {
      for (const char* name : {"query_res_info", "query_server_res", "query_bcid"}) {
        doc["content"]["server"][std::string(name) + "_host"] = "hub.test";
        doc["content"]["server"][std::string(name) + "_port"] = port;
      }
      return 0;
    });
  }
  ~IndexHubSettings() {
    SingletonEx<Setting>::GetInstance()->ChangeDocument([](Json::Value& doc) {
      doc["content"].removeMember("server");
      return 0;
    });
    if (created_) SingletonEx<Setting>::DestroyInstance();
  }

 private:
  bool created_ = false;
};

std::string WithoutLengthWord(const std::string& package) {
  return package.substr(0, 8) + package.substr(12);
}

class IndexQueryWireTest : public HubEngineTest {
 protected:
  void BeforeTearDown() override {
    On([&] {
      resInfo_.reset();
      server_.reset();
      bcid_.reset();
    });
  }
  bool WaitResults(size_t n) {
    return WaitUntil([&] { return results_.Count() >= n; });
  }
  // Feeds a reply (a python expression of the hub codec) to a command's
  // reply handler on the engine thread, as its client would.
  void Feed(IHubProtocol* command, const std::string& replyExpression) {
    auto oracle = RunHubCodec("import hub_answers\nfrom hub_answers import *\nprint((" +
                              replyExpression + ").hex())\n");
    ASSERT_TRUE(oracle.has_value()) << replyExpression;
    const std::string reply = BytesOfHex(SplitOracleLines(*oracle).at(0));
    On([&] {
      command->OnPlainPackage(reinterpret_cast<const uint8_t*>(reply.data()),
                              static_cast<uint32_t>(reply.size()));
    });
  }

  Results results_;
  std::unique_ptr<ProtocolQueryResInfo> resInfo_;
  std::unique_ptr<ProtocolQueryServerRes> server_;
  std::unique_ptr<ProtocolQueryBcid> bcid_;
};

const std::string kCid(20, '\x11');
const std::string kGcid(20, '\x22');

TEST_F(IndexQueryWireTest, RequestsEqualTheHubEncodersAndAnswersArrive) {
  FakeHub hub;
  ASSERT_NE(hub.port(), 0);
  IndexHubSettings settings(hub.port());
  Json::Value script;
  script["answers"]["2021"]["cid"] = HexOf(kCid);
  script["answers"]["2021"]["gcid"] = HexOf(kGcid);
  script["answers"]["2021"]["gcid_level"] = 100;
  script["answers"]["2021"]["file_size"] = 12345;
  script["answers"]["2021"]["bcid"] = HexOf(std::string(40, '\x33'));
  script["answers"]["2021"]["file_suffix"] = "mp4";
  script["answers"]["2023"]["servers"][0]["url"] = "http://mirror.test/a";
  script["answers"]["2023"]["servers"][0]["rank"] = 3;
  script["answers"]["2023"]["servers"][1]["url"] = "http://mirror.test/b";
  script["answers"]["2023"]["servers"][1]["ref"] = "http://ref.test/";
  script["answers"]["2023"]["servers"][1]["rank"] = 9;
  script["answers"]["2023"]["bonus"] = 2;
  script["answers"]["2003"]["gcid"] = HexOf(kGcid);
  script["answers"]["2003"]["bcid"] = "";
  hub.Script(script);

  On([&] {
    resInfo_ = std::make_unique<ProtocolQueryResInfo>(&results_, 0, 77);
    ASSERT_EQ(
        resInfo_->QueryByUrl("http://origin.test/f.mp4", "http://ref.test/", "f.mp4", "trace-1"),
        0);
  });
  ASSERT_TRUE(WaitResults(1));
  On([&] {
    ASSERT_EQ(resInfo_->QueryByCid(kCid, kGcid, 12345, 1, "http://origin.test/f.mp4",
                                   "http://o.test/", "http://ref.test/", "f.mp4", "trace-2"),
              0);
  });
  ASSERT_TRUE(WaitResults(2));
  On([&] {
    server_ = std::make_unique<ProtocolQueryServerRes>(&results_);
    ASSERT_EQ(server_->QueryServerRes("http://origin.test/f.mp4", "http://ref.test/", kCid, kGcid,
                                      12345, 90, 1, false),
              0);
  });
  ASSERT_TRUE(WaitResults(3));
  On([&] {
    bcid_ = std::make_unique<ProtocolQueryBcid>(&results_);
    ASSERT_EQ(bcid_->QueryBcid(kGcid, 12345), 0);
  });
  ASSERT_TRUE(WaitResults(4));
  ASSERT_TRUE(results_.failures.empty()) << results_.failures[0];

  // What the hub decoded equals what its own encoders make (but for the
  // length word, which the package key turns into the ciphertext's length).
  const std::vector<Json::Value> requests = hub.Requests();
  ASSERT_EQ(requests.size(), 4u);
  const std::string block = HexOf(IHubProtocol::BuildReserve6x());
  const std::string ip = std::to_string(pal_get_local_ip());
  auto oracle =
      RunHubCodec("import hub_answers as a\nb = bytes.fromhex('" + block +
                  "')\n"
                  "c = bytes.fromhex('" +
                  HexOf(kCid) + "')\ng = bytes.fromhex('" + HexOf(kGcid) +
                  "')\n"
                  "print(a.query_res_info_request(1, b, 0, b'http://origin.test/f.mp4', "
                  "b'http://ref.test/', b'', b'', 0, 1, b'', " +
                  ip +
                  ", 0, b'f.mp4', b'trace-1').hex())\n"
                  "print(a.query_res_info_request(3, b, 1, b'http://origin.test/f.mp4', "
                  "b'http://ref.test/', b'http://o.test/', c, 12345, 1, b'', " +
                  ip +
                  ", 0, b'f.mp4', b'trace-2').hex())\n"
                  "print(a.query_server_res_request(1, b, c, 12345, g, 90, "
                  "b'http://origin.test/f.mp4', b'http://ref.test/', 1, b'', " +
                  ip +
                  ").hex())\n"
                  "print(a.query_bcid_request(1, b, b'', g, 12345, b'', 0x80000001).hex())\n");
  ASSERT_TRUE(oracle.has_value());
  const std::vector<std::string> expected = SplitOracleLines(*oracle);
  ASSERT_EQ(expected.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(WithoutLengthWord(BytesOfHex(requests[i]["plain"].asString())),
              WithoutLengthWord(BytesOfHex(expected[i])));
  }

  auto* byUrl = static_cast<QueryResInfoResponse*>(results_.responses[0].get());
  auto* byCid = static_cast<QueryResInfoResponse*>(results_.responses[1].get());
  EXPECT_NE(byUrl, byCid) << "each query fills a fresh record";
  EXPECT_EQ(byUrl->gcidLevel, 100u);
  EXPECT_EQ(byUrl->byWhat, static_cast<uint32_t>(kIndexByUrl));
  EXPECT_EQ(byCid->gcidLevel, 90u) << "level 100 by CID arrives as 90";
  EXPECT_EQ(byCid->byWhat, static_cast<uint32_t>(kIndexByCid));
  EXPECT_EQ(byCid->cid, kCid);
  EXPECT_EQ(byCid->gcid, kGcid);
  EXPECT_EQ(byCid->bcid, std::string(40, '\x33'));
  EXPECT_EQ(byCid->fileSuffix, "mp4");
  EXPECT_EQ(byCid->fileSize, 12345u);
  auto* mirrors = static_cast<QueryServerResResponse*>(results_.responses[2].get());
  ASSERT_EQ(mirrors->servers.size(), 2u);
  EXPECT_EQ(mirrors->servers[1].url, "http://mirror.test/b");
  EXPECT_EQ(mirrors->servers[1].refUrl, "http://ref.test/");
  EXPECT_EQ(mirrors->servers[1].rank, 9);
  EXPECT_EQ(mirrors->bonusResNum, 2);
  auto* blocks = static_cast<QueryBcidResponse*>(results_.responses[3].get());
  EXPECT_EQ(blocks->gcid, kGcid);
  EXPECT_TRUE(blocks->bcid.empty()) << "an empty BCID is a success";
}

// The origin's login stays with the engine: the hub gets each URL without
// its user information, and with its query.
TEST_F(IndexQueryWireTest, ResourceInfoQueriesSendNoUserInformation) {
  FakeHub hub;
  ASSERT_NE(hub.port(), 0);
  IndexHubSettings settings(hub.port());
  Json::Value script;
  script["answers"]["2021"]["gcid"] = HexOf(kGcid);
  hub.Script(script);
  On([&] {
    resInfo_ = std::make_unique<ProtocolQueryResInfo>(&results_, 0, 78);
    ASSERT_EQ(resInfo_->QueryByUrl("http://alice:s3cret@origin.test/f.mp4?k=1",
                                   "https://bob:pw2@ref.test/", "f.mp4", "t1"),
              0);
  });
  ASSERT_TRUE(WaitResults(1));
  On([&] {
    ASSERT_EQ(resInfo_->QueryByCid(kCid, kGcid, 12345, 1, "ftp://alice:s3cret@origin.test/f.mp4",
                                   "http://@o.test/a@b", "http://ref.test/", "f.mp4", "t2"),
              0);
  });
  ASSERT_TRUE(WaitResults(2));
  ASSERT_TRUE(results_.failures.empty()) << results_.failures[0];
  const std::vector<Json::Value> requests = hub.Requests();
  ASSERT_EQ(requests.size(), 2u);
  const std::string block = HexOf(IHubProtocol::BuildReserve6x());
  const std::string ip = std::to_string(pal_get_local_ip());
  // The hub codec's request with the stripped URLs, under the sequence
  // number the request carried.
  const char* const forms[] = {
      "a.query_res_info_request(s, b, 0, b'http://origin.test/f.mp4?k=1', b'https://ref.test/', "
      "b'', b'', 0, 1, b'', ",
      "a.query_res_info_request(s, b, 1, b'ftp://origin.test/f.mp4', b'http://ref.test/', "
      "b'http://o.test/a@b', c, "
      "12345, 1, b'', ",
  };
  const char* const traces[] = {"t1", "t2"};
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const std::string hex = requests[i]["plain"].asString();
    auto oracle = RunHubCodec(
        "import hub_answers as a\nb = bytes.fromhex('" + block + "')\nc = bytes.fromhex('" +
        HexOf(kCid) + "')\ns = a.hc.parse_framing_a_request(bytes.fromhex('" + hex +
        "'))['seq']\nprint(" + forms[i] + ip + ", 0, b'f.mp4', b'" + traces[i] + "').hex())\n");
    ASSERT_TRUE(oracle.has_value());
    const std::string plain = BytesOfHex(hex);
    EXPECT_EQ(WithoutLengthWord(plain),
              WithoutLengthWord(BytesOfHex(SplitOracleLines(*oracle).at(0))));
    for (const char* secret : {"alice", "s3cret", "bob", "pw2"})
      EXPECT_EQ(plain.find(secret), std::string::npos) << secret;
  }
}

TEST_F(IndexQueryWireTest, ResourceInfoRepliesRetriesAndTrailers) {
  On([&] { resInfo_ = std::make_unique<ProtocolQueryResInfo>(&results_, 0, 1); });
  struct Case {
    const char* name;
    std::string reply;
    int code;  // 0: success
    std::string extra;
  } cases[] = {
      {"ends right after the error code",
       "reply_a(67, 1, 2022, 1, body=res_info_body({'gcid_level': 5}))", 0, ""},
      {"extra data", "reply_a(67, 1, 2022, 1, body=res_info_body({'extra_data': 'xd'}))", 0, "xd"},
      {"1 trailing byte", "reply_a(67, 1, 2022, 1, body=res_info_body({'trailer': 'aa'}))", 0, ""},
      {"3 trailing bytes", "reply_a(67, 1, 2022, 1, body=res_info_body({'trailer': 'aabbcc'}))", 0,
       ""},
      {"cut inside the fields", "reply_a(67, 1, 2022, 1, body=res_info_body({})[:20])", 115016, ""},
      {"retry type 1 with 30 s", "reply_a(67, 1, 2022, 0, retry=(1, 30))", -1, ""},
      {"retry type 2", "reply_a(67, 1, 2022, 0, retry=(2,))", -2, ""},
      {"no body after a success", "reply_a(67, 1, 2022, 1)", 0, ""},
  };
  size_t n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Feed(resInfo_.get(), c.reply);
    ASSERT_TRUE(WaitResults(++n));
    if (std::string(c.name) == "no body after a success") {
      ASSERT_EQ(results_.failures.size() + results_.responses.size(), n);
      EXPECT_EQ(results_.failures.back(), 0) << "a success without a body is a failure with code 0";
      continue;
    }
    if (c.code == 0) {
      ASSERT_FALSE(results_.responses.empty());
      EXPECT_EQ(static_cast<QueryResInfoResponse*>(results_.responses.back().get())->extraData,
                c.extra);
    } else {
      EXPECT_EQ(results_.failures.back(), c.code);
    }
    if (std::string(c.name) == "retry type 1 with 30 s") {
      int32_t after = 0;
      uint32_t delay = 0;
      On([&] {
        after = resInfo_->GetRetryAfter();
        delay = resInfo_->GetRetryDelaySeconds();
      });
      EXPECT_EQ(after, 30);
      EXPECT_EQ(delay, 30u);
    }
  }
}

TEST_F(IndexQueryWireTest, BlockIdRepliesKeepTheirCodes) {
  On([&] { bcid_ = std::make_unique<ProtocolQueryBcid>(&results_); });
  Feed(bcid_.get(), "reply_a(60, 1, 2004, 0, retry=(1, 30))");
  ASSERT_TRUE(WaitResults(1));
  EXPECT_EQ(results_.failures.back(), 115015) << "unchanged, no retry value kept";
  int32_t after = -1;
  On([&] { after = bcid_->GetRetryAfter(); });
  EXPECT_EQ(after, 0);
  Feed(bcid_.get(), "reply_a(60, 1, 2004, 1)");
  ASSERT_TRUE(WaitResults(2));
  EXPECT_EQ(results_.failures.back(), 0) << "ends right after its common fields";
  Feed(bcid_.get(),
       "reply_a(60, 1, 2004, 1, body=bcid_body({'gcid': '22' * 20, 'bcid': '33' * 40}) + b'zz')");
  ASSERT_TRUE(WaitResults(3));
  ASSERT_EQ(results_.responses.size(), 1u);
  EXPECT_EQ(static_cast<QueryBcidResponse*>(results_.responses[0].get())->bcid.size(), 40u);
}

TEST(QueryServerResParseTest, LimitsAndEntryLengths) {
  struct Case {
    const char* name;
    std::string body;  // python expression
    uint32_t limit;
    int32_t ret;
    size_t parsed;
    std::vector<std::string> urls;
  } cases[] = {
      {"limit 40 parses 1000 announced",
       "server_res_body({'servers': [{'url': 'u%d' % i} for i in range(1000)]})",
       40,
       0,
       1000,
       {}},
      {"limit 40 refuses 1001",
       "server_res_body({'servers': [{'url': 'u%d' % i} for i in range(1001)]})",
       40,
       115004,
       0,
       {}},
      {"limit 200 parses 1001",
       "server_res_body({'servers': [{'url': 'u%d' % i} for i in range(1001)]})",
       200,
       0,
       1001,
       {}},
      {"a long entry is skipped to its end",
       "hc.string(b'') + hc.u64(0) + hc.string(b'') + hc.u32(2) + server_entry('a', '', "
       "extra=b'XYZ') + "
       "server_entry('b', '') + hc.u8(0)",
       40,
       0,
       2,
       {"a", "b"}},
      {"a short entry ends the list",
       "hc.string(b'') + hc.u64(0) + hc.string(b'') + hc.u32(3) + server_entry('a', '') + "
       "hc.u32(5) + hc.string(b'x') + server_entry('c', '') + hc.u8(0)",
       40,
       0,
       1,
       {"a"}},
      {"zero servers still read the bonus", "server_res_body({'bonus': 7})", 40, 0, 0, {}},
      {"an entry past the end",
       "hc.string(b'') + hc.u64(0) + hc.string(b'') + hc.u32(1) + hc.u32(100) + b'ab'",
       40,
       115004,
       0,
       {}},
      {"cut before the count", "hc.string(b'') + hc.u64(0)", 40, 115016, 0, {}},
  };
  std::string script = "import hub_codec as hc\nfrom hub_answers import *\n";
  for (const auto& c : cases) script += std::string("print((") + c.body + ").hex())\n";
  auto oracle = RunHubCodec(script);
  ASSERT_TRUE(oracle.has_value());
  const std::vector<std::string> lines = SplitOracleLines(*oracle);
  ASSERT_EQ(lines.size(), sizeof(cases) / sizeof(cases[0]));
  for (size_t i = 0; i < lines.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::string body = BytesOfHex(lines[i]);
    QueryServerResResponse out;
    EXPECT_EQ(ProtocolQueryServerRes::ParseReply(reinterpret_cast<const uint8_t*>(body.data()),
                                                 static_cast<int32_t>(body.size()), c.limit, out),
              c.ret);
    if (c.ret != 0) continue;
    EXPECT_EQ(out.servers.size(), c.parsed);
    for (size_t k = 0; k < c.urls.size() && k < out.servers.size(); ++k)
      EXPECT_EQ(out.servers[k].url, c.urls[k]);
    if (std::string(c.name) == "zero servers still read the bonus") {
      EXPECT_EQ(out.bonusResNum, 7);
    }
  }
}

}  // namespace
