// The PHUB IPv6 client against the python3 fake hub's PHUB form, on an
// engine thread whose timers run on a manual clock: the header keys, the
// content the fake reads, the replies it refuses and resends, the state
// after a time-out, and the IPv6 preference of the name answer.
#include "hub_client/hub_client_phub_ipv6.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

#include "hub_client/fake_hub_test_util.h"
#include "hub_client/hub_engine_test_util.h"
#include "hub_client/raw_hub_command_test_util.h"
#include "query/hub_clients_manager.h"
#include "query/hub_codec_test_util.h"
#include "utility/python_oracle_test_util.h"
#include "utility/qj_errno.h"

namespace phub_ipv6_test {

struct Options {
  bool longHeader = false;
  bool encrypt = true;
  int32_t preference = -1;  // -1: not set
  int32_t retries = -1;     // -1: the client's default
  std::string host = "hub.test";
  std::string path = "/query";
};

using raw_hub_test::Receiver;

// Sends a package of its own through the manager's PHUB client and hands
// back the plain reply.
class RawCommand : public raw_hub_test::RawHubCommand {
 public:
  RawCommand(IQueryHubEvent* receiver, uint16_t port, Options options)
      : RawHubCommand(6, receiver), m_port(port), m_options(std::move(options)) {}
  HubClientPHubIPv6* Client() const {
    return dynamic_cast<HubClientPHubIPv6*>(GetAttachedClient());
  }

 protected:
  IHubClient* GetHubClient() override {
    return HubClientsManager::get(HUB_TYPE_PHUB_IPV6, m_options.host, m_port, GetProtocolId());
  }
  void InitSetClient(IHubClient* client) override {
    client->SetParam(HUB_PARAM_PACKAGE_KEY, m_options.encrypt);
    client->SetParamText(HUB_PARAM_URL_PATH, m_options.path);
    client->SetParam(HUB_PARAM_LONG_HEADER, m_options.longHeader);
    if (m_options.preference >= 0)
      client->SetParam(HUB_PARAM_IPV6_PREFERENCE, m_options.preference);
    if (m_options.retries >= 0) client->SetParam(HUB_PARAM_RETRIES, m_options.retries);
  }

 private:
  uint16_t m_port;
  Options m_options;
};

void Le32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

// A package of n bytes (n >= the header) whose body-length word is its body
// length: framing C with command 17, or framing D with command 1.
std::string Package(size_t n, bool longHeader, uint32_t seq = 7) {
  std::string p;
  if (longHeader) {
    Le32(p, 2);
    Le32(p, 0);
    Le32(p, seq);
    Le32(p, 1);
    Le32(p, static_cast<uint32_t>(n - 20));
  } else {
    Le32(p, 1);
    p.push_back(17);
    Le32(p, seq);
    Le32(p, static_cast<uint32_t>(n - 13));
  }
  for (size_t i = p.size(); i < n; ++i) p.push_back(static_cast<char>('a' + i % 26));
  return p;
}

class HubClientPHubIPv6Test : public HubEngineTest {
 protected:
  void BeforeTearDown() override {
    On([&] { command_.reset(); });
  }
  int32_t Send(uint16_t port, Options options, const std::string& package) {
    int32_t ret = -99;
    On([&] {
      command_ = std::make_unique<RawCommand>(&receiver_, port, std::move(options));
      ret = command_->Send(package);
    });
    return ret;
  }
  std::string StateText() {
    std::string text;
    On([&] {
      text =
          command_->Client() != nullptr ? command_->Client()->GetCurStateDescription() : "(none)";
    });
    return text;
  }

  Receiver receiver_;
  std::unique_ptr<RawCommand> command_;
};

TEST(HubClientPHubIPv6KeyTest, TheReplyKeyIsNotTheRequestKey) {
  // Version 1, sequence 7, in both header sizes.
  for (bool longHeader : {false, true}) {
    SCOPED_TRACE(longHeader ? "20-byte header" : "13-byte header");
    std::string header(longHeader ? 20 : 13, '\0');
    header[0] = 1;
    header[longHeader ? 8 : 5] = 7;
    uint8_t request[16], reply[16];
    HubClientPHubIPv6::HeaderKey(reinterpret_cast<const uint8_t*>(header.data()), longHeader, false,
                                 request);
    HubClientPHubIPv6::HeaderKey(reinterpret_cast<const uint8_t*>(header.data()), longHeader, true,
                                 reply);
    const auto md5 = RunPythonOracle(
        "import hashlib\nprint(hashlib.md5(bytes.fromhex('0100000007000000')).hexdigest())\n"
        "print(hashlib.md5(bytes.fromhex('0700000001000000')).hexdigest())");
    ASSERT_TRUE(md5.has_value());
    EXPECT_EQ(HexOf(std::string(reinterpret_cast<char*>(request), 16)) + "\n" +
                  HexOf(std::string(reinterpret_cast<char*>(reply), 16)) + "\n",
              *md5);
  }
}

TEST_F(HubClientPHubIPv6Test, TheFakeCountsTheContentLengthAndReadsThePackageOfBothHeaderSizes) {
  FakeHub hub;
  int k = 0;
  for (bool longHeader : {false, true}) {
    const uint32_t h = longHeader ? 20 : 13;
    const std::string path = longHeader ? "/querypeer" : "/query";
    Json::Value script;
    script["default"]["do"] = "reply";
    script["default"]["plain"] = HexOf(Package(h + 21, longHeader, 9));
    hub.Script(script);
    for (uint32_t n : {h + 1, h + 15, h + 16, h + 17, h + 100}) {
      SCOPED_TRACE(path + " n=" + std::to_string(n));
      const std::string package = Package(n, longHeader);
      Options options;
      options.longHeader = longHeader;
      options.path = path;
      ASSERT_EQ(Send(hub.port(), options, package), 0);
      ASSERT_TRUE(WaitUntil([&] { return receiver_.Results() == static_cast<size_t>(k + 1); }));
      ++k;
      const uint32_t expected = h + ((n - h) / 16) * 16 + 16;
      EXPECT_EQ(HubClientPHubIPv6::ContentLength(n, longHeader, true), expected);
      const std::vector<Json::Value> requests = hub.Requests();
      ASSERT_EQ(requests.size(), static_cast<size_t>(k));
      const Json::Value& r = requests.back();
      EXPECT_EQ(r["body_len"].asUInt(), expected);
      EXPECT_EQ(r["headers"]["content-length"].asString(), std::to_string(expected));
      EXPECT_EQ(r["headers"]["host"].asString(), "hub.test:" + std::to_string(hub.port()));
      EXPECT_EQ(r["headers"]["connection"].asString(), "close");
      EXPECT_EQ(r["request"].asString(), "POST " + path + " HTTP/1.1");
      // The sent header carries the encrypted length; once decrypted the
      // package is the one built.
      const std::string body = BytesOfHex(r["body"].asString());
      std::string lengthWord;
      Le32(lengthWord, expected - h);
      EXPECT_EQ(body.substr(longHeader ? 16 : 9, 4), lengthWord);
      EXPECT_EQ(r["plain"].asString(), HexOf(package)) << r["error"].asString();
      ASSERT_EQ(receiver_.failures.size(), 0u);
      EXPECT_EQ(receiver_.bodies.back(), Package(h + 21, longHeader, 9)) << "the reply decrypts";
    }
  }
}

TEST_F(HubClientPHubIPv6Test, PackagesWithNoBodyCannotGoEncrypted) {
  struct Case {
    const char* name;
    bool longHeader;
    bool encrypt;
    size_t n;
    int32_t ret;
  } cases[] = {
      {"13-byte package, encrypted", false, true, 13, 115006},
      {"20-byte package, long header, encrypted", true, true, 20, 115006},
      {"12 bytes: shorter than the header", false, false, 12, 115004},
      {"19 bytes under the long header", true, true, 19, 115004},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Options options;
    options.longHeader = c.longHeader;
    options.encrypt = c.encrypt;
    EXPECT_EQ(Send(1, options, std::string(c.n, '\0')), c.ret);
  }
  EXPECT_EQ(ArmedTimers(), 0u);
}

TEST_F(HubClientPHubIPv6Test, AReplyOfThirteenBytesIsResentAsAFailedExchange) {
  FakeHub hub;
  Json::Value script;
  script["actions"][0]["do"] = "raw";
  script["actions"][0]["body"] = HexOf(Package(13, false));
  script["default"]["do"] = "reply";
  script["default"]["plain"] = HexOf(Package(30, false, 9));
  hub.Script(script);
  ASSERT_EQ(Send(hub.port(), Options{}, Package(40, false)), 0);
  // The refused reply arms the resend in place of the time-out.
  ASSERT_TRUE(WaitUntil([&] { return command_->Client()->LastTimerMs() == 2000; }));
  EXPECT_EQ(ArmedTimers(), 1u);
  Advance(1999);
  EXPECT_EQ(hub.Requests().size(), 1u);
  Advance(1);
  ASSERT_TRUE(WaitUntil([&] { return receiver_.Results() == 1; }));
  EXPECT_EQ(hub.Requests().size(), 2u);
  ASSERT_EQ(receiver_.bodies.size(), 1u);
  EXPECT_EQ(receiver_.bodies[0], Package(30, false, 9));
}

TEST_F(HubClientPHubIPv6Test,
       GarbageRepliesAreResentUntilTheRetriesAreSpentThenTheQueryFails115011) {
  FakeHub hub;
  Json::Value script;
  script["default"]["do"] = "raw";
  script["default"]["body"] = "0102030405060708090a0b0c0d0e";  // 14 bytes
  hub.Script(script);
  ASSERT_EQ(Send(hub.port(), Options{}, Package(40, false)), 0);
  // Six exchanges in all; resend k waits 2 s x k.
  size_t seen = 0;
  for (uint32_t wait : {2000, 4000, 6000, 8000, 10000}) {
    SCOPED_TRACE(wait);
    ++seen;
    ASSERT_TRUE(WaitUntil([&] { return command_->Client()->LastTimerMs() == wait; }));
    EXPECT_EQ(hub.Requests().size(), seen);
    EXPECT_EQ(ArmedTimers(), 1u);
    Advance(wait - 1);
    EXPECT_EQ(hub.Requests().size(), seen);
    Advance(1);
    ASSERT_TRUE(WaitUntil([&] { return hub.Requests().size() == seen + 1; }));
  }
  ASSERT_TRUE(WaitUntil([&] { return receiver_.Results() == 1; }));
  EXPECT_EQ(receiver_.failures, std::vector<int>{115011});
  EXPECT_EQ(hub.Requests().size(), 6u);
  EXPECT_EQ(ArmedTimers(), 0u);
}

TEST_F(HubClientPHubIPv6Test, AfterATimeOutTheStateReadsConnectError) {
  FakeHub hub;
  Json::Value script;
  script["default"]["do"] = "silent";
  hub.Script(script);
  ASSERT_EQ(Send(hub.port(), Options{}, Package(40, false)), 0);
  ASSERT_TRUE(WaitUntil([&] { return hub.Requests().size() == 1; }));
  EXPECT_EQ(StateText(), "PHubIPv6: UNKNOW");
  Advance(59999);
  EXPECT_EQ(StateText(), "PHubIPv6: UNKNOW");
  Advance(1);
  EXPECT_EQ(StateText(), "PHubIPv6: CONNECT_ERROR");
  ASSERT_TRUE(WaitUntil([&] { return hub.Requests().size() == 2; })) << "sent again";
  EXPECT_EQ(receiver_.Results(), 0u);
}

TEST_F(HubClientPHubIPv6Test, AnIPv4OnlyNameNeverConnectsUnderPreferenceOneAndDoesUnderTwo) {
  resolver_.Answer("v4only.test", {"127.0.0.1"});
  FakeHub hub;
  Json::Value script;
  script["default"]["do"] = "reply";
  script["default"]["plain"] = HexOf(Package(30, false, 9));
  hub.Script(script);

  Options only6;
  only6.host = "v4only.test";
  only6.preference = 1;
  only6.retries = 0;
  ASSERT_EQ(Send(hub.port(), only6, Package(40, false)), 0);
  ASSERT_TRUE(WaitUntil([&] { return receiver_.Results() == 1; }));
  EXPECT_EQ(receiver_.failures, std::vector<int>{QJ_ERR_HUB_NO_FITTING_ADDRESS});
  EXPECT_EQ(hub.Requests().size(), 0u);

  Options prefer6 = only6;
  prefer6.preference = 2;
  ASSERT_EQ(Send(hub.port(), prefer6, Package(40, false)), 0);
  ASSERT_TRUE(WaitUntil([&] { return receiver_.Results() == 2; }));
  EXPECT_EQ(receiver_.bodies.size(), 1u);
  EXPECT_EQ(hub.Requests().size(), 1u);
}

// Whether the fake on that port also listens on ::1 (it does where the host
// has ::1 and the port is free there).
bool FakeOnIpv6Loopback(uint16_t port) {
  const int fd = socket(AF_INET6, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_port = htons(port);
  a.sin6_addr = in6addr_loopback;
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
  close(fd);
  return ok;
}

TEST_F(HubClientPHubIPv6Test, ANameWithBothFamiliesIsReachedOverIPv6UnderPreferenceOne) {
  FakeHub hub;
  if (!FakeOnIpv6Loopback(hub.port())) GTEST_SKIP() << "::1 is missing on this host";
  resolver_.Answer("dual.test", {"127.0.0.1", "::1"});
  Json::Value script;
  script["default"]["do"] = "reply";
  script["default"]["plain"] = HexOf(Package(30, false, 9));
  hub.Script(script);
  Options only6;
  only6.host = "dual.test";
  only6.preference = 1;
  ASSERT_EQ(Send(hub.port(), only6, Package(40, false)), 0);
  ASSERT_TRUE(WaitUntil([&] { return receiver_.Results() == 1; }));
  EXPECT_EQ(receiver_.bodies.size(), 1u);
  ASSERT_EQ(hub.Requests().size(), 1u);
  EXPECT_EQ(hub.Requests()[0]["headers"]["host"].asString(),
            "dual.test:" + std::to_string(hub.port()));
}

TEST_F(HubClientPHubIPv6Test, ParametersItDoesNotKnowAreRefused) {
  On([] {
    HubClientPHubIPv6 client("hub.test", 1, 1);
    EXPECT_EQ(client.SetParam(HUB_PARAM_RSA_KEY_WRAP, 1), 115012);
    EXPECT_EQ(client.SetParamText(HUB_PARAM_TASK_TOKEN, "t"), 115012);
    EXPECT_EQ(client.Retry(1, 1000), 115013) << "nothing built yet";
    EXPECT_EQ(client.Start(nullptr), 115001);
  });
}

}  // namespace phub_ipv6_test
