// The hub-info query path end to end on the query thread, against the stub
// hub (python3, AES from python3-cryptography) on 127.0.0.1: request layout,
// sequence numbers, query ids, answers, failures and time-outs.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "common/qj_datagram_utils.h"
#include "common/query_interface.h"
#include "common/query_task_manager.h"
#include "common/stub_hub_test_util.h"
#include "utility/pal_time.h"

std::string HubDatagramRequest() {
  // A real request as the query client builds it, for the HTTP client tests.
  TAGQueryResParam p{10 + 24, 10, "http://a/b", 4, "peer"};
  QueryResHubClient client(1, nullptr, p, nullptr);
  std::string request;
  client.EncodeHttpContend(request);
  return request;
}

namespace {

struct Answer {
  unsigned long long id;
  int32_t errCode;
  uint8_t result;
  uint64_t fileSize;
  std::string text;
};
std::mutex g_mutex;
std::condition_variable g_cond;
std::vector<Answer> g_answers;

int Record(unsigned long long id, void* response) {
  auto* r = static_cast<QueryResResponse*>(response);
  std::lock_guard<std::mutex> lock(g_mutex);
  g_answers.push_back({id, r->errCode, r->result, r->fileSize, r->text});
  g_cond.notify_all();
  return 0;
}

size_t TaskCount() {
  struct Count : dazThreadHelper::Msg {
    size_t* out;
    explicit Count(size_t* o) : out(o) {}
    void exec() override { *out = g_queryTaskMgr.taskCount(); }
  };
  size_t n = 99;
  dazThreadHelper::MsgPtr msg(new Count(&n));
  g_queryDazThreadHelper.SEND(msg, __FILE__, __LINE__);
  return n;
}

class QueryHubTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_answers.clear();
    daz_hub_settings().indexHubHost = "127.0.0.1";
    query_init();
  }
  void TearDown() override {
    query_uninit();
    daz_hub_settings() = dazHubSettings();
  }
  unsigned long long Start(const std::string& url, int expect = 0,
                           const std::string& peer = "0123456789ABCDEF") {
    TAGQueryResParam p{(uint32_t)url.size() + 24, (uint32_t)url.size(), url.data(),
                       (uint32_t)peer.size(), peer.data()};
    unsigned long long id = 0;
    EXPECT_EQ(expect, StartQueryResInfo(&p, &Record, &id));
    return id;
  }
  bool WaitAnswers(size_t n) {
    std::unique_lock<std::mutex> lock(g_mutex);
    return g_cond.wait_for(lock, std::chrono::seconds(20), [&] { return g_answers.size() >= n; });
  }
  static std::string Field(const std::string& json, const std::string& key) {
    std::string k = "\"" + key + "\": ";
    size_t at = json.find(k);
    if (at == std::string::npos) return "?";
    at += k.size();
    size_t end = json[at] == '"' ? json.find('"', at + 1) + 1 : json.find_first_of(",}", at);
    return json.substr(at, end - at);
  }
};

TEST_F(QueryHubTest, RequestLayoutSequenceNumbersAndIds) {
  EXPECT_EQ(30000u, queryTaskManager().nextId());
  StubHub hub("ok:123456789");
  daz_hub_settings().indexHubPort = hub.port();
  QueryResHubClient::ms_seq = 0;
  unsigned long long first = Start("http://a/b");
  ASSERT_TRUE(WaitAnswers(1));
  unsigned long long second = Start("http://a/b");
  ASSERT_TRUE(WaitAnswers(2));
  EXPECT_EQ(first + 1, second);
  EXPECT_EQ(first, g_answers[0].id);
  EXPECT_EQ(0, g_answers[0].errCode);
  EXPECT_EQ(123456789u, g_answers[0].fileSize);
  EXPECT_EQ("http://a/b", g_answers[0].text);
  EXPECT_EQ(0u, TaskCount()) << "finished query tasks are destroyed";

  auto requests = hub.requests();
  ASSERT_EQ(2u, requests.size());
  const std::string& r = requests[0];
  EXPECT_EQ("1", Field(r, "seq"));
  EXPECT_EQ("2", Field(r, "seq2"));
  EXPECT_EQ("3", Field(requests[1], "seq"));
  EXPECT_EQ("4", Field(requests[1], "seq2"));
  EXPECT_EQ("63", Field(r, "version"));
  EXPECT_EQ("142", Field(r, "body_length"));  // 116 + 10 + 16
  EXPECT_EQ("34", Field(r, "param_length"));
  EXPECT_EQ("2021", Field(r, "command"));
  EXPECT_EQ("51", Field(r, "info_length"));
  EXPECT_EQ("\"5.1020.7rc\"", Field(r, "product_version"));
  EXPECT_EQ("2147483649", Field(r, "product_id"));
  EXPECT_EQ("\"6015\"", Field(r, "partner"));
  EXPECT_EQ("\"mac_daz\"", Field(r, "channel"));
  EXPECT_EQ("\"http://a/b\"", Field(r, "url"));
  EXPECT_EQ("\"0123456789ABCDEF\"", Field(r, "peer_id"));
  EXPECT_EQ("0", Field(r, "rest"));
  EXPECT_EQ("154", Field(r, "datagram_length"));  // 12 + 142
  EXPECT_NE(std::string::npos,
            r.find("POST / HTTP/1.1\\r\\nContent-Length: 156\\r\\nContent-Type: "
                   "application/x-www-form-urlencoded"
                   "\\r\\nConnection: Close\\r\\nHost: 127.0.0.1\\r\\nAccept: */*"));
}

TEST_F(QueryHubTest, AnswersAndFailuresReachTheCallbackOnce) {
  struct Case {
    const char* mode;
    uint64_t size;
    int32_t errCode;
  } cases[] = {
      {"refuse", 0, 1}, {"bytewise:77", 77, 0}, {"404", 0, 1}, {"chunked", 0, 1}, {"close", 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    g_answers.clear();
    StubHub hub(c.mode);
    daz_hub_settings().indexHubPort = hub.port();
    std::string url(3000, 'u');
    Start(url);
    ASSERT_TRUE(WaitAnswers(1));
    EXPECT_EQ(c.size, g_answers[0].fileSize);
    EXPECT_EQ(c.errCode, g_answers[0].errCode);
    EXPECT_EQ(url.substr(0, 2047), g_answers[0].text);
    EXPECT_EQ(0u, TaskCount());
    EXPECT_EQ(1u, g_answers.size());
  }
}

TEST_F(QueryHubTest, SilentHubAnswersSizeZeroAfterTheTimeOut) {
  PalManualClock clock;
  PalClock* old = pal_set_clock(&clock);
  StubHub hub("silent");
  daz_hub_settings().indexHubPort = hub.port();
  Start("http://silent/x");
  EXPECT_EQ(1u, TaskCount());
  clock.AdvanceMs(2500);
  ASSERT_TRUE(WaitAnswers(1));
  EXPECT_EQ(0u, g_answers[0].fileSize);
  EXPECT_EQ("http://silent/x", g_answers[0].text);
  EXPECT_EQ(0u, TaskCount());
  pal_set_clock(old);
}

TEST_F(QueryHubTest, RequestsThatCannotStart) {
  EXPECT_EQ(1, StartQueryResInfo(nullptr, &Record, nullptr));
  TAGQueryResParam empty{24, 0, "", 0, ""};
  EXPECT_EQ(1, StartQueryResInfo(&empty, &Record, nullptr));
  EXPECT_TRUE(g_answers.empty());
  // A URL too long for the request buffer answers at once with code 2.
  std::string url(9000, 'l');
  unsigned long long id = Start(url, 1);
  ASSERT_EQ(1u, g_answers.size());
  EXPECT_EQ(id, g_answers[0].id);
  EXPECT_EQ(2, g_answers[0].errCode);
  EXPECT_EQ(url.substr(0, 2047), g_answers[0].text);
  EXPECT_EQ(0u, TaskCount());
}

TEST(QjDatagramUtilsTest, LengthsAndRoundTrip) {
  EXPECT_EQ(28u, QjDatagramUtils::encryptDatagramLength(12));
  EXPECT_EQ(44u, QjDatagramUtils::encryptDatagramLength(28));
  EXPECT_EQ(12u, QjDatagramUtils::encryptDatagramLength(5));
  std::string d = std::string("\x3f\0\0\0\x05\0\0\0\x10\0\0\0", 12) + "payload-bytes";
  int err = -5;
  std::string enc = d;
  QjDatagramUtils::encryptDatagram(enc, &err);
  ASSERT_EQ(0, err);
  EXPECT_EQ(28u, enc.size());  // 13 bytes behind the plain 12: one block
  EXPECT_EQ(d.substr(0, 12), enc.substr(0, 12));
  QjDatagramUtils u;
  std::string dec = u.decryptDatagramCopy(enc, &err).result();
  ASSERT_EQ(0, err);
  EXPECT_EQ(d, dec.substr(0, d.size()));
  EXPECT_EQ(std::string(3, '\x03'), dec.substr(d.size())) << "padding kept";
  EXPECT_TRUE(u.decryptDatagramCopy("short", &err).result().empty());
  EXPECT_EQ(-1, err);
  char out[8];
  uint32_t outLen = sizeof(out);
  EXPECT_EQ(-1, QjDatagramUtils::encryptDatagram(d.data(), (uint32_t)d.size(), out, &outLen));
}

TEST(QueryResponseTest, ShortAndRefusedAnswersDecode) {
  TAGQueryResParam p{24 + 3, 3, "u:x", 1, "p"};
  QueryResHubClient client(7, nullptr, p, nullptr);
  client.ProtocolDecodePackage(std::string(8, '\0'));
  QueryResResponse* r = static_cast<QueryResResponseInfo*>(client.GetResponsInfo())->getResp();
  EXPECT_EQ(0, r->result);
  EXPECT_EQ(0, r->errCode);
  EXPECT_EQ(0u, r->fileSize);
  EXPECT_STREQ("u:x", r->text);
}

}  // namespace
