// The framework library's address rotation over the real engine: the local
// host table maps one test host to 127.0.0.1, 127.0.0.2 and ::1, and nginx
// listens on the same port of each. A download through the QJ calls spreads
// its origin connections over both families once the first has connected,
// and over both IPv4 addresses once five IPv4 ones have been handed out
// (the IPv4 weight; the origin takes extra pipes for a host of several
// addresses); it goes on past an address nobody listens on, and ends as the
// source (sha1sum). The engine's log tells which address each connection
// was given, in the order they were handed out; nginx's log which addresses
// served the file and which connection it accepted first. (nginx's order of
// connections is not the engine's: on a busy machine it accepts from its
// three listening sockets in turns, and a connection closed before its
// first request is not logged at all.)
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "net_reactor/nginx_on_free_ports.h"
#include "task_manager/qj_e2e_test_util.h"
#include "utility/base64.h"
#include "utility/slog_capture.h"

namespace {

using p2sptest::Sha1sum;
using p2sptest::StatusRecorder;

constexpr uint64_t kFileSize = 6ull << 20;
constexpr int kWaitSeconds = 180;
const char kHost[] = "rotation.test";

// nginx serving `www` on one port of every listed address (IPv6 in
// brackets), each connection logged with the address it came in on.
class MultiAddressNginx {
 public:
  MultiAddressNginx(const qje2e::Folder& folder, const std::vector<std::string>& listens)
      : dir_(folder.path()) {
    const std::string& d = dir_;
    // The port and the status port chosen at run time (again when another
    // program took one, on any of the addresses, before nginx bound it).
    std::vector<int> ports;
    nginx_ = nettest::StartNginxOnFreePorts(
        d, 2,
        [&](const std::vector<int>& chosen) {
          port_ = chosen[0];
          statusPort_ = chosen[1];
          std::ostringstream conf;
          conf << qje2e::NginxConfHead(d)
               << "  log_format conn '$server_addr $connection $status $body_bytes_sent';\n"
               << "  server {";
          for (const std::string& l : listens) conf << " listen " << l << ":" << port_ << ";";
          // Capped, so that the task opens several connections at once.
          conf << " root " << folder.www() << "; access_log " << Log()
               << " conn; limit_rate 256k; }\n"
               << qje2e::NginxConfStatusTail(statusPort_);
          p2sptest::WriteFile(d + "/nginx.conf", conf.str());
        },
        ports);
    ok_ = nginx_ != nullptr && WaitLoopbackListening(statusPort_) && WaitLoopbackListening(port_);
  }

  bool ok() const { return ok_; }
  int port() const { return port_; }
  std::string Log() const { return dir_ + "/access.log"; }
  std::string ErrorLog() const { return p2sptest::ReadFile(dir_ + "/error.log"); }
  // Every request is logged once nginx holds no connection but the
  // status request.
  bool WaitIdle() const { return qje2e::WaitNginxIdle(statusPort_, 30); }
  // The address of every connection that carried a request, by the number
  // nginx gave it as it accepted it.
  std::map<unsigned long, std::string> AddressByConnection() const {
    std::map<unsigned long, std::string> out;
    std::istringstream in(p2sptest::ReadFile(Log()));
    for (std::string line; std::getline(in, line);) {
      char addr[64] = {};
      unsigned long conn = 0;
      if (std::sscanf(line.c_str(), "%63s %lu", addr, &conn) == 2) out[conn] = addr;
    }
    return out;
  }
  // The body bytes sent, by the address the connection came in on.
  std::map<std::string, uint64_t> BytesByAddress() const {
    std::map<std::string, uint64_t> out;
    std::istringstream in(p2sptest::ReadFile(Log()));
    for (std::string line; std::getline(in, line);) {
      char addr[64] = {}, conn[32] = {};
      int status = 0;
      unsigned long long bytes = 0;
      if (std::sscanf(line.c_str(), "%63s %31s %d %llu", addr, conn, &status, &bytes) != 4)
        continue;
      out[addr] += bytes;
    }
    return out;
  }

 private:
  std::string dir_;
  int port_ = 0, statusPort_ = 0;
  std::unique_ptr<nettest::ChildServer> nginx_;
  bool ok_ = false;
};

// The stored settings the engine in `dir` reads at start: one origin pipe
// more than the default for a host of several addresses, ten in all. Nine
// fill the weights with the first IPv4 address taking five and ::1 four;
// the tenth is the sixth IPv4 connection, the second IPv4 address's first.
bool StoreSettings(const std::string& dir) {
  std::filesystem::create_directories(dir + "/stat");
  p2sptest::WriteFile(dir + "/stat/setting.cfg",
                      Base64Encode(R"({"content":{"origin":{"origin_multiip_pipe_extra":6}}})"));
  return true;
}

class FrameworkAddressRotationTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(engine_.started()); }

  // Maps the test host to `addresses`, downloads the file from it and
  // checks that it ends as the source.
  void Download(const MultiAddressNginx& nginx, const std::vector<std::string>& addresses) {
    std::string json = R"([{"domain":")" + std::string(kHost) + R"(","hosts":[)";
    for (size_t i = 0; i < addresses.size(); ++i) json += (i ? ",\"" : "\"") + addresses[i] + "\"";
    json += "]}]";
    ASSERT_EQ(QJSetLocalHostResolve(json.data(), static_cast<uint32_t>(json.size()), "", 0), 9000);
    const std::string source = folder_.www() + "/film.bin";
    p2sptest::WritePattern(source, kFileSize);
    const std::string url =
        "http://" + std::string(kHost) + ":" + std::to_string(nginx.port()) + "/film.bin";
    p2sptest::TaskParam param{url, folder_.out() + "/", "film.bin", "", 0};
    TAG_TASK_PARAM p = param.Param();
    uint64_t id = 0;
    ASSERT_EQ(QJCreateP2spTask(&p, &id), 9000);
    ASSERT_EQ(QJStartTask(id), 9000);
    ASSERT_EQ(StatusRecorder::Get().Wait(id, kWaitSeconds), 1) << nginx.ErrorLog();
    EXPECT_EQ(QJReleaseTask(id), 9000);
    EXPECT_EQ(Sha1sum(folder_.out() + "/film.bin"), Sha1sum(source));
    ASSERT_TRUE(nginx.WaitIdle());
  }

  // The addresses the engine handed to the test host's connections, in
  // the order it handed them out.
  std::vector<std::string> HandedOut() const {
    std::vector<std::string> out;
    const std::string mark = std::string("address handed out host=[") + kHost + "] address=[";
    for (const std::string& line : log_.lines()) {
      const size_t at = line.find(mark);
      if (at == std::string::npos) continue;
      const size_t from = at + mark.size(), to = line.find(']', from);
      if (to != std::string::npos) out.push_back(line.substr(from, to - from));
    }
    return out;
  }

  qje2e::Folder folder_;
  const bool stored_ = StoreSettings(folder_.path());
  qje2e::Engine engine_{folder_.path()};
  SLogCapture log_;
};

TEST_F(FrameworkAddressRotationTest, ConnectionsSpreadOverBothFamiliesAndBothIPv4Addresses) {
  MultiAddressNginx nginx(folder_, {"127.0.0.1", "127.0.0.2", "[::1]"});
  ASSERT_TRUE(nginx.ok()) << nginx.ErrorLog();
  Download(nginx, {"127.0.0.1", "127.0.0.2", "::1"});
  auto bytes = nginx.BytesByAddress();
  const std::vector<std::string> handed = HandedOut();
  std::string handedText;
  for (const std::string& a : handed) handedText += a + " ";
  SCOPED_TRACE("handed out: " + handedText + "\nnginx:\n" + p2sptest::ReadFile(nginx.Log()));
  EXPECT_GT(bytes["127.0.0.1"], 0u);
  EXPECT_GT(bytes["127.0.0.2"], 0u);
  EXPECT_GT(bytes["::1"], 0u);
  // The first connection (127.0.0.1, alone until it answers) makes IPv4
  // the chief family. Its first address serves until five IPv4
  // connections are open (the IPv4 weight), IPv6 ones opening between
  // them; only then is the second IPv4 address handed out.
  ASSERT_FALSE(handed.empty());
  EXPECT_EQ(handed.front(), "127.0.0.1");
  size_t firstBefore = 0, v6Before = 0;
  for (const std::string& addr : handed) {
    if (addr == "127.0.0.2") break;
    (addr == "::1" ? v6Before : firstBefore) += 1;
  }
  EXPECT_GE(firstBefore, 5u);
  EXPECT_GE(v6Before, 3u);
  const auto order = nginx.AddressByConnection();
  ASSERT_FALSE(order.empty());
  EXPECT_EQ(order.begin()->second, "127.0.0.1");
  // The extra pipes of a host of several addresses are kept once opened,
  // not closed again as over the origin's maximum before they carried a
  // request (and opened again on the next turn).
  EXPECT_EQ(log_.Count("reason: over max"), 0);
}

TEST_F(FrameworkAddressRotationTest, AnAddressNobodyListensOnIsPassedOver) {
  // 127.0.0.2 is down: its connections are refused.
  MultiAddressNginx nginx(folder_, {"127.0.0.1", "[::1]"});
  ASSERT_TRUE(nginx.ok()) << nginx.ErrorLog();
  Download(nginx, {"127.0.0.2", "127.0.0.1", "::1"});
  auto bytes = nginx.BytesByAddress();
  SCOPED_TRACE(p2sptest::ReadFile(nginx.Log()));
  EXPECT_GT(bytes["127.0.0.1"], 0u);
  EXPECT_GT(bytes["::1"], 0u);
  // The first pick was refused; the rotation's next is the other family.
  const std::vector<std::string> handed = HandedOut();
  ASSERT_GE(handed.size(), 2u);
  EXPECT_EQ(handed[0], "127.0.0.2");
  EXPECT_EQ(handed[1], "::1");
  const auto order = nginx.AddressByConnection();
  ASSERT_FALSE(order.empty());
  EXPECT_EQ(order.begin()->second, "::1");
}

}  // namespace
