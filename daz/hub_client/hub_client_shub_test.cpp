// The SHUB client against the python3 fake hub, on an engine thread whose
// timers run on a manual clock: what goes on the wire, what comes back, and
// the time-outs and resends counted in manual time.
#include "hub_client/hub_client_shub.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hub_client/fake_hub_test_util.h"
#include "hub_client/hub_engine_test_util.h"
#include "hub_client/raw_hub_command_test_util.h"
#include "net_reactor/loopback_port.h"
#include "query/hub_clients_manager.h"
#include "query/hub_codec_test_util.h"
#include "query/hub_test_keys.h"

namespace {

struct Forms {
  bool packageKey = true;
  bool rsa = false;
  std::string token;  // non-empty: the gateway form
};

using raw_hub_test::Receiver;

// Sends a plain package of its own and hands back the reply's bytes.
class RawCommand : public raw_hub_test::RawHubCommand {
 public:
  RawCommand(IQueryHubEvent* receiver, uint16_t port, Forms forms)
      : RawHubCommand(0, receiver), m_port(port), m_forms(forms) {}
  HubClientSHUB* Client() const { return static_cast<HubClientSHUB*>(GetAttachedClient()); }

 protected:
  IHubClient* GetHubClient() override {
    return HubClientsManager::get(HUB_TYPE_SHUB, "hub.test", m_port, GetProtocolId());
  }
  void InitSetClient(IHubClient* client) override {
    client->SetParam(HUB_PARAM_PACKAGE_KEY, m_forms.packageKey);
    client->SetParam(HUB_PARAM_RSA_KEY_WRAP, m_forms.rsa);
    if (!m_forms.token.empty()) client->SetParamText(HUB_PARAM_TASK_TOKEN, m_forms.token);
  }

 private:
  uint16_t m_port;
  Forms m_forms;
};

// A plain package of n bytes (n >= 12) whose length word is n - 12.
std::string Package(size_t n, uint32_t seq = 1) {
  std::string p(n, '\0');
  p[0] = 67;
  p[4] = static_cast<char>(seq);
  const uint32_t body = static_cast<uint32_t>(n - 12);
  for (int i = 0; i < 4; ++i) p[8 + i] = static_cast<char>(body >> (8 * i));
  for (size_t i = 12; i < n; ++i) p[i] = static_cast<char>('a' + i % 26);
  return p;
}

std::string WithoutLengthWord(const std::string& package) {
  return package.substr(0, 8) + package.substr(12);
}

class HubClientShubTest : public HubEngineTest {
 protected:
  void BeforeTearDown() override {
    On([&] { command_.reset(); });
  }
  int32_t Send(uint16_t port, Forms forms, const std::string& package) {
    int32_t ret = -99;
    On([&] {
      command_ = std::make_unique<RawCommand>(&receiver_, port, forms);
      ret = command_->Send(package);
    });
    return ret;
  }

  Receiver receiver_;
  std::unique_ptr<RawCommand> command_;
};

TEST_F(HubClientShubTest, ContentLengthOfEveryFormAndTheHubReadsThePackage) {
  TestHubKeys keys;
  ASSERT_TRUE(keys.ok());
  FakeHub hub(keys.PrivatePemPath());
  ASSERT_NE(hub.port(), 0);
  struct Combo {
    const char* name;
    Forms forms;
  } combos[] = {
      {"plain", {false, false, ""}},
      {"package key", {true, false, ""}},
      {"RSA alone", {false, true, ""}},
      {"both keys", {true, true, ""}},
      {"gateway with both keys", {true, true, "tok-1"}},
  };
  int k = 0;
  for (const auto& c : combos) {
    Json::Value script;
    script["package_key"] = c.forms.packageKey;
    script["default"]["do"] = "reply";
    script["default"]["plain"] = HexOf(Package(20, 9));
    hub.Script(script);
    for (size_t n : {12, 13, 27, 28, 100}) {
      SCOPED_TRACE(std::string(c.name) + " n=" + std::to_string(n));
      const std::string package = Package(n);
      ASSERT_EQ(Send(hub.port(), c.forms, package), 0);
      ASSERT_TRUE(WaitUntil([&] { return receiver_.Results() == static_cast<size_t>(k + 1); }));
      ++k;
      const uint32_t expected = HubClientSHUB::ContentLength(
          static_cast<uint32_t>(n), c.forms.packageKey, c.forms.rsa, !c.forms.token.empty());
      const std::vector<Json::Value> requests = hub.Requests();
      ASSERT_EQ(requests.size(), static_cast<size_t>(k));
      const Json::Value& r = requests.back();
      EXPECT_EQ(r["body_len"].asUInt(), expected);
      EXPECT_EQ(r["headers"]["content-length"].asString(), std::to_string(expected));
      // Under the package key the length word carries the ciphertext's
      // length; every other byte arrives as it was built.
      const std::string plain = BytesOfHex(r["plain"].asString());
      ASSERT_EQ(plain.size(), package.size()) << r["forms"].toStyledString();
      EXPECT_EQ(WithoutLengthWord(plain), WithoutLengthWord(package));
      EXPECT_EQ(r["headers"]["host"].asString(), "res.res.res.res:" + std::to_string(hub.port()));
      EXPECT_EQ(r["request"].asString(), "POST / HTTP/1.1");
      if (!c.forms.token.empty()) {
        EXPECT_EQ(r["headers"]["authorization"].asString(), "Bearer tok-1");
      }
      ASSERT_EQ(receiver_.failures.size(), 0u);
      EXPECT_EQ(WithoutLengthWord(receiver_.bodies.back()), WithoutLengthWord(Package(20, 9)))
          << "the reply decrypts";
    }
  }
  // The formula itself, for the record.
  EXPECT_EQ(HubClientSHUB::ContentLength(12, true, false, false), 28u);
  EXPECT_EQ(HubClientSHUB::ContentLength(28, true, false, false), 44u);
  EXPECT_EQ(HubClientSHUB::ContentLength(27, false, true, false), 176u);
  EXPECT_EQ(HubClientSHUB::ContentLength(100, true, true, true), 260u);
}

TEST_F(HubClientShubTest, ASilentHubSeesSixPostsThenTheQueryFails115009) {
  FakeHub hub;
  Json::Value script;
  script["default"]["do"] = "silent";
  hub.Script(script);
  ASSERT_EQ(Send(hub.port(), Forms{}, Package(40)), 0);
  const int64_t waits[] = {60000, 62000, 64000, 66000, 68000, 70000};
  for (size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(WaitUntil([&] { return hub.Requests().size() == i + 1; }));
    Advance(waits[i] - 1);
    EXPECT_EQ(receiver_.Results(), 0u);
    EXPECT_EQ(ArmedTimers(), 1u) << "still waiting";
    Advance(1);
  }
  ASSERT_TRUE(WaitUntil([&] { return receiver_.Results() == 1; }));
  EXPECT_EQ(receiver_.failures, std::vector<int>{115009});
  EXPECT_EQ(hub.Requests().size(), 6u);
}

TEST_F(HubClientShubTest, ARefusedConnectionIsResentAfterTwoThenFourSeconds) {
  const int closed = ClosedLoopbackPort();
  ASSERT_GT(closed, 0);
  ASSERT_EQ(Send(static_cast<uint16_t>(closed), Forms{}, Package(40)), 0);
  for (int64_t wait : {2000, 4000, 6000}) {
    SCOPED_TRACE(wait);
    // The refusal arms the resend in place of the time-out.
    ASSERT_TRUE(
        WaitUntil([&] { return command_->Client()->GetState() == HubClientSHUB::kConnectError; }));
    EXPECT_EQ(ArmedTimers(), 1u);
    Advance(wait - 1);
    EXPECT_EQ(command_->Client()->GetState(), HubClientSHUB::kConnectError) << "no resend yet";
    std::string state;
    On([&] {
      driver_.Advance(1);
      state = command_->Client()->GetCurStateDescription();
    });
    EXPECT_EQ(state, "SHUB: CONNECT_TIMEOUT") << "the resend goes through the time-out path";
  }
  EXPECT_EQ(receiver_.Results(), 0u);
}

TEST_F(HubClientShubTest, GatewayAndShortRepliesFailBeforeAnyDecryption) {
  FakeHub hub;
  struct Case {
    const char* name;
    const char* action;
    int statusWord;
    std::string body;
    int code;
  } cases[] = {
      {"a gateway reply of 3 bytes", "raw", 0, "000000", 115018},
      {"status 202, garbage behind", "gateway", 202, "ffffffffff", 115023},
      {"status 305", "gateway", 305, "", 115024},
      {"another status", "gateway", 7, "", 115025},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json::Value script;
    script["default"]["do"] = c.action;
    script["default"]["status_word"] = c.statusWord;
    script["default"]["body"] = c.body;
    hub.Script(script);
    const size_t before = receiver_.Results();
    ASSERT_EQ(Send(hub.port(), Forms{true, false, "tok"}, Package(30)), 0);
    ASSERT_TRUE(WaitUntil([&] { return receiver_.Results() == before + 1; }));
    EXPECT_EQ(receiver_.failures.back(), c.code);
  }
  // With the package key on, a reply of 12 bytes is too short.
  Json::Value script;
  script["default"]["do"] = "raw";
  script["default"]["body"] = HexOf(Package(12));
  hub.Script(script);
  const size_t before = receiver_.Results();
  ASSERT_EQ(Send(hub.port(), Forms{}, Package(30)), 0);
  ASSERT_TRUE(WaitUntil([&] { return receiver_.Results() == before + 1; }));
  EXPECT_EQ(receiver_.failures.back(), 115018);
}

TEST_F(HubClientShubTest, RetryWhileRunningIsRefused) {
  FakeHub hub;
  Json::Value script;
  script["default"]["do"] = "silent";
  hub.Script(script);
  ASSERT_EQ(Send(hub.port(), Forms{}, Package(30)), 0);
  int ret = 0;
  On([&] { ret = command_->Client()->Retry(1, 1000); });
  EXPECT_EQ(ret, 115013);
  On([&] {
    HubClientSHUB idle("hub.test", hub.port(), 1);
    EXPECT_EQ(idle.Retry(1, 1000), 115013) << "nothing built yet";
    EXPECT_EQ(idle.Start(nullptr), 115001);
    EXPECT_EQ(idle.SetParam(static_cast<HubClientParamType>(9), 1), 115012);
  });
}

}  // namespace
