// The adaptive task's timed rules on the real engine whose main thread runs
// its timers on a manual clock (bytes still travel in real time): the test
// walks the clock forward in small steps and reads, at each step, which
// sub-tasks the adaptive task switched to full P2SP mode, and the URL a
// stalled sub-task records as it moves through the alternative domains.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/local_nginx.h"
#include "net_reactor/loopback_port.h"
#include "net_reactor/net_test_util.h"
#include "task_manager/adaptive_sub_task.h"
#include "task_manager/adaptive_task.h"
#include "task_manager/adaptive_task_test_util.h"
#include "task_manager/download_lib.h"
#include "task_manager/download_main_thread.h"
#include "task_manager/p2sp_task_test_util.h"
#include "task_manager/qj_engine_test_util.h"
#include "task_manager/task_manager.h"
#include "utility/fs_test_util.h"
#include "utility/pal_time.h"
#include "utility/pal_timer.h"

namespace {

// adaptive_timing_test_server.py: answers with SIZE and sends CHUNK body
// bytes per SIGUSR1.
class StallingOrigin {
 public:
  StallingOrigin(const std::string& log, uint64_t size, uint64_t chunk)
      : server_({"python3", p2sptest::SourceDir() + "/adaptive_timing_test_server.py", log,
                 std::to_string(size), std::to_string(chunk)}) {}
  int port() const { return server_.port(); }
  void SendChunk() const { kill(server_.pid(), SIGUSR1); }

 private:
  nettest::ChildServer server_;
};

// A listener on `ip` that never accepts: connections to it complete in the
// kernel's backlog and then hear nothing, so a sub-task moved there neither
// gets data nor fails for good while the test walks the clock.
class SilentListener {
 public:
  explicit SilentListener(const char* ip) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, ip, &a.sin_addr);
    socklen_t len = sizeof(a);
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), len) != 0 || listen(fd_, 64) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      return;
    port_ = ntohs(a.sin_port);
  }
  ~SilentListener() {
    if (fd_ >= 0) close(fd_);
  }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// End notices the sub-task posts.
struct FinishLog : AdaptiveSubTaskEvents {
  void NotifyFinish(AdaptiveSubTask*, int error) override { errors.push_back(error); }
  std::vector<int> errors;
};

class AdaptiveTimingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DownloadMainThread::Seams seams;
    seams.timerDriver = &driver_;
    DownloadMainThread::SetSeams(seams);
    TAG_QJ_DOWNLOAD_LIB_INIT_PARAM p = texts_.Param();
    ASSERT_EQ(QJInit(&p), 9000);
  }
  void TearDown() override {
    while (QJUnInit() == 9000) {
    }
    DownloadMainThread::SetSeams(DownloadMainThread::Seams{});
  }
  // Runs fn on the engine's main thread.
  void Main(const std::function<void()>& fn) {
    DownloadLib::Instance().Run([&] {
      fn();
      return 9000;
    });
  }
  // Moves the engine's clock forward, firing its timers on the way.
  void Advance(int64_t ms) {
    Main([&] { driver_.Advance(ms); });
  }
  int64_t Now() const { return clock_.NowMs(); }

  fs_test::TempDir dir_;
  InitTexts texts_{dir_.path()};
  PalManualClock clock_;
  ScopedPalClock scoped_{&clock_};
  QJManualTimerDriver driver_{&clock_};
};

TEST_F(AdaptiveTimingTest, StalledSubTaskMovesToEachDomainOnceTwoSecondsApart) {
  const uint64_t kSize = 4 << 20;
  StallingOrigin origin(dir_.Sub("origin.log"), kSize, 16384);
  ASSERT_GT(origin.port(), 0);
  const std::string path = "/dir/f.bin?k=v";
  const std::string url = "http://127.0.0.1:" + std::to_string(origin.port()) + path;
  // The alternative domains answer nothing: what moves the sub-task on is
  // the timer alone, not a refused connection ending it first.
  SilentListener second("127.0.0.2"), third("127.0.0.3");
  ASSERT_GT(second.port(), 0);
  ASSERT_GT(third.port(), 0);
  const std::vector<std::string> domains = {"127.0.0.2:" + std::to_string(second.port()),
                                            "127.0.0.3:" + std::to_string(third.port())};
  FinishLog finished;
  AdaptiveSubTask* sub = nullptr;
  DownloadLib::Instance().RunOnTaskManager([&](TaskManager& m) {
    sub = new AdaptiveSubTask(m.GetNewTaskId(), &finished);
    sub->SetSubFileUrl(url);
    sub->SetDomains(domains);
    sub->SetPath(dir_.path() + "/");
    sub->SetFileName("f.bin");
    sub->InitManager();
    EXPECT_EQ(sub->StartTask(), 9000);
    EXPECT_TRUE(sub->IsChangeResTimerRunning());
    return 9000;
  });
  auto read = [&](TAG_QJ_TASK_INFO_EX* info, uint64_t* recv) {
    Main([&] {
      *info = TAG_QJ_TASK_INFO_EX{};
      info->nLength = sizeof(*info);
      sub->GetTaskInfo(info);
      *recv = static_cast<uint64_t>(sub->GetTaskRecvBytes());
    });
  };
  // Until the origin's answer gave the size (connecting takes dispatcher
  // ticks; the bytes themselves arrive in real time). The task has had no
  // speed since it started, so the engine clock may not run anywhere near
  // the 15 s stall here: on a loaded machine the answer can take seconds of
  // real time, and the walk then goes on in real time with the clock held.
  // The size is read from the data manager, which learns it with the
  // answer, not from the task's figures, which a timer refreshes.
  const int64_t start = Now();
  TAG_QJ_TASK_INFO_EX info{};
  uint64_t recv = 0;
  uint64_t size = 0;
  for (int i = 0; i < 6000 && size != kSize; ++i) {
    if (Now() - start < 6000) Advance(100);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    Main([&] {
      uint64_t r = 0, w = 0, s = 0;
      sub->GetDataManager()->GetDownloadDataInfo(size, r, w, s);
    });
  }
  ASSERT_EQ(size, kSize);

  // Data every 5 s for 30 s: the 15 s never run out, the URL stays.
  int64_t lastData = Now();
  for (int round = 0; round < 6; ++round) {
    const uint64_t before = recv;
    // The bytes come in real time: on a loaded machine they may take longer
    // than the engine clock may run (at most 5 s of it here) without data.
    for (int i = 0; i < 2000 && recv == before; ++i) {
      if (i % 20 == 0) origin.SendChunk();
      if (i < 100) Advance(50);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      read(&info, &recv);
    }
    lastData = Now();
    ASSERT_GT(recv, before) << p2sptest::ReadFile(dir_.Sub("origin.log"));
    for (int step = 0; step < 50; ++step) {
      Advance(100);
      read(&info, &recv);
    }
    Main([&] { EXPECT_EQ(sub->GetUrl(), url) << "at round " << round; });
  }

  // Then silence: the URL the sub-task records, step by step.
  struct Move {
    int64_t at;
    std::string url;
  };
  std::vector<Move> moves;
  std::string current = url;
  bool timerRunning = true;
  uint64_t received = recv;
  for (int step = 0; step < 400; ++step) {
    Advance(100);
    read(&info, &recv);
    // Bytes of the last chunk still on their way count as data.
    if (recv != received) {
      received = recv;
      lastData = Now();
    }
    Main([&] {
      if (sub->GetUrl() != current) {
        current = sub->GetUrl();
        moves.push_back({Now(), current});
      }
      timerRunning = sub->IsChangeResTimerRunning();
    });
  }
  ASSERT_EQ(moves.size(), 2u);
  // Each domain in order; scheme, path and query kept, the origin's port
  // replaced by the domain's.
  EXPECT_EQ(moves[0].url, "http://" + domains[0] + path);
  EXPECT_EQ(moves[1].url, "http://" + domains[1] + path);
  // Not before 15 s without data, then one timer period (2 s) apart. The
  // task's speed covers its last 2 s and is read every 400 ms, and the
  // check runs every 2 s: the first move comes at most that late.
  EXPECT_GE(moves[0].at - lastData, 15000);
  EXPECT_LE(moves[0].at - lastData, 15000 + 2000 + 400 + 2000);
  EXPECT_EQ(moves[1].at - moves[0].at, 2000);
  // After the last domain the timer stopped for good.
  EXPECT_FALSE(timerRunning);
  Main([&] {
    EXPECT_EQ(sub->GetDomainCursor(), 2u);
    EXPECT_TRUE(sub->m_domainChanged);
    sub->StopTask(0);
    sub->UnInitManager();
    delete sub;
  });
  // The last domain never answers: the sub-task did not end.
  EXPECT_TRUE(finished.errors.empty());
}

// The switch to full P2SP mode over nginx: the first 10 s only measure,
// then the largest sub-file goes first, at most one per 500 ms tick, and a
// sub-file of 1 MiB or less never goes.
TEST_F(AdaptiveTimingTest, SwitchToFullP2spWaitsTenSecondsAndTakesOnlyLargeFiles) {
  const std::string www = dir_.Sub("www");
  ASSERT_EQ(mkdir(www.c_str(), 0755), 0);
  chmod(dir_.path().c_str(), 0755);
  const std::string out = dir_.Sub("out");
  ASSERT_EQ(mkdir(out.c_str(), 0700), 0);
  int port = 0;
  // Slow enough that nothing completes while the test looks.
  const pid_t nginx = StartLocalNginxOnFreePort(www, port, "limit_rate 32k;");
  ASSERT_GT(nginx, 0);
  const std::map<std::string, uint64_t> sizes = {
      {"big.bin", 6 << 20}, {"mid.bin", 5 << 20}, {"one.bin", 1048576}, {"small.bin", 700000}};
  AdaptiveRequest req;
  for (const auto& [name, size] : sizes) {
    p2sptest::WritePattern(www + "/" + name, size);
    req.Add("http://127.0.0.1:" + std::to_string(port) + "/" + name, name, out + "/");
  }
  req.cfgPath = out;
  req.cfgName = "batch.cfg";
  uint64_t batch = 0;
  ASSERT_EQ(QJCreateAdaptiveTask(req.Build(0, 4), &batch), 9000);
  const int64_t start = Now();
  ASSERT_EQ(QJStartTask(batch), 9000);

  // Full-mode sub-files by name, and when each went.
  std::map<std::string, int64_t> switched;
  std::map<std::string, uint64_t> seenSize;
  int64_t lastSwitch = -1;
  uint32_t maxExpected = 0;
  // Bytes arrive in real time: the steps give them some, and the walk goes
  // on for a while after the first switch.
  int stopAt = 600;
  for (int step = 0; step < stopAt; ++step) {
    Advance(100);
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    size_t added = 0;
    DownloadLib::Instance().RunOnTaskManager([&](TaskManager& m) {
      auto* task = static_cast<AdaptiveTask*>(m.AdaptiveTaskOfBatch(batch));
      if (task == nullptr) return 9104;
      maxExpected = std::max(maxExpected, task->GetExpectedP2spCount());
      for (AdaptiveSubTask* sub : task->GetRunningSubTasks()) {
        const std::string name = sub->GetFileName();
        seenSize[name] = sub->GetTaskFilesize();
        if (sub->m_p2spMode && switched.count(name) == 0) {
          switched[name] = Now();
          ++added;
        }
      }
      return 9000;
    });
    // One 500 ms tick per step at most, and one switch per tick.
    ASSERT_LE(added, 1u) << "at +" << Now() - start;
    if (added == 1) {
      EXPECT_TRUE(lastSwitch < 0 || Now() - lastSwitch >= 500);
      if (lastSwitch < 0) stopAt = std::min(stopAt, step + 60);
      lastSwitch = Now();
    }
  }
  EXPECT_EQ(QJReleaseTask(batch), 9000);
  StopLocalNginx(nginx);

  // Every sub-file's size was known to the rule.
  for (const auto& [name, size] : sizes) EXPECT_EQ(seenSize[name], size) << name;
  ASSERT_FALSE(switched.empty());
  // The largest first, once the first 10 s were over.
  ASSERT_EQ(switched.count("big.bin"), 1u);
  for (const auto& [name, at] : switched) {
    EXPECT_GE(at - start, 10000) << name;
    EXPECT_GE(at, switched["big.bin"]) << name;
  }
  EXPECT_EQ(switched.count("one.bin"), 0u);
  EXPECT_EQ(switched.count("small.bin"), 0u);
  EXPECT_LE(maxExpected, 10u);
}

}  // namespace
