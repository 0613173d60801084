// Crash safety of the task config: a child process saves and is killed
// (SIGKILL) at seeded moments and inside the save's last step; what is left
// must load as one whole document.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <string>

#include "data_manager/download_file.h"
#include "utility/fs_test_util.h"
#include "utility/json_helper.h"

namespace {

constexpr uint64_t kStep = 4096;

// In the child: saves again and again, each document claiming one more step
// as written (marked synced: there is no data file here). `stop_at` > 0
// kills the process inside that save, just before its file replaces the old.
[[noreturn]] void SaveForever(const std::string& path, int stop_at) {
  TaskIndexInfo index;
  DownloadFile file(7, 0, nullptr, &index);
  file.SetFileName(path);
  file.m_fileSize = 1ULL << 30;
  for (int i = 1;; ++i) {
    if (i == stop_at)
      JsonHelper::SetBeforeReplaceHookForTest([](const char*) { ::raise(SIGKILL); });
    file.m_rqWritten = RangeQueue(range(0, i * kStep));
    file.m_rqSynced = file.m_rqWritten;
    file.saveCfgAtOnce();
  }
}

// The step count of the document left at `cfg`: 0 for the empty file the
// name was reserved with, -1 for anything that is no whole document.
int64_t StepsOnDisk(const std::string& cfg) {
  if (fs_test::ReadFile(cfg).empty()) return 0;
  Json::Value root;
  if (JsonHelper::Load(cfg, root, true) != 0 || !root.isObject()) return -1;
  RangeQueue written;
  JsonHelper::GetRangeQueue(root, "rqWrited", written);
  if (written.RangeQueueSize() != 1 || written.Ranges(0).len % kStep != 0) return -1;
  return static_cast<int64_t>(written.Ranges(0).len / kStep);
}

TEST(DownloadFileCrashTest, AKilledSaveLeavesTheOldOrTheNewDocument) {
  fs_test::TempDir dir;
  const std::string path = dir.Sub("film.mkv");
  const std::string cfg = DownloadFile::GetConfigName(path);
  std::mt19937 rng(1217);
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    ::unlink(cfg.c_str());
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) SaveForever(path, 0);
    ::usleep(std::uniform_int_distribution<int>(0, 20000)(rng));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_GE(StepsOnDisk(cfg), 0);
  }
}

TEST(DownloadFileCrashTest, DyingJustBeforeTheReplaceKeepsThePreviousDocument) {
  fs_test::TempDir dir;
  const std::string path = dir.Sub("film.mkv");
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) SaveForever(path, 5);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_EQ(StepsOnDisk(DownloadFile::GetConfigName(path)), 4);
}

}  // namespace
