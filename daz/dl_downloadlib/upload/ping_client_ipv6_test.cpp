// The IPv6 ping client's timing on a manual clock, with a command client
// that answers by hand; and the ping and logout packages against the
// python3 fake hub over UDP on ::1.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "hub_client/fake_hub_client.h"
#include "hub_client/fake_hub_test_util.h"
#include "hub_client/hub_engine_test_util.h"
#include "query/hub_codec_test_util.h"
#include "ptl/ptl.h"
#include "qj_stat/stat_appid.h"
#include "upload/ping_client_ipv6.h"
#include "utility/permission_control.h"
#include "utility/global_info.h"
#include "utility/python_oracle_test_util.h"
#include "utility/singleton_ex.h"

namespace ping_client_ipv6_test {

class PingClientTest : public HubEngineTest {
 protected:
  void SetUp() override {
    HubEngineTest::SetUp();
    On([&] { ping_ = std::make_unique<PingClientIPv6>(); });
  }
  void BeforeTearDown() override {
    On([&] { ping_.reset(); });
  }
  size_t Count(int32_t type) {
    size_t n = 0;
    On([&] { n = client_.Count(type); });
    return n;
  }
  void AnswerInterval(uint32_t seconds) {
    On([&] {
      auto* r = new PingIPv6Response;
      r->pingInterval = seconds;
      EXPECT_TRUE(client_.Answer(kProtocolPingIPv6, r));
    });
    // The answer arrives on a later loop turn.
    EXPECT_TRUE(WaitUntil([&] { return !ping_->InFlight(); }));
  }
  void Fail(int32_t code) {
    On([&] { EXPECT_TRUE(client_.Fail(kProtocolPingIPv6, code)); });
    EXPECT_TRUE(WaitUntil([&] { return !ping_->InFlight(); }));
  }
  uint64_t Next() {
    uint64_t n = 0;
    On([&] { n = ping_->NextPingTick() - ping_->LastSendTick(); });
    return n;
  }
  uint32_t Poll() {
    uint32_t r = 0;
    On([&] { r = ping_->Poll(); });
    return r;
  }

  FakeHubCommandClient client_;
  std::unique_ptr<PingClientIPv6> ping_;
};

TEST_F(PingClientTest, IntervalsOutsideTheRangeKeepTheOldOne) {
  ScopedHubCommandClient scoped(&client_);
  EXPECT_EQ(Poll(), 0xFFFFFFFFu);
  On([&] {
    ping_->SetUploadListenPorts(4001, 4002);
    ping_->UpdateTransferInfo(500, 300, 2, 8);
    ping_->UpdateTransferInfo(100, 900, 3, 8);
    EXPECT_EQ(ping_->Start(), 0u);
  });
  EXPECT_EQ(Count(kProtocolPingIPv6), 1u);
  EXPECT_EQ(Poll(), 2u);  // in flight
  On([&] {
    const auto* p = client_.LastParam<PingIPv6Param>(kProtocolPingIPv6);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->tcpUploadListenPort, 4001);
    EXPECT_EQ(p->maxDownloadSpeed, 500u);
    EXPECT_EQ(p->maxUploadSpeed, 900u);
    EXPECT_EQ(p->downloadingSpeed, 100u);
    EXPECT_EQ(p->currentConnectionNum, 3u);
  });
  struct Case {
    uint32_t seconds;
    uint32_t interval;
  };
  const Case cases[] = {{0, 120000}, {601, 120000}, {600, 600000}, {1, 1000}, {0, 1000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    AnswerInterval(c.seconds);
    On([&] { EXPECT_EQ(ping_->IntervalMs(), c.interval); });
    EXPECT_EQ(Next(), c.interval);
    EXPECT_EQ(Poll(), 2u);  // not due
    Advance(c.interval);
    EXPECT_EQ(Poll(), 0u);
  }
}

TEST_F(PingClientTest, ConnectTimeoutsRetryTwiceAfterTenSeconds) {
  ScopedHubCommandClient scoped(&client_);
  On([&] { ping_->Start(); });
  const uint64_t expected[] = {10000, 10000, 120000, 10000};
  for (uint64_t e : expected) {
    Fail(PingClientIPv6::kConnectTimeout);
    EXPECT_EQ(Next(), e);
    Advance(static_cast<int64_t>(e));
    EXPECT_EQ(Poll(), 0u);
  }
  // Another failure waits the whole interval and clears the count.
  Fail(115010);
  EXPECT_EQ(Next(), 120000u);
}

TEST_F(PingClientTest, StopSendsOneLogoutAndLateAnswersChangeNothing) {
  ScopedHubCommandClient scoped(&client_);
  On([&] {
    EXPECT_EQ(ping_->Stop(), 0u);  // not started
    ping_->Start();
    EXPECT_EQ(ping_->Stop(), 0u);
  });
  EXPECT_EQ(Count(kProtocolLogoutIPv6), 1u);
  On([&] {
    EXPECT_FALSE(ping_->IsStarted());
    EXPECT_FALSE(client_.Fail(kProtocolPingIPv6, PingClientIPv6::kConnectTimeout));
    EXPECT_EQ(ping_->Poll(), 0xFFFFFFFFu);
  });
}

// The ping's package as a test builds it.
class PingProbe : public ProtocolPingIPv6 {
 public:
  PingProbe() : ProtocolPingIPv6(nullptr) {}
  std::string Package(PingIPv6Param* p) {
    SetQueryParam(p);
    uint32_t n = 0;
    const uint8_t* d = GetPlainPack(n);
    return std::string(reinterpret_cast<const char*>(d), n);
  }
};
class LogoutProbe : public ProtocolLogoutIPv6 {
 public:
  LogoutProbe() : ProtocolLogoutIPv6(nullptr) {}
  std::string Package() {
    PingLogoutIPv6Param p;
    SetQueryParam(&p);
    uint32_t n = 0;
    const uint8_t* d = GetPlainPack(n);
    return std::string(reinterpret_cast<const char*>(d), n);
  }
};

// One datagram to the fake on ::1 and its answer ("" none within 10 s).
std::string Exchange(uint16_t port, const std::string& datagram, bool answer) {
  const int fd = socket(AF_INET6, SOCK_DGRAM, 0);
  EXPECT_GE(fd, 0);
  sockaddr_in6 to{};
  to.sin6_family = AF_INET6;
  to.sin6_port = htons(port);
  to.sin6_addr = in6addr_loopback;
  sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
  std::string out;
  pollfd p{fd, POLLIN, 0};
  if (answer && poll(&p, 1, 10000) == 1) {
    char buffer[2048];
    const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
    if (n > 0) out.assign(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return out;
}

TEST(PingPackageTest, PingAndLogoutReachTheFakeWithTheirOwnSequences) {
  FakeHub hub;
  ASSERT_NE(hub.port(), 0);
  GlobalInfo* info = SingletonEx<GlobalInfo>::CreateInstance();
  const std::string key = "AK", name = "app", version = "1.2.3", peer = "PEER000000000016",
                    guid = "G", path = "/tmp";
  info->SetSystemInfo(key.data(), key.size(), name.data(), name.size(), version.data(),
                      version.size(), peer.data(), peer.size(), guid.data(), guid.size(),
                      path.data(), path.size(), nullptr, 0, nullptr, 0, 9, false);
  Json::Value script;
  script["ping_answer"]["PingInterval"] = 300;
  script["ping_answer"]["ClientIP"]["hex"] = "20010db8000000000000000000000001";
  hub.Script(script);

  ProtocolPingIPv6::ResetSequences();
  PingIPv6Param param;
  param.tcpUploadListenPort = 4001;
  param.udpUploadListenPort = 4002;
  param.uploadingSpeed = 77;
  std::string tenth;
  for (int i = 0; i < 10; ++i) {
    PingProbe probe;  // a new ping object every time
    tenth = probe.Package(&param);
  }
  LogoutProbe logout;
  const std::string bye = logout.Package();
  EXPECT_EQ(ProtocolPingIPv6::LastSeq(), 10u);
  EXPECT_EQ(ProtocolLogoutIPv6::LastSeq(), 1u);

  const std::string reply = Exchange(hub.port(), tenth, true);
  Exchange(hub.port(), bye, false);
  ASSERT_TRUE([&] {
    for (int i = 0; i < 2000 && hub.Requests().size() < 2; ++i) usleep(5000);
    return hub.Requests().size() == 2;
  }());
  const std::vector<Json::Value> seen = hub.Requests();
  EXPECT_TRUE(seen[0]["udp"].asBool());
  EXPECT_EQ(seen[0]["ping"]["header"]["seq"].asUInt(), 10u);
  EXPECT_EQ(seen[1]["ping"]["header"]["command"].asUInt(), 53u);
  EXPECT_EQ(seen[1]["ping"]["header"]["seq"].asUInt(), 1u);
  EXPECT_EQ(seen[1]["ping"]["message"]["PeerID"].asString(), peer);

  // Byte for byte the encoder's packages.
  auto expect = RunPythonOracle(
      "import sys\nsys.path.insert(0, '" + std::string(FAKE_HUB_DIR) +
      "')\nimport held_res_codec as h\n" +
      "print(h.ping_request(10, {'ProductID': 0x80000001, 'SDKVersion': '5.1020.7310.4', "
      "'PartnerID': '" +
      std::to_string(qj_stat_get_appid("AK")) + "', 'ClientVersion': '1.2.3', 'PeerID': '" + peer +
      "', 'TCPPort': 4001, 'UDPPort': 4002, 'UploadingSpeed': 77, 'PeerCapability': " +
      std::to_string(PeerCapability::GetLocalDefaultCapability(true, false)) + "}).hex())\n" +
      "print(h.logout_request(1, '" + peer + "').hex())\n");
  ASSERT_TRUE(expect.has_value());
  const std::vector<std::string> lines = SplitOracleLines(*expect);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(HexOf(tenth), lines[0]);
  EXPECT_EQ(HexOf(bye), lines[1]);

  PingIPv6Response out;
  ASSERT_EQ(ProtocolPingIPv6::ParsePlainPackage(reinterpret_cast<const uint8_t*>(reply.data()),
                                                static_cast<uint32_t>(reply.size()), out),
            0);
  EXPECT_EQ(out.pingInterval, 300u);
  EXPECT_EQ(out.clientIP, "2001:db8::1");
  SingletonEx<GlobalInfo>::DestroyInstance();
}

TEST(PingReplyTest, RepliesAndTheirFailures) {
  struct Case {
    const char* name;
    std::string body;  // the PingResp
    int32_t expect;
    const char* ip;
  };
  const std::string addr =
      std::string("\x20\x01\x0d\xb8", 4) + std::string(11, '\0') + std::string("\x02", 1);
  const std::string ip16 = std::string("\x1a\x10", 2) + addr;
  const Case cases[] = {
      {"header only", "", 115010, ""},
      {"no address", std::string("\x10\x3c", 2), 0, ""},
      {"a 16-byte address", ip16, 0, "2001:db8::2"},
      // An enum holding a value its schema does not name is read as the
      // integer it is: a failure.
      {"code -1", std::string("\x08\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01\x10\x3c", 13), 115010,
       ""},
      {"code 9", std::string("\x08\x09\x10\x3c", 4), 115010, ""},
      {"a short address gives none", std::string("\x1a\x04\x20\x01\x0d\xb8", 6), 0, ""},
      {"another code", std::string("\x08\x02", 2), 115010, ""},
      {"not a message", std::string("\xff\xff", 2), 115010, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string reply("\x01\0\0\0\x34\x01\0\0\0", 9);
    reply += static_cast<char>(c.body.size());
    reply += std::string(3, '\0');
    reply += c.body;
    PingIPv6Response out;
    EXPECT_EQ(ProtocolPingIPv6::ParsePlainPackage(reinterpret_cast<const uint8_t*>(reply.data()),
                                                  static_cast<uint32_t>(reply.size()), out),
              c.expect);
    if (c.expect == 0) {
      EXPECT_EQ(out.clientIP, c.ip);
    }
  }
}

}  // namespace ping_client_ipv6_test

namespace ping_client_ipv6_test {

// The ping client through the engine's UDP hub client to the fake on ::1:
// sequence numbers are the process's, whichever ping object sends; a stop
// sends one logout and nothing follows it. (The UDP client may send an
// unanswered datagram again: the hub's requests are counted by command and
// sequence number.)
class PingClientHubTest : public FakeHubTest {
 protected:
  void SetUp() override {
    FakeHubTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(StartHub({"ping_ipv6"}, "::1"));
    Json::Value script;
    script["ping_answer"]["PingInterval"] = 1;  // 1000 ms between pings
    hub_->Script(script);
    On([&] {
      GlobalInfo* info = SingletonEx<GlobalInfo>::CreateInstance();
      const std::string key = "AK", name = "app", version = "1.2.3", guid = "G", path = "/tmp";
      info->SetSystemInfo(key.data(), key.size(), name.data(), name.size(), version.data(),
                          version.size(), kPeer.data(), kPeer.size(), guid.data(), guid.size(),
                          path.data(), path.size(), nullptr, 0, nullptr, 0, 9, false);
      ping_ = std::make_unique<PingClientIPv6>();
    });
  }
  void BeforeTearDown() override {
    On([&] {
      ping_.reset();
      SingletonEx<GlobalInfo>::DestroyInstance();
    });
    FakeHubTest::BeforeTearDown();
  }
  // The sequence numbers of one command (53 logout, else pings) that the
  // hub saw, in the order of their first datagrams.
  std::vector<uint32_t> Seqs(bool logout) {
    std::vector<uint32_t> out;
    for (const Json::Value& r : hub_->Requests()) {
      const Json::Value& header = r["ping"]["header"];
      if (header.isNull() || (header["command"].asUInt() == 53u) != logout) continue;
      const uint32_t seq = header["seq"].asUInt();
      if (std::find(out.begin(), out.end(), seq) == out.end()) out.push_back(seq);
    }
    return out;
  }
  bool WaitForLogouts(size_t n) {
    for (int i = 0; i < 4000 && Seqs(true).size() < n; ++i) usleep(5000);
    return Seqs(true).size() == n;
  }
  // Sends the next ping and waits for its answer.
  void PingOnce() {
    On([&] { EXPECT_EQ(ping_->Poll(), 0u); });
    ASSERT_TRUE(WaitUntil([&] { return !ping_->InFlight(); }));
    On([&] { EXPECT_EQ(ping_->IntervalMs(), 1000u); });
    Advance(1000);
  }

  const std::string kPeer = "PEER000000000016";
  std::unique_ptr<PingClientIPv6> ping_;
};

TEST_F(PingClientHubTest, SequencesAreTheProcesssAndAStopSendsOneLogout) {
  ProtocolPingIPv6::ResetSequences();
  On([&] { EXPECT_EQ(ping_->Start(), 0u); });  // the first ping
  ASSERT_TRUE(WaitUntil([&] { return !ping_->InFlight(); }));
  Advance(1000);
  for (int i = 2; i <= 5; ++i) ASSERT_NO_FATAL_FAILURE(PingOnce());
  On([&] { EXPECT_EQ(ping_->Stop(), 0u); });
  // (A start destroys the held logout: it waits until the hub has it.)
  ASSERT_TRUE(WaitForLogouts(1));
  // A new ping object after the restart carries on the count.
  On([&] { EXPECT_EQ(ping_->Start(), 0u); });
  ASSERT_TRUE(WaitUntil([&] { return !ping_->InFlight(); }));
  Advance(1000);
  for (int i = 7; i <= 10; ++i) ASSERT_NO_FATAL_FAILURE(PingOnce());
  On([&] { EXPECT_EQ(ping_->Stop(), 0u); });

  ASSERT_TRUE(WaitForLogouts(2));
  const std::vector<uint32_t> pings = Seqs(false);
  ASSERT_EQ(pings.size(), 10u);
  for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(pings[i], i + 1);
  EXPECT_EQ(Seqs(true), (std::vector<uint32_t>{1, 2}));
  for (const Json::Value& r : hub_->Requests()) EXPECT_TRUE(r["udp"].asBool());

  // Nothing new after the stop while time passes.
  for (int i = 0; i < 5; ++i) {
    Advance(120000);
    On([&] { EXPECT_EQ(ping_->Poll(), 0xFFFFFFFFu); });
  }
  usleep(200000);
  EXPECT_EQ(Seqs(false).size(), 10u);
  EXPECT_EQ(Seqs(true).size(), 2u);
}

}  // namespace ping_client_ipv6_test
