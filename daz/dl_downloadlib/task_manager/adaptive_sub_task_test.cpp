// The adaptive sub-task's own domain move, on the real engine whose main
// thread runs its timers on a manual clock: the origin stalls (it sends the
// body only when told), and the test walks the clock forward and reads the
// URL the sub-task records at each step. The moved URLs keep no port, so no
// test server can sit behind them; they are only read, never served.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "task_manager/adaptive_sub_task.h"
#include "task_manager/download_lib.h"
#include "task_manager/download_main_thread.h"
#include "task_manager/p2sp_task_test_util.h"
#include "task_manager/qj_engine_test_util.h"
#include "task_manager/task_manager.h"
#include "utility/fs_test_util.h"
#include "utility/pal_time.h"
#include "utility/pal_timer.h"

namespace {

// adaptive_sub_task_test_server.py: answers with SIZE and sends CHUNK body
// bytes per SIGUSR1.
class StallingOrigin {
 public:
  StallingOrigin(const std::string& log, uint64_t size, uint64_t chunk) {
    const std::string script = p2sptest::SourceDir() + "/adaptive_sub_task_test_server.py";
    const std::string sizeText = std::to_string(size), chunkText = std::to_string(chunk);
    std::vector<char*> argv = {const_cast<char*>("python3"), const_cast<char*>(script.c_str()),
                               const_cast<char*>(log.c_str()), const_cast<char*>(sizeText.c_str()),
                               const_cast<char*>(chunkText.c_str()), nullptr};
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    if (posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    FILE* out = fdopen(fds[0], "r");
    char line[32] = {};
    if (pid_ > 0 && out != nullptr && fgets(line, sizeof line, out) != nullptr) port_ = std::atoi(line);
    if (out != nullptr) fclose(out);
  }
  ~StallingOrigin() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  int port() const { return port_; }
  void SendChunk() const { kill(pid_, SIGUSR1); }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

// End notices the sub-task posts.
struct FinishLog : AdaptiveSubTaskEvents {
  void NotifyFinish(AdaptiveSubTask*, int error) override { errors.push_back(error); }
  std::vector<int> errors;
};

class AdaptiveSubTaskTimingTest : public ::testing::Test {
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

TEST_F(AdaptiveSubTaskTimingTest, StalledSubTaskMovesToEachDomainOnceTwoSecondsApart) {
  const uint64_t kSize = 4 << 20;
  StallingOrigin origin(dir_.Sub("origin.log"), kSize, 16384);
  ASSERT_GT(origin.port(), 0);
  const std::string path = "/dir/f.bin?k=v";
  const std::string url = "http://127.0.0.1:" + std::to_string(origin.port()) + path;
  const std::vector<std::string> domains = {"127.0.0.2", "127.0.0.3"};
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
  // ticks; the bytes themselves arrive in real time).
  TAG_QJ_TASK_INFO_EX info{};
  uint64_t recv = 0;
  for (int i = 0; i < 600 && info.nFileSize != kSize; ++i) {
    Advance(100);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    read(&info, &recv);
  }
  ASSERT_EQ(info.nFileSize, kSize);

  // Data every 5 s for 30 s: the 15 s never run out, the URL stays.
  int64_t lastData = Now();
  for (int round = 0; round < 6; ++round) {
    const uint64_t before = recv;
    for (int i = 0; i < 400 && recv == before; ++i) {
      if (i % 20 == 0) origin.SendChunk();
      Advance(50);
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
  // Each domain in order; scheme, path and query kept, the port dropped.
  EXPECT_EQ(moves[0].url, "http://127.0.0.2" + path);
  EXPECT_EQ(moves[1].url, "http://127.0.0.3" + path);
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
  EXPECT_TRUE(finished.errors.empty());
}

}  // namespace
