// A download that has finished is created again in continue mode on the
// same path. Its config went with the finish, so nothing tells the task
// what is on disk: the task must still end (never wait for ever), and the
// file must end identical to the served one (sha1sum).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "task_manager/qj_e2e_test_util.h"

namespace {

using p2sptest::StatusRecorder;

constexpr uint64_t kFileSize = 3ull << 20;

uint64_t RunTask(const std::string& url, const qje2e::Folder& folder, uint32_t mode) {
  p2sptest::TaskParam param{url, folder.out() + "/", "file.bin", "", mode};
  TAG_TASK_PARAM p = param.Param();
  uint64_t id = 0;
  EXPECT_EQ(QJCreateP2spTask(&p, &id), 9000);
  EXPECT_EQ(QJStartTask(id), 9000);
  return id;
}

TEST(ContinueFinishedTest, FinishedFileContinuedEndsWithTheFileIntact) {
  qje2e::Folder folder;
  qje2e::Nginx nginx(folder, {""});
  ASSERT_TRUE(nginx.ok()) << nginx.ErrorLog();
  const std::string source = folder.www() + "/file.bin";
  p2sptest::WritePattern(source, kFileSize);
  const std::string url = nginx.Url(0, "file.bin");
  const std::string path = folder.out() + "/file.bin";

  qje2e::Engine engine(folder.path());
  ASSERT_TRUE(engine.started());
  const uint64_t first = RunTask(url, folder, 0);
  ASSERT_EQ(StatusRecorder::Get().Wait(first, 120), 1);
  EXPECT_EQ(QJReleaseTask(first), 9000);
  const std::string sha = p2sptest::Sha1sum(source);
  ASSERT_EQ(p2sptest::Sha1sum(path), sha);

  // Continued twice: the second run finds what the first continued run
  // left behind.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    const uint64_t id = RunTask(url, folder, 1);
    // A watchdog, not a measure: no event at all means the task hangs.
    const int32_t event = StatusRecorder::Get().Wait(id, 120);
    EXPECT_EQ(event, 1);
    const TAG_QJ_TASK_INFO_EX info = qje2e::TaskInfo(id);
    EXPECT_EQ(info.nTaskStatus, 2);
    EXPECT_EQ(QJReleaseTask(id), 9000);
    EXPECT_EQ(p2sptest::Sha1sum(path), sha);
    EXPECT_EQ(std::filesystem::file_size(path), kFileSize);
  }
}

}  // namespace
