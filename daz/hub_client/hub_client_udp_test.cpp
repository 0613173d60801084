// The UDP hub client against the python3 fake hub's UDP endpoint, on the
// manual clock: resolution by family, resends and time-outs, reuse of the
// socket, release while the close is pending, and datagrams from other
// senders.
#include "hub_client/hub_client_udp.h"

#include <gtest/gtest.h>
#include <json/value.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hub_client/fake_hub_test_util.h"
#include "hub_client/hub_client_test_util.h"
#include "hub_client/hub_engine_test_util.h"
#include "query/hub_clients_manager.h"
#include "query/hub_codec_test_util.h"
#include "query/hub_protocol.h"
#include "utility/slog_capture.h"

namespace hub_client_udp_test {

// A command that hands the client a fixed package and records what comes
// back.
class Command : public IHubProtocol {
 public:
  explicit Command(std::string package) : IHubProtocol(1, nullptr), package_(std::move(package)) {}
  const uint8_t* GetPlainPack(uint32_t& length) override {
    length = static_cast<uint32_t>(package_.size());
    return reinterpret_cast<const uint8_t*>(package_.data());
  }
  void OnPlainPackage(const uint8_t* data, uint32_t length) override {
    std::lock_guard<std::mutex> lock(m);
    answers.emplace_back(data != nullptr ? std::string(reinterpret_cast<const char*>(data), length)
                                         : "<sent>");
  }
  void OnQueryFailed(int32_t code) override {
    std::lock_guard<std::mutex> lock(m);
    failures.push_back(code);
  }
  size_t Results() {
    std::lock_guard<std::mutex> lock(m);
    return answers.size() + failures.size();
  }
  std::mutex m;
  std::vector<std::string> answers;
  std::vector<int32_t> failures;

 private:
  std::string package_;
};

bool s_deleted = false;
class CountedClient : public HubClientUDP {
 public:
  using HubClientUDP::HubClientUDP;
  ~CountedClient() override { s_deleted = true; }
};

class HubClientUdpTest : public HubEngineTest {
 protected:
  void SetUp() override {
    HubEngineTest::SetUp();
    hub_ = std::make_unique<FakeHub>();
    ASSERT_NE(hub_->port(), 0);
    command_ = std::make_unique<Command>("ping-datagram");
  }
  void BeforeTearDown() override {
    On([&] {
      if (client_ != nullptr) client_->Release();
      client_ = nullptr;
      command_.reset();
    });
  }
  void UdpScript(const std::string& json) {
    Json::Value script = ParseJsonText(json);
    hub_->Script(script);
  }
  // Makes the client; maxResends < 0 keeps the default.
  void Make(const std::string& host, int32_t family, int32_t maxResends = -1) {
    On([&] {
      client_ = static_cast<HubClientUDP*>(
          HubClientsManager::get(HUB_TYPE_UDP, host, hub_->port(), 7, family));
      ASSERT_NE(client_, nullptr);
      if (maxResends >= 0) client_->SetParam(HUB_PARAM_RETRIES, static_cast<uint64_t>(maxResends));
    });
  }
  int Start() {
    int ret = -99;
    On([&] { ret = client_->Start(command_.get()); });
    return ret;
  }
  std::vector<Json::Value> Datagrams() {
    std::vector<Json::Value> out;
    for (const Json::Value& r : hub_->Requests()) {
      if (r["udp"].asBool()) out.push_back(r);
    }
    return out;
  }
  bool WaitDatagrams(size_t n) {
    for (int i = 0; i < 3000; ++i) {
      if (Datagrams().size() >= n) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  bool WaitResults(size_t n) {
    return WaitUntil([&] { return command_->Results() >= n; });
  }
  std::string State() {
    std::string s;
    On([&] { s = client_->GetCurStateDescription(); });
    return s;
  }

  std::unique_ptr<FakeHub> hub_;
  std::unique_ptr<Command> command_;
  HubClientUDP* client_ = nullptr;
};

TEST_F(HubClientUdpTest, ALiteralAddressIsUsedAsItStandsAndTheAnswerReachesTheCommand) {
  // The answer waits a second, so the state while it is awaited can be read.
  UdpScript(R"({"udp_default": {"do": "reply", "plain": "616e73776572", "delay": 1.0}})");
  SLogCapture log;
  Make("127.0.0.1", 2);
  ASSERT_EQ(Start(), 0);
  EXPECT_EQ(State(), "Requesting") << "no resolution for a literal";
  ASSERT_TRUE(WaitResults(1));
  EXPECT_EQ(resolver_.Calls(), 0);
  ASSERT_EQ(command_->answers.size(), 1u);
  EXPECT_EQ(command_->answers[0], "answer");
  EXPECT_EQ(State(), "Requested");
  ASSERT_TRUE(WaitDatagrams(1));
  EXPECT_EQ(BytesOfHex(Datagrams()[0]["plain"].asString()), "ping-datagram")
      << "the package, clear";
}

TEST_F(HubClientUdpTest, SendOnlyHearsOnceTheDatagramWentOut) {
  Make("127.0.0.1", 2);
  On([&] { client_->SetParam(HUB_PARAM_NO_RESPONSE, 1); });
  ASSERT_EQ(Start(), 0);
  ASSERT_TRUE(WaitResults(1));
  EXPECT_EQ(command_->answers.at(0), "<sent>");
  EXPECT_EQ(ArmedTimers(), 0u);
}

TEST_F(HubClientUdpTest, ANameWithOnlyIPv4AddressesFailsAnIPv6Request) {
  // Held, so the state while the name resolves can be read.
  resolver_.Block();
  Make("hub.test", 30);
  ASSERT_EQ(Start(), 0);
  resolver_.WaitCalls(1);
  EXPECT_EQ(State(), "Resolving");
  resolver_.Release();
  ASSERT_TRUE(WaitResults(1));
  ASSERT_EQ(command_->failures.size(), 1u);
  EXPECT_EQ(command_->failures[0], 115031);
  EXPECT_EQ(State(), "Failed");
  EXPECT_TRUE(Datagrams().empty());
}

TEST_F(HubClientUdpTest, AResolutionRunningPastTheTimeOutFails119204) {
  resolver_.Answer("slow.test", {"127.0.0.1"});
  resolver_.Block();
  Make("slow.test", 2);
  ASSERT_EQ(Start(), 0);
  resolver_.WaitCalls(1);
  Advance(10000);
  ASSERT_TRUE(WaitResults(1));
  EXPECT_EQ(command_->failures.at(0), 119204);
  resolver_.Release();
  // The answer that comes now was cancelled with the failure.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(command_->Results(), 1u);
  EXPECT_TRUE(Datagrams().empty());
}

TEST_F(HubClientUdpTest, ThreeDatagramsTenSecondsApartThenFailure) {
  UdpScript(R"({"udp_default": {"do": "silent"}})");
  Make("hub.test", 2);
  ASSERT_EQ(Start(), 0);
  ASSERT_TRUE(WaitDatagrams(1));
  for (size_t k = 2; k <= 3; ++k) {
    Advance(9999);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(Datagrams().size(), k - 1);
    Advance(1);
    ASSERT_TRUE(WaitDatagrams(k));
  }
  EXPECT_EQ(command_->Results(), 0u);
  Advance(10000);
  ASSERT_TRUE(WaitResults(1));
  EXPECT_EQ(command_->failures.at(0), 119207);
  EXPECT_EQ(Datagrams().size(), 3u);
}

TEST_F(HubClientUdpTest, WithoutResendsOneDatagramFailsAfterTenSecondsAndALateReplyIsIgnored) {
  UdpScript(R"({"udp_default": {"do": "reply", "plain": "6c617465", "delay": 1.0}})");
  SLogCapture log;
  Make("127.0.0.1", 2, 0);
  ASSERT_EQ(Start(), 0);
  ASSERT_TRUE(WaitDatagrams(1));
  Advance(10000);
  ASSERT_TRUE(WaitResults(1));
  EXPECT_EQ(command_->failures.at(0), 119207);
  EXPECT_EQ(State(), "Failed");
  // The reply comes a second later and changes nothing.
  ASSERT_TRUE(WaitUntil([&] { return log.Count("datagram ignored") > 0; }));
  EXPECT_EQ(command_->Results(), 1u);
  EXPECT_EQ(Datagrams().size(), 1u);
}

TEST_F(HubClientUdpTest, ASecondStartAfterAnAnswerReusesSocketAndAddress) {
  UdpScript(R"({"udp_default": {"do": "echo"}})");
  SLogCapture log;
  Make("hub.test", 2);
  ASSERT_EQ(Start(), 0);
  ASSERT_TRUE(WaitResults(1));
  EXPECT_EQ(State(), "Requested");
  EXPECT_EQ(Start(), 0);
  EXPECT_EQ(State(), "Requested") << "sent at once, no new resolution";
  ASSERT_TRUE(WaitResults(2));
  ASSERT_TRUE(WaitDatagrams(2));
  const std::vector<Json::Value> d = Datagrams();
  EXPECT_EQ(d[0]["from"][1].asUInt(), d[1]["from"][1].asUInt()) << "the same socket";
  EXPECT_EQ(command_->answers.size(), 2u);
}

TEST_F(HubClientUdpTest, ReleaseWhileTheCloseIsPendingDeletesAfterTheCloseEvent) {
  UdpScript(R"({"udp_default": {"do": "echo"}})");
  s_deleted = false;
  On([&] { client_ = new CountedClient("127.0.0.1", hub_->port(), 8, 2); });
  ASSERT_EQ(Start(), 0);
  ASSERT_TRUE(WaitResults(1));
  On([&] {
    client_->Release();
    EXPECT_FALSE(s_deleted) << "the socket's close is still on its way";
  });
  client_ = nullptr;
  EXPECT_TRUE(WaitUntil([] { return s_deleted; }));
}

TEST_F(HubClientUdpTest, ADatagramFromAnotherPortIsDroppedAndTheHubsAnswerTaken) {
  UdpScript(R"({"udp_default": {"do": "reply", "plain": "68756221", "stray": "666f726765640a"}})");
  SLogCapture log;
  Make("127.0.0.1", 2);
  ASSERT_EQ(Start(), 0);
  ASSERT_TRUE(WaitResults(1));
  ASSERT_EQ(command_->answers.size(), 1u);
  EXPECT_EQ(command_->answers[0], "hub!");
  EXPECT_EQ(log.Count("datagram from another sender dropped"), 1);
}

}  // namespace hub_client_udp_test
