// A playing task of the framework library takes a new origin while it
// downloads: a VOD task from nginx origin A gets QJChangeOriginRes to
// origin B (the same file) in the middle of its download. curl reads the
// task's local URL through the play server meanwhile and gets the file's
// bytes; the task ends with the source's bytes (sha1sum), B having sent
// part of them. Changes on a task that no longer runs are refused.
#include <gtest/gtest.h>
#include <unistd.h>

#include <future>
#include <string>

#include "task_manager/qj_e2e_test_util.h"

namespace {

using p2sptest::Sha1sum;
using p2sptest::StatusRecorder;

constexpr uint64_t kFilmSize = 2ull << 20;
constexpr int kFilmWaitSeconds = 180;

TEST(FrameworkVodOriginChangeTest, AVodTaskTakesAnotherOriginMidDownloadWhileCurlReadsIt) {
  qje2e::Folder folder;
  // Capped, so that the change comes while much of the file is missing.
  qje2e::Nginx nginx(folder, {"limit_rate 64k;", "limit_rate 512k;"});
  ASSERT_TRUE(nginx.ok()) << nginx.ErrorLog();
  const std::string source = folder.www() + "/film.mp4";
  p2sptest::WritePattern(source, kFilmSize);
  qje2e::Engine engine(folder.path());
  ASSERT_TRUE(engine.started());

  p2sptest::TaskParam param{nginx.Url(0, "film.mp4"), folder.out() + "/", "film.mp4", "", 0};
  TAG_TASK_PARAM p = param.Param();
  uint64_t id = 0;
  ASSERT_EQ(QJCreateVodTask(&p, 0, &id), 9000);
  ASSERT_EQ(QJStartTask(id), 9000);
  const std::string path = folder.out() + "/film.mp4";
  char buffer[1024] = {};
  ASSERT_EQ(QJGetLocalUrl(path.c_str(), static_cast<int32_t>(path.size()), buffer, sizeof buffer),
            9000);
  const std::string url = buffer;

  // curl reads the whole file through the play server from now on.
  const std::string played = folder.path() + "/played.bin";
  auto curl = std::async(std::launch::async, [&] {
    return system(("curl -s -f --max-time 170 -o '" + played + "' '" + url + "'").c_str());
  });

  // The first bytes have come from A: the change comes mid-download.
  TAG_QJ_TASK_INFO_EX info{};
  for (int i = 0; i < kFilmWaitSeconds * 20; ++i) {
    info = qje2e::TaskInfo(id);
    if (info.nDownloadedSize > 0 || info.nTaskStatus != 1) break;
    usleep(50000);
  }
  ASSERT_EQ(info.nTaskStatus, 1u);
  ASSERT_LT(info.nDownloadedSize, kFilmSize);
  const std::string other = nginx.Url(1, "film.mp4");
  ASSERT_EQ(QJChangeOriginRes(id, other.c_str(), static_cast<int32_t>(other.size())), 9000);

  ASSERT_EQ(curl.get(), 0);
  EXPECT_EQ(Sha1sum(played), Sha1sum(source));
  ASSERT_EQ(StatusRecorder::Get().Wait(id, kFilmWaitSeconds), 1);
  EXPECT_EQ(Sha1sum(path), Sha1sum(source));
  EXPECT_GT(qje2e::BodyBytes(nginx.Lines(1)), 0u) << "origin B sent nothing";
  // A finished task takes no new origin.
  EXPECT_EQ(QJChangeOriginRes(id, other.c_str(), static_cast<int32_t>(other.size())), 9107);
  EXPECT_EQ(QJReleaseTask(id), 9000);
}

}  // namespace
