// A P2SP download as a host drives it through the C API alone: the task is
// made on one nginx server, two more are added as server resources, the
// host takes the file name the engine found (QJGetUrlQuickInfo) and sets
// it; the file must equal the served one (sha1sum) and the name and type
// must be the URL's and nginx's. An origin that answers 404 ends a task
// whose link keeps it to its origin ("qjtc=0") with the failure event. One
// clean origin alone sends each byte of the file about once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "task_manager/qj_e2e_test_util.h"

namespace {

using p2sptest::AddMirror;
using p2sptest::Sha1sum;
using p2sptest::StatusRecorder;

constexpr uint64_t kFileSize = 24ull << 20;
constexpr int kWaitSeconds = 240;

class QJEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(nginx_.ok()) << nginx_.ErrorLog();
    ASSERT_TRUE(engine_.started());
  }

  qje2e::Folder folder_;
  // Capped so that the download outlasts the engine's five seconds of name
  // finding and every server takes part.
  qje2e::Nginx nginx_{folder_, {"limit_rate 512k;", "limit_rate 512k;", "limit_rate 512k;"}};
  qje2e::Engine engine_{folder_.path()};
};

TEST_F(QJEndToEndTest, OneServerAndTwoAddedGiveTheFileItsNameAndType) {
  const std::string source = folder_.www() + "/clip.avi";
  p2sptest::WritePattern(source, kFileSize);
  // nginx's answer is the oracle of the type.
  const std::string type = qje2e::CommandLine("curl -sI " + nginx_.Url(0, "clip.avi") +
                                              " | tr -d '\\r' | sed -n 's/^Content-Type: //Ip'");
  ASSERT_FALSE(type.empty());

  // No name is given: the host waits for the engine's advice.
  p2sptest::TaskParam param{nginx_.Url(0, "clip.avi"), folder_.out() + "/", "", "", 0};
  TAG_TASK_PARAM p = param.Param();
  uint64_t id = 0;
  ASSERT_EQ(QJCreateP2spTask(&p, &id), 9000);
  EXPECT_EQ(AddMirror(id, nginx_.Url(1, "clip.avi")), 9000);
  EXPECT_EQ(AddMirror(id, nginx_.Url(2, "clip.avi")), 9000);
  ASSERT_EQ(QJStartTask(id), 9000);

  TAG_URL_QUICK_INFO quick{};
  for (int i = 0; i < 300; ++i) {  // bounded: the engine settles within about ten seconds
    ASSERT_EQ(QJGetUrlQuickInfo(id, &quick), 9000);
    if (quick.nState != 1) break;
    usleep(100000);
  }
  ASSERT_EQ(quick.nState, 2);
  EXPECT_STREQ(quick.szFileName, "clip.avi");
  EXPECT_EQ(std::string(quick.szContentType), type);
  EXPECT_EQ(quick.nFileSize, kFileSize);

  const std::string target = folder_.out() + "/" + quick.szFileName;
  ASSERT_EQ(QJSetFileName(id, target.c_str(), static_cast<uint32_t>(target.size())), 9000);
  ASSERT_EQ(StatusRecorder::Get().Wait(id, kWaitSeconds), 1);
  const TAG_QJ_TASK_INFO_EX info = qje2e::TaskInfo(id);
  EXPECT_EQ(info.nTaskStatus, 2u);
  EXPECT_EQ(info.nFileSize, kFileSize);
  EXPECT_EQ(QJReleaseTask(id), 9000);
  EXPECT_EQ(Sha1sum(target), Sha1sum(source));
  // Every server sent part of the file.
  for (size_t server = 0; server < 3; ++server) {
    EXPECT_GT(qje2e::BodyBytes(nginx_.Lines(server)), 0u) << "server " << server;
  }
}

TEST_F(QJEndToEndTest, MissingOriginFileFailsTheTask) {
  p2sptest::TaskParam param{nginx_.Url(0, "gone.mp4?qjtc=0"), folder_.out() + "/", "gone.mp4", "",
                            0};
  TAG_TASK_PARAM p = param.Param();
  uint64_t id = 0;
  ASSERT_EQ(QJCreateP2spTask(&p, &id), 9000);
  ASSERT_EQ(QJStartTask(id), 9000);
  ASSERT_EQ(StatusRecorder::Get().Wait(id, 60), 3);
  const TAG_QJ_TASK_INFO_EX info = qje2e::TaskInfo(id);
  EXPECT_EQ(info.nTaskStatus, 3u);
  EXPECT_EQ(info.nErrorCode, 111149) << "the file does not exist";
  EXPECT_EQ(QJReleaseTask(id), 9000);
  const auto lines = nginx_.Lines(0);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front().status, 404);
}

// One clean origin alone: every byte of the file is sent about once. A range
// handed to another pipe is taken from the pipe that held it, so nginx sends
// at most 2 % more than the file (its logged body bytes, whatever became of
// each connection). What the first, unranged request has sent ahead when it
// stops (the socket buffers, a few MiB on loopback) is the rest; the file is
// large enough for that to stay within the 2 %.
TEST(QJSingleOriginTest, SendsEachByteAboutOnce) {
  constexpr uint64_t kSize = 1ull << 30;
  qje2e::Folder folder;
  qje2e::Nginx nginx{folder, {""}};
  ASSERT_TRUE(nginx.ok()) << nginx.ErrorLog();
  qje2e::Engine engine{folder.path()};
  ASSERT_TRUE(engine.started());
  const std::string source = folder.www() + "/big.bin";
  p2sptest::WritePattern(source, kSize);
  p2sptest::TaskParam param{nginx.Url(0, "big.bin"), folder.out() + "/", "big.bin", "", 0};
  TAG_TASK_PARAM p = param.Param();
  uint64_t id = 0;
  ASSERT_EQ(QJCreateP2spTask(&p, &id), 9000);
  ASSERT_EQ(QJStartTask(id), 9000);
  ASSERT_EQ(StatusRecorder::Get().Wait(id, kWaitSeconds), 1);
  EXPECT_EQ(QJReleaseTask(id), 9000);
  EXPECT_EQ(Sha1sum(folder.out() + "/big.bin"), Sha1sum(source));
  ASSERT_TRUE(nginx.WaitIdle());
  const uint64_t sent = qje2e::BodyBytes(nginx.Lines(0));
  std::printf("nginx sent %llu bytes for %llu (%.4f)\n", static_cast<unsigned long long>(sent),
              static_cast<unsigned long long>(kSize),
              static_cast<double>(sent) / static_cast<double>(kSize));
  EXPECT_GE(sent, kSize);
  EXPECT_LE(sent, kSize + kSize / 50) << "bytes sent twice";
}

}  // namespace
