// The video controller over the recording engine table and a manual clock.
#include "Corvekit/video_control.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Corvekit/play_cache_mark.h"
#include "Corvekit/video_engine_recording_test_util.h"

namespace corvekit {
namespace {

using testing::EngineRecorder;
using testing::ManualVideoClock;

const std::string kGcid = "0123456789abcdef0123456789abcdef01234567";

class VideoControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rec().reset();
    ResetCleanCachePathForTest();
    std::string tmpl = (std::filesystem::temp_directory_path() / "video_control_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    cache_ = tmpl;
  }
  void TearDown() override {
    ctrl_.reset();
    std::error_code ec;
    std::filesystem::remove_all(cache_, ec);
    ResetCleanCachePathForTest();
  }
  EngineRecorder& rec() { return EngineRecorder::get(); }
  VideoCtrlInner& make() {
    ctrl_ = std::make_unique<VideoCtrlInner>(EngineRecorder::calls(), clock_,
                                             [this](const ReportMap& items) {
                                               reports_.push_back(items);
                                               return 1;
                                             });
    return *ctrl_;
  }
  void messagesTo(VideoCtrlInner& c) {
    c.setMsgCallback([this](std::shared_ptr<VideoCtrlMsg> m) {
      std::lock_guard<std::mutex> lock(msgMutex_);
      msgs_.push_back(std::to_string(m->type) + " " + std::to_string(m->value));
    });
  }
  std::vector<std::string> msgs() {
    std::lock_guard<std::mutex> lock(msgMutex_);
    return msgs_;
  }
  // Moves the clock one poll on and waits for the poll's engine read (or,
  // without a task, until the call thread has looked at the clock).
  void tick(const std::string& waitPrefix, size_t n) {
    clock_.advanceMs(800);
    ASSERT_TRUE(rec().waitFor(waitPrefix, n)) << ::testing::PrintToString(rec().lines());
  }
  // Moves the clock on a poll at a time until n lines start with prefix.
  void advanceUntil(const std::string& prefix, size_t n) {
    for (int i = 0; i < 40 && rec().count(prefix) < n; ++i) {
      clock_.advanceMs(800);
      rec().waitForBriefly(prefix, n);
    }
    ASSERT_GE(rec().count(prefix), n);
  }
  std::string url() { return "http://127.0.0.1:8/v?u=aHR0cDovLzEyNy4wLjAuMS9h&g=" + kGcid; }

  ManualVideoClock clock_;
  std::unique_ptr<VideoCtrlInner> ctrl_;
  std::vector<ReportMap> reports_;
  std::mutex msgMutex_;
  std::vector<std::string> msgs_;
  std::string cache_;
};

TEST_F(VideoControlTest, LaunchMarksAndAppliesWhatCameBefore) {
  VideoCtrlInner& c = make();
  clock_.setWallMs(1234);
  EXPECT_TRUE(c.setAccelerateToken("tok", 0, 3));
  clock_.setWallMs(9999);
  EXPECT_TRUE(c.setAccelerateToken("tok2", 0, 3));  // keeps the first call's time
  EXPECT_EQ(c.tokenAppTaskIdForTest(), 1234u);
  c.setSpeedLimit(1000);
  EXPECT_EQ(c.getTaskInfo("speed"), "0");
  EXPECT_EQ(c.getTaskInfo("other"), "");

  EXPECT_EQ(c.playTask2(url(), cache_ + "/", "trace-1"), "http://127.0.0.1:9/play");
  EXPECT_EQ(c.getTaskId(), 7u);
  EXPECT_EQ(c.getError(), 0);
  const std::vector<std::string> lines = rec().lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "launch mode=1 url=" + url() + " path=" + cache_ +
                          " name= trace=trace-1 len=511 rc=9000");
  EXPECT_EQ(lines[1], "token 7 0 kind=3 text=tok2 app=1234");
  EXPECT_EQ(lines[2], "limit 7 16384");
  EXPECT_TRUE(std::filesystem::exists(cache_ + "/.v" + kGcid));
  const ReportMap info = c.getReportInfo();
  EXPECT_EQ(info.at("Gcid"), kGcid);
  const uint64_t seq = std::stoull(info.at("AppSeqId"));
  EXPECT_GE(seq, 100000000u);
  EXPECT_LE(seq, 0xFEEEEEEEu);

  // One launch per controller.
  EXPECT_EQ(c.playTask2(url(), cache_, "x"), "");
  EXPECT_EQ(c.getError(), 9103);
  EXPECT_EQ(c.getError(), 0);

  // The token given now goes straight to the task, with a given app id.
  EXPECT_TRUE(c.setAccelerateToken("t3", 55, 1));
  EXPECT_EQ(rec().lines().back(), "token 7 0 kind=1 text=t3 app=55");
  rec().tokenResult = 9300;
  EXPECT_FALSE(c.setAccelerateToken("t4", 0, 1));
  EXPECT_EQ(c.getError(), 9300);

  // Destroy: stop, fresh read (status idle, size 0), release, clear.
  ctrl_.reset();
  const std::vector<std::string> end = rec().lines();
  ASSERT_GE(end.size(), 4u);
  EXPECT_EQ(
      std::vector<std::string>(end.end() - 4, end.end()),
      (std::vector<std::string>{"stop 7", "info 7", "release 7", "clear " + cache_ + "/" + kGcid}));
  EXPECT_FALSE(std::filesystem::exists(cache_ + "/.v" + kGcid));
  EXPECT_TRUE(reports_.empty());  // the player gave no items
}

TEST_F(VideoControlTest, DestroyKeepsFilesWhenStopOrReleaseFails) {
  struct Case {
    int32_t stop, release;
    std::vector<std::string> tail;
  } cases[] = {
      {9105, 9000, {"stop 7"}},
      {9000, 9104, {"stop 7", "info 7", "release 7"}},
  };
  for (const Case& k : cases) {
    rec().reset();
    ResetCleanCachePathForTest();
    VideoCtrlInner& c = make();
    ASSERT_FALSE(c.playTask(url(), cache_).empty());
    rec().stopResult = k.stop;
    rec().releaseResult = k.release;
    ctrl_.reset();
    const std::vector<std::string> lines = rec().lines();
    EXPECT_EQ(std::vector<std::string>(lines.end() - k.tail.size(), lines.end()), k.tail);
    EXPECT_TRUE(std::filesystem::exists(cache_ + "/.v" + kGcid));
    std::filesystem::remove(cache_ + "/.v" + kGcid);
  }
}

TEST_F(VideoControlTest, QueuedCallsAreConditionedAndMerged) {
  VideoCtrlInner& c = make();
  ASSERT_FALSE(c.playTask(url(), cache_).empty());
  // Hold the call thread in a position call; queue behind it.
  rec().holdPositions = true;
  c.synPlayFilePos(100);
  c.setPlaySpeed(1.5f);
  c.setPlaySpeed(2.0f);
  for (uint32_t s : {4u, 0u, 6u, 11u}) c.synPlayState(s);
  c.setAvgBitrate(0);
  c.syncSurplusPlayableCacheTime(-5);
  rec().releasePositions();
  ASSERT_TRUE(rec().waitFor("cached "));
  ASSERT_TRUE(rec().waitFor("speed "));
  EXPECT_EQ(rec().linesStartingWith("speed "), std::vector<std::string>{"speed 7 2"});
  EXPECT_EQ(rec().linesStartingWith("cached "), std::vector<std::string>{"cached 7 0"});
  EXPECT_EQ(rec().count("state "), 0u);
  EXPECT_EQ(rec().count("bitrate "), 0u);

  c.syncSurplusPlayableCacheTime(3000000000LL);
  ASSERT_TRUE(rec().waitFor("cached ", 2));
  EXPECT_EQ(rec().linesStartingWith("cached ").back(), "cached 7 2147483647");
  size_t n = 0;
  for (uint32_t s : {1u, 2u, 3u, 5u, 10u}) {
    c.synPlayState(s);
    ASSERT_TRUE(rec().waitFor("state ", ++n));
    EXPECT_EQ(rec().linesStartingWith("state ").back(), "state 7 " + std::to_string(s));
  }
  c.setAvgBitrate(4000);
  ASSERT_TRUE(rec().waitFor("bitrate "));
  EXPECT_EQ(rec().linesStartingWith("bitrate ").back(), "bitrate 7 4000");
}

TEST_F(VideoControlTest, SpeedLimitTable) {
  VideoCtrlInner& c = make();
  struct Case {
    uint64_t given;
    int64_t stored;
  } cases[] = {{0, -1}, {1000, 16384}, {20000, 20000}, {uint64_t(-3), -1}, {16384, 16384}};
  for (const Case& k : cases) {
    c.setSpeedLimit(k.given);
    EXPECT_EQ(c.speedLimitForTest(), k.stored) << k.given;
  }
  ASSERT_FALSE(c.playTask(url(), cache_).empty());
  EXPECT_EQ(rec().linesStartingWith("limit "), std::vector<std::string>{"limit 7 16384"});
  rec().limitResult = 9104;
  c.setSpeedLimit(50000);
  EXPECT_EQ(c.getError(), 9104);
  rec().limitResult = 9000;
  c.setSpeedLimit(60000);
  rec().limitResult = 9104;
  c.setSpeedLimit(60000);  // unchanged: no call, no new error
  EXPECT_EQ(c.getError(), 0);
  EXPECT_EQ(rec().count("limit "), 3u);
}

TEST_F(VideoControlTest, PollReportsOriginAndDcdnChanges) {
  VideoCtrlInner& c = make();
  messagesTo(c);
  ASSERT_FALSE(c.playTask(url(), cache_).empty());
  {
    std::lock_guard<std::mutex> lock(rec().mutex);
    rec().info.nOriginErrCode = 150;
    rec().info.dcdn_res_state = 64;
    rec().info.nDownloadSpeed = 4096;
    rec().info.nFileSize = ~uint64_t{0};
    rec().info.stOrigin.nBytes = 77;
    rec().dcdnBytes = 5;
  }
  tick("info 7", 1);
  ASSERT_TRUE(rec().waitFor("info 7", 1));
  // Messages are sent after the read; wait for the poll to finish by a
  // second tick with nothing changed.
  tick("info 7", 2);
  EXPECT_EQ(msgs(), (std::vector<std::string>{"20001 150", "20002 64"}));
  EXPECT_EQ(c.changeUrlCount(), 1);
  EXPECT_EQ(c.setTokenCount(), 1);
  EXPECT_EQ(c.getTaskInfo("speed"), "4096");
  const ReportMap info = c.getReportInfo();
  EXPECT_EQ(info.at("FileSize"), "-1");
  EXPECT_EQ(info.at("origin_receive_size"), "77");
  EXPECT_EQ(info.at("dcdn_receive_size"), "5");
  EXPECT_EQ(info.at("ChangeUrl"), "1");

  EXPECT_TRUE(c.changeUrl("http://127.0.0.1/new"));
  EXPECT_EQ(c.changeUrlCount(), 0);
  EXPECT_EQ(rec().lines().back(), "change 7 http://127.0.0.1/new");
  rec().changeResult = 9113;
  EXPECT_FALSE(c.changeUrl("http://127.0.0.1/x"));
  EXPECT_EQ(c.getError(), 9113);
  EXPECT_TRUE(c.setAccelerateToken("t", 1, 1));
  EXPECT_EQ(c.setTokenCount(), 0);
}

TEST_F(VideoControlTest, FailedLaunchIsRetriedByPollsASecondApart) {
  VideoCtrlInner& c = make();
  messagesTo(c);
  rec().clock = &clock_;
  rec().launchResults = {9112, 9112};
  EXPECT_EQ(c.playTask(url(), cache_), "");
  EXPECT_EQ(c.getError(), 9112);
  EXPECT_FALSE(std::filesystem::exists(cache_ + "/.v" + kGcid));  // no mark without a task
  EXPECT_EQ(c.getTaskId(), 0u);
  EXPECT_EQ(c.getError(), 0);

  // Polls without a task: the first only stamps the time, later ones
  // retry once more than a second has passed since the stamp.
  advanceUntil("launch ", 3);
  ASSERT_TRUE(rec().waitFor("state "));
  std::vector<int64_t> at;
  {
    std::lock_guard<std::mutex> lock(rec().mutex);
    at = rec().launchAtNs;
  }
  ASSERT_EQ(at.size(), 3u);
  EXPECT_GE(at[1] - at[0], 1'600'000'000);  // stamp at the first poll, then > 1 s
  EXPECT_GE(at[2] - at[1], 1'600'000'000);
  const std::vector<std::string> lines = rec().lines();
  EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()),
            (std::vector<std::string>{"bitrate 9 0", "speed 9 1", "state 9 0"}));
  EXPECT_EQ(c.getTaskId(), 9u);
  tick("info 9", 1);  // the messages of both attempts were sent before
  EXPECT_EQ(msgs(), (std::vector<std::string>{"20000 0", "20000 0"}));
}

TEST_F(VideoControlTest, StarvedTaskIsReplacedAndAFailedReplacementClearsItsFiles) {
  VideoCtrlInner& c = make();
  messagesTo(c);
  ASSERT_FALSE(c.playTask(url(), cache_).empty());
  {
    std::lock_guard<std::mutex> lock(rec().mutex);
    rec().info.nTaskStatus = QJ_TASK_FAILED;
    rec().info.nErrorCode = 111176;
    rec().launchResults = {9400};
  }
  tick("info 7", 1);   // stamps
  tick("info 7", 2);   // too early
  tick("launch ", 2);  // stop, release, relaunch fails, files cleared
  ASSERT_TRUE(rec().waitFor("clear "));
  const std::vector<std::string> lines = rec().lines();
  EXPECT_EQ(std::vector<std::string>(lines.end() - 4, lines.end() - 1),
            (std::vector<std::string>{"stop 7", "release 7", lines[lines.size() - 2]}));
  EXPECT_EQ(lines.back(), "clear " + cache_ + "/" + kGcid);
  EXPECT_EQ(c.getTaskId(), 0u);
  EXPECT_EQ(c.getError(), 9400);  // the relaunch error, copied when there is no task
}

TEST_F(VideoControlTest, FreezingLogSizes) {
  VideoCtrlInner& c = make();
  for (uint32_t size : {0u, 1u, 3u, 5u}) {
    EXPECT_EQ(c.enableFreezingLog(true, size), nullptr) << size;
  }
  EXPECT_EQ(rec().count("watch "), 0u);
  void* buffer = c.enableFreezingLog(true, 16);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(rec().lines().back(), "watch on");
  EXPECT_EQ(c.enableFreezingLog(true, 16), buffer);  // same size: same buffer
  QJ_LOG_WATCHER watcher = rec().watcher;
  ASSERT_NE(watcher, nullptr);
  auto used = [&] {
    uint32_t u = 0;
    std::memcpy(&u, buffer, 4);
    return u;
  };
  watcher("abcd", 4);  // 0 + 4 + 6 <= 16
  EXPECT_EQ(used(), 5u);
  EXPECT_EQ(std::string(static_cast<char*>(buffer) + 4, 5), "abcd\n");
  watcher("wxyzuv", 6);  // 5 + 6 + 6 > 16: dropped
  watcher("xyz", 3);     // 5 + 3 + 6 <= 16
  EXPECT_EQ(used(), 9u);
  watcher("q", -1);
  EXPECT_EQ(used(), 9u);
  EXPECT_EQ(std::string(static_cast<char*>(buffer) + 4, 9), "abcd\nxyz\n");
  // The smallest size that is not none: a line of 0 bytes still fits.
  void* small = c.enableFreezingLog(true, 6);
  ASSERT_NE(small, nullptr);
  buffer = small;
  watcher("a", 1);
  EXPECT_EQ(used(), 0u);
  watcher("", 0);
  EXPECT_EQ(used(), 1u);
  EXPECT_EQ(c.enableFreezingLog(false, 0), nullptr);
  EXPECT_EQ(rec().lines().back(), "watch off");
}

}  // namespace
}  // namespace corvekit
