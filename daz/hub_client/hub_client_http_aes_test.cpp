// The HTTP-AES client against the python3 fake flow-control service, on an
// engine thread whose timers run on a manual clock: the bytes and head on the
// wire, the single time-out, replies the key cannot decrypt, and the
// flow-control query's answer read within its zero padding.
#include "hub_client/hub_client_http_aes.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "hub_client/fake_flow_ctrl_test_util.h"
#include "hub_client/hub_engine_test_util.h"
#include "hub_client/raw_hub_command_test_util.h"
#include "query/hub_clients_manager.h"
#include "query/hub_codec_test_util.h"
#include "query/protocol_flow_ctrl_query.h"
#include "utility/setting.h"
#include "utility/singleton_ex.h"

namespace http_aes_test {

using raw_hub_test::Body;

// Sends a package of its own through the HTTP-AES client and hands back the
// decrypted reply as it came, padding and all.
class RawAesCommand : public raw_hub_test::RawHubCommand {
 public:
  RawAesCommand(IQueryHubEvent* receiver, uint16_t port, const uint8_t* key)
      : RawHubCommand(11, receiver), m_port(port), m_key(key) {}

 protected:
  bool ViaCommandClient() const override { return false; }
  IHubClient* GetHubClient() override {
    return HubClientsManager::get(HUB_TYPE_HTTP_AES, "hub.test", m_port, GetProtocolId());
  }
  void InitSetClient(IHubClient* client) override {
    auto* aes = dynamic_cast<HubClientHttpAes*>(client);
    ASSERT_NE(aes, nullptr) << "the manager gives an HTTP-AES client for its kind";
    aes->SetAesKey(m_key);
    aes->SetUrlPath("/query");
  }

 private:
  uint16_t m_port;
  const uint8_t* m_key;
};

class Receiver : public IQueryHubEvent {
 public:
  void OnQuerySuccess(IHubProtocol*, ProtocolResponse* r) override {
    std::lock_guard<std::mutex> lock(m);
    if (auto* body = dynamic_cast<Body*>(r)) bodies.push_back(body->bytes);
    if (auto* flow = dynamic_cast<FlowCtrlQueryResponse*>(r)) {
      versionids.push_back(flow->versionid);
      signs.push_back(flow->sign);
      contents.push_back(flow->content);
    }
  }
  void OnQueryFailed(IHubProtocol*, int code) override {
    std::lock_guard<std::mutex> lock(m);
    failures.push_back(code);
  }
  size_t Results() {
    std::lock_guard<std::mutex> lock(m);
    return bodies.size() + versionids.size() + failures.size();
  }
  std::mutex m;
  std::vector<std::string> bodies;
  std::vector<int64_t> versionids;
  std::vector<std::string> signs;
  std::vector<Json::Value> contents;
  std::vector<int> failures;
};

class HubClientHttpAesTest : public HubEngineTest {
 protected:
  void SetUp() override {
    HubEngineTest::SetUp();
    created_settings_ = SingletonEx<Setting>::GetInstance() == nullptr;
    if (created_settings_) SingletonEx<Setting>::CreateInstance();
    ASSERT_NE(service_.port(), 0);
  }
  void BeforeTearDown() override {
    On([&] {
      raw_.reset();
      flow_.reset();
    });
    if (created_settings_) SingletonEx<Setting>::DestroyInstance();
  }
  int32_t SendRaw(const std::string& package) {
    int32_t ret = -99;
    On([&] {
      raw_ = std::make_unique<RawAesCommand>(&receiver_, service_.port(), service_.key());
      ret = raw_->Send(package);
    });
    return ret;
  }
  int32_t SendFlowQuery() {
    service_.InstallSettings();
    int32_t ret = -99;
    On([&] {
      flow_ = std::make_unique<ProtocolFlowCtrlQuery>(&receiver_);
      param_.pack["peerid"] = "P1";
      param_.pack["sdkversion"] = "5.1020.7310.4";
      ret = flow_->QueryFlowCtrl(&param_);
    });
    return ret;
  }
  bool AwaitResults(size_t n) {
    return WaitUntil([&] { return receiver_.Results() >= n; });
  }

  bool created_settings_ = false;
  FakeFlowCtrlService service_;
  Receiver receiver_;
  std::unique_ptr<RawAesCommand> raw_;
  std::unique_ptr<ProtocolFlowCtrlQuery> flow_;
  QueryCtrlInfoParam param_;
};

TEST_F(HubClientHttpAesTest, PackagesArePaddedToWholeBlocksUnderTheHeadOfTwoContentTypes) {
  struct Case {
    size_t n;
    size_t bodyLength;
    int padding;
  } cases[] = {{16, 16, 0}, {17, 32, 15}, {1, 16, 15}, {32, 32, 0}};
  service_.Always(Json::Value(Json::objectValue));
  size_t k = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    std::string package(c.n, 'x');
    for (size_t i = 0; i < c.n; ++i) package[i] = static_cast<char>('a' + i % 26);
    ASSERT_EQ(SendRaw(package), 0);
    ASSERT_TRUE(AwaitResults(++k));
    const std::vector<Json::Value> requests = service_.Requests();
    ASSERT_EQ(requests.size(), k);
    const Json::Value& r = requests.back();
    EXPECT_EQ(r["body_len"].asUInt(), c.bodyLength);
    EXPECT_EQ(r["text"].asString(), package) << "the service's key recovers the package";
    EXPECT_EQ(r["padding"].asInt(), c.padding) << "zero bytes up to the block";
    EXPECT_EQ(r["request"].asString(), "POST /query HTTP/1.1");
    std::vector<std::string> head;
    for (const auto& line : r["head"]) head.push_back(line.asString());
    const std::vector<std::string> expected = {
        "Host: hub.test:" + std::to_string(service_.port()),
        "Content-Type: application/x-www-form-urlencoded",
        "Content-Length: " + std::to_string(c.bodyLength),
        "Content-Type: application/octet-stream",
        "Connection: close",
        "User-Agent: Mozilla/4.0",
        "Accept: */*",
    };
    EXPECT_EQ(head, expected);
  }
}

TEST_F(HubClientHttpAesTest, ASilentServiceIsNotAskedAgainAndTheQueryFails115009After60s) {
  service_.Always([] {
    Json::Value a;
    a["do"] = "silent";
    return a;
  }());
  ASSERT_EQ(SendRaw("{\"a\":1}"), 0);
  ASSERT_TRUE(WaitUntil([&] { return service_.Requests().size() == 1; }));
  Advance(59999);
  EXPECT_EQ(receiver_.Results(), 0u);
  EXPECT_EQ(ArmedTimers(), 1u);
  Advance(1);
  ASSERT_TRUE(AwaitResults(1));
  EXPECT_EQ(receiver_.failures, std::vector<int>{115009});
  EXPECT_EQ(ArmedTimers(), 0u) << "no resend is waiting";
  EXPECT_EQ(service_.Requests().size(), 1u);
}

TEST_F(HubClientHttpAesTest, AReplyOfNoWholeBlocksFailsAtOnceWith115011) {
  Json::Value action;
  action["do"] = "raw";
  action["body"] = HexOf(std::string(17, '\x5a'));
  service_.Always(action);
  ASSERT_EQ(SendRaw("0123456789abcdef"), 0);
  // No time passes on the manual clock: the failure comes from the reply.
  ASSERT_TRUE(AwaitResults(1));
  EXPECT_EQ(receiver_.failures, std::vector<int>{115011});
  EXPECT_EQ(ArmedTimers(), 0u);
}

TEST_F(HubClientHttpAesTest, TheClientHandsOverTheZeroPadding) {
  Json::Value action;
  action["do"] = "plain";
  action["hex"] = HexOf("abc");
  service_.Always(action);
  ASSERT_EQ(SendRaw("q"), 0);
  ASSERT_TRUE(AwaitResults(1));
  ASSERT_EQ(receiver_.bodies.size(), 1u);
  EXPECT_EQ(receiver_.bodies[0], std::string("abc") + std::string(13, '\0'));
}

// A reply text of exactly n bytes: the message member takes the slack.
std::string ReplyOfLength(size_t n, const std::string& sign) {
  const std::string head =
      "{\"ret\":0,\"sign\":\"" + sign + "\",\"versionid\":42,\"content\":{\"k\":1},\"msg\":\"";
  const std::string tail = "\"}";
  return head + std::string(n - head.size() - tail.size(), 'm') + tail;
}

TEST_F(HubClientHttpAesTest, TheSettingsQueryReadsItsReplyUpToThePaddingOrItsLastByte) {
  struct Case {
    const char* name;
    size_t length;
  } cases[] = {{"zero-padded to its block", 93}, {"filling its last block exactly", 96}};
  size_t k = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = ReplyOfLength(c.length, c.name);
    ASSERT_EQ(text.size(), c.length);
    Json::Value action;
    action["do"] = "plain";
    action["hex"] = HexOf(text);
    service_.Always(action);
    ASSERT_EQ(SendFlowQuery(), 0);
    ASSERT_TRUE(AwaitResults(++k));
    ASSERT_TRUE(receiver_.failures.empty()) << receiver_.failures.back();
    EXPECT_EQ(receiver_.signs.back(), c.name);
    EXPECT_EQ(receiver_.versionids.back(), 42);
    EXPECT_EQ(receiver_.contents.back()["k"].asInt(), 1);
    // The service decoded the styled pack with the same key.
    const Json::Value request = service_.Requests().back();
    EXPECT_EQ(request["request"].asString(), "POST /query HTTP/1.1");
    EXPECT_EQ(request["json"]["peerid"].asString(), "P1");
    EXPECT_NE(request["text"].asString().find('\n'), std::string::npos)
        << "styled, one member per line";
  }
}

TEST_F(HubClientHttpAesTest, AWrongKeyInTheSettingsGivesNoUsableReply) {
  ASSERT_EQ(SendFlowQuery(), 0);
  ASSERT_TRUE(AwaitResults(1));
  EXPECT_TRUE(receiver_.failures.empty()) << "the right key is answered";
  SingletonEx<Setting>::GetInstance()->ChangeDocument([](Json::Value& doc) {
    doc["content"]["server"]["flow_ctrl_aes_key"] = std::string(32, '0');
    return 0;
  });
  On([&] { ASSERT_EQ(flow_->QueryFlowCtrl(&param_), 0); });
  ASSERT_TRUE(AwaitResults(2));
  EXPECT_EQ(receiver_.failures, std::vector<int>{-1});
  EXPECT_FALSE(service_.Requests().back().isMember("json")) << "the service cannot read it either";
}

}  // namespace http_aes_test
