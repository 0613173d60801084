// The start of a server on free loopback ports: a server that exits before
// it has written its pid file (as nginx does when another program took one
// of its ports) is started again on other ports; one that writes it runs on
// the ports it was started with.
#include "net_reactor/free_port_server.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

pid_t SpawnShell(const std::string& script) {
  const char* argv[] = {"sh", "-c", script.c_str(), nullptr};
  pid_t pid = -1;
  if (posix_spawnp(&pid, "sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return -1;
  return pid;
}

class FreePortServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "free_port_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    pidFile_ = dir_ + "/server.pid";
  }
  void TearDown() override {
    for (pid_t pid : running_) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    std::filesystem::remove_all(dir_);
  }
  void Stop(pid_t pid) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    stopped_.push_back(pid);
  }

  std::string dir_, pidFile_;
  std::vector<pid_t> running_, stopped_;
};

TEST_F(FreePortServerTest, AServerThatExitsBeforeItsPidFileIsStartedAgainOnOtherPorts) {
  std::vector<std::vector<int>> tried;
  std::vector<pid_t> started;
  const std::vector<int> ports = nettest::StartOnFreeLoopbackPorts(
      2, pidFile_,
      [&](const std::vector<int>& chosen) {
        tried.push_back(chosen);
        // The first gives up as on a taken port; the second binds.
        const pid_t pid =
            SpawnShell(tried.size() == 1 ? std::string("exit 1")
                                         : "echo $$ > '" + pidFile_ + "'; exec sleep 60");
        started.push_back(pid);
        return pid;
      },
      [&](pid_t pid) { Stop(pid); });
  ASSERT_EQ(tried.size(), 2u);
  running_.push_back(started[1]);
  EXPECT_EQ(ports, tried[1]);
  ASSERT_EQ(ports.size(), 2u);
  EXPECT_NE(ports[0], ports[1]);
  EXPECT_EQ(stopped_, std::vector<pid_t>{started[0]}) << "the exited server is reaped";
}

TEST_F(FreePortServerTest, AServerThatNeverBindsGivesNoPortsAfterFiveStarts) {
  int starts = 0;
  const std::vector<int> ports = nettest::StartOnFreeLoopbackPorts(
      1, pidFile_,
      [&](const std::vector<int>&) {
        ++starts;
        return SpawnShell("exit 1");
      },
      [&](pid_t pid) { Stop(pid); });
  EXPECT_TRUE(ports.empty());
  EXPECT_EQ(starts, 5);
  EXPECT_EQ(stopped_.size(), 5u);
}

TEST_F(FreePortServerTest, APidFileLeftByAnEarlierServerIsNotTakenForTheNewOne) {
  // The earlier run's file would otherwise say the new server had bound.
  ASSERT_EQ(system(("echo 1 > '" + pidFile_ + "'").c_str()), 0);
  int starts = 0;
  const std::vector<int> ports = nettest::StartOnFreeLoopbackPorts(
      1, pidFile_,
      [&](const std::vector<int>&) {
        ++starts;
        return SpawnShell("exit 1");
      },
      [&](pid_t pid) { Stop(pid); });
  EXPECT_TRUE(ports.empty());
  EXPECT_EQ(starts, 5);
}

}  // namespace
