// The ground of the peer-engine seeding tests: engines of one process each
// (the per-process engine program of a flavour), with their own folders,
// peer ids and a TCP listen port chosen here. A seeds a file of random
// bytes from its local-resource record; B fetches it from A as a
// content-id task given the content ids of the python3 oracle.
#pragma once

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace peer_engine_seed_test {

std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n = 0;
  while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

std::string Field(const std::string& text, const std::string& key) {
  const size_t at = text.find(key + "=");
  if (at == std::string::npos) return "";
  const size_t end = text.find_first_of(" \n", at);
  return text.substr(at + key.size() + 1, end - at - key.size() - 1);
}

uint16_t FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  socklen_t len = sizeof(a);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class PeerEngineSeedFixture : public ::testing::Test {
 protected:
  // The engine programs of the seeder and the fetcher.
  PeerEngineSeedFixture(std::string seedEngine, std::string fetchEngine)
      : seedEngine_(std::move(seedEngine)), fetchEngine_(std::move(fetchEngine)) {}
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "peer_seed_XXXXXX").string();
    dir_ = mkdtemp(tmpl.data());
    for (const char* d : {"a", "b", "out"}) std::filesystem::create_directories(dir_ + "/" + d);
    source_ = dir_ + "/source.bin";
    std::mt19937_64 rng(74);
    std::string bytes(kSize, '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    std::ofstream(source_, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    const std::string ids = RunCommand("python3 " + std::string(CONTENT_ID_ORACLE) + " " + source_);
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < ids.size()) {
      size_t end = ids.find('\n', at);
      if (end == std::string::npos) end = ids.size();
      lines.push_back(ids.substr(at, end - at));
      at = end + 1;
    }
    ASSERT_GE(lines.size(), 3u) << ids;
    cid_ = lines[0];
    gcid_ = lines[1];
    bcid_ = lines[2];
    port_ = FreePort();
  }
  void TearDown() override {
    Stop();
    if (seeder_.joinable()) seeder_.join();
    std::filesystem::remove_all(dir_);
  }
  // Starts A seeding; true once it reports seeding open.
  bool StartSeeder(const std::string& extra = "") {
    const std::string cmd =
        seedEngine_ + " dir=" + dir_ + "/a peer=SEEDERPEERAAAA01 port=" + std::to_string(port_) +
        " wait=120 seed=" + source_ + " cid=" + cid_ + " gcid=" + gcid_ +
        " size=" + std::to_string(kSize) + " " + extra + " > " + dir_ + "/a.out 2>&1";
    seeder_ = std::thread([cmd] { std::system(cmd.c_str()); });
    for (int i = 0; i < 600; ++i) {
      const std::string out = ReadAll(dir_ + "/a.out");
      if (out.find("READY") != std::string::npos) return true;
      if (out.find("FAILED") != std::string::npos) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  // B fetches into `out` (a folder under the test's) with `engine`.
  std::string Fetch(int wait, const std::string& engine = "", const std::string& out = "out") {
    std::filesystem::create_directories(dir_ + "/" + out);
    return RunCommand((engine.empty() ? fetchEngine_ : engine) + " dir=" + dir_ +
                      "/b peer=FETCHERPEERBB001 port=0 wait=" + std::to_string(wait) +
                      " fetch=" + dir_ + "/" + out + " cid=" + cid_ + " gcid=" + gcid_ +
                      " bcid=" + bcid_ + " size=" + std::to_string(kSize) +
                      " from=127.0.0.1:" + std::to_string(port_) + ":SEEDERPEERAAAA01 2>&1");
  }
  // Stops A and returns what it printed.
  std::string Stop() {
    std::ofstream(dir_ + "/a/stop").put('x');
    if (seeder_.joinable()) seeder_.join();
    return ReadAll(dir_ + "/a.out");
  }

  // The sha1sum of the source and of the fetched file (empty when missing).
  std::pair<std::string, std::string> Sums(const std::string& out = "out") {
    const std::string sums =
        RunCommand("sha1sum " + source_ + " " + dir_ + "/" + out + "/file.bin | cut -d' ' -f1");
    if (sums.size() != 82u) return {sums, ""};
    return {sums.substr(0, 40), sums.substr(41, 40)};
  }
  // With A's upload budget at 1 MiB, B's fetch of `wait` seconds ends
  // unfinished: A served the budget at least but less than the file. B asks
  // A again a second after each pipe closed (not ten), so that A is asked
  // several times after its budget is spent.
  void ExpectASpentBudgetEndsTheUpload(int wait) {
    ASSERT_TRUE(StartSeeder("budget=1048576")) << ReadAll(dir_ + "/a.out");
    std::filesystem::create_directories(dir_ + "/b/stat");
    RunCommand(
        "printf '%s' '{\"content\": {\"P2P\": {\"peer_reopen_after_close_seconds\": 1}}}' | "
        "base64 -w0 > " +
        dir_ + "/b/stat/setting.cfg");
    const std::string b = Fetch(wait);
    EXPECT_NE(Field(b, "status"), "2") << b;
    const std::string a = Stop();
    ASSERT_NE(Field(a, "bytes"), "") << a;
    const uint64_t served = std::stoull(Field(a, "bytes"));
    EXPECT_GE(served, 1048576u) << a;
    EXPECT_LT(served, kSize) << a;
  }

  static constexpr uint64_t kSize = 8ull << 20;
  std::string seedEngine_, fetchEngine_;
  std::string dir_, source_, cid_, gcid_, bcid_;
  uint16_t port_ = 0;
  std::thread seeder_;
};

}  // namespace peer_engine_seed_test
