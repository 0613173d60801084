// The video-control C interface over the recording engine table: stale
// handles, the blocks it hands out, the final report, and create, destroy,
// lookups and tokens from several threads at once (run under TSan and ASan).
#include "Corvekit/video_control_interface.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Corvekit/play_cache_mark.h"
#include "Corvekit/stat_report.h"
#include "Corvekit/video_engine_recording_test_util.h"

namespace corvekit {
namespace {

using testing::EngineRecorder;

std::mutex gEventsMutex;
std::vector<std::string> gEvents;
int gOpened = 0;

const StatReportChannel kRecordingChannel = {
    [] {
      std::lock_guard<std::mutex> lock(gEventsMutex);
      return uint64_t(++gOpened);
    },
    [](uint64_t channel) {
      std::lock_guard<std::mutex> lock(gEventsMutex);
      gEvents.push_back("close " + std::to_string(channel));
    },
    [](uint64_t channel, const char* text) {
      std::lock_guard<std::mutex> lock(gEventsMutex);
      gEvents.push_back(text);
      return true;
    },
};

std::vector<std::string> Events() {
  std::lock_guard<std::mutex> lock(gEventsMutex);
  return gEvents;
}

class VideoControlInterfaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EngineRecorder::get().reset();
    InstallVideoEngineCalls(&EngineRecorder::calls());
    InstallStatReportChannel(&kRecordingChannel);
    {
      std::lock_guard<std::mutex> lock(gEventsMutex);
      gEvents.clear();
    }
    ResetCleanCachePathForTest();
    std::string tmpl =
        (std::filesystem::temp_directory_path() / "video_control_if_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    cache_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(cache_, ec);
    InstallVideoEngineCalls(nullptr);
    InstallStatReportChannel(nullptr);
    ResetCleanCachePathForTest();
  }
  std::string cache_;
};

TEST_F(VideoControlInterfaceTest, StaleAndNullHandlesGetNeutralAnswers) {
  EXPECT_EQ(QJ_GetInterfaceVersion(), 6);
  EXPECT_STREQ(SynPlayerStateDesc[0], "Unknown");
  EXPECT_STREQ(SynPlayerStateDesc[5], "Playing");
  EXPECT_STREQ(SynPlayerStateDesc[10], "Paused");
  EXPECT_STREQ(SynPlayerStateDesc[14], "_14");

  QJ_VCHandle h = QJ_CreateVideoControler();
  ASSERT_NE(h, nullptr);
  QJ_DestroyVideoControler(h);
  for (QJ_VCHandle stale : {h, static_cast<QJ_VCHandle>(nullptr)}) {
    EXPECT_EQ(QJ_GetError(stale), -1);
    EXPECT_EQ(QJ_GetTaskId(stale), 0u);
    EXPECT_EQ(QJ_GetReportInfo(stale), nullptr);
    EXPECT_EQ(QJ_ChangeUrl(stale, "http://127.0.0.1/"), 0);
    EXPECT_EQ(QJ_SetAccelerateToken(stale, "t", 1, 1), 0);
    EXPECT_EQ(QJ_EnableFreezingLog(stale, 1, 64), nullptr);
    char* url = QJ_LaunchPlayTask2(stale, "http://127.0.0.1/v", cache_.c_str(), "t");
    ASSERT_NE(url, nullptr);
    EXPECT_STREQ(url, "");
    QJ_FreePlayURL(url);
    char* info = QJ_GetTaskInfo(stale, "speed");
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info, "");
    QJ_FreeTaskInfo(info);
    QJ_SynPlayFilePos(stale, 1);
    QJ_SynPlayState(stale, 5);
    QJ_DestroyVideoControler(stale);  // a second destroy does nothing
  }
  EXPECT_EQ(EngineRecorder::get().count("launch "), 0u);
  QJ_FreePlayURL(nullptr);
  QJ_FreeTaskInfo(nullptr);
  QJ_FreeStataPackets(nullptr);
}

TEST_F(VideoControlInterfaceTest, LaunchReportBlockAndFinalReport) {
  QJ_VCHandle h = QJ_CreateVideoControler();
  ASSERT_NE(h, nullptr);
  // Null texts are refused with a new empty text; a null trace id is "".
  char* none = QJ_LaunchPlayTask2(h, nullptr, cache_.c_str(), nullptr);
  EXPECT_STREQ(none, "");
  QJ_FreePlayURL(none);
  char* url = QJ_LaunchPlayTask2(h, "http://127.0.0.1/v?g=abc", cache_.c_str(), nullptr);
  EXPECT_STREQ(url, "http://127.0.0.1:9/play");
  QJ_FreePlayURL(url);
  EXPECT_NE(EngineRecorder::get().lines()[0].find(" trace= len=511"), std::string::npos);

  const char* pairs[] = {"b", "2", "a", "1", "b", "3", "Bitrate", "999"};
  QJ_SetReportStat(h, pairs, 4);
  _QJ_VCReportInfo* block = QJ_GetReportInfo(h);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(reinterpret_cast<char*>(block->items), reinterpret_cast<char*>(block) + 16);
  std::vector<std::string> keys;
  const char* lo = reinterpret_cast<char*>(block);
  const char* hi = reinterpret_cast<char*>(block->items + block->count);
  for (uint32_t i = 0; i < block->count; ++i) {
    keys.push_back(block->items[i].key);
    EXPECT_GE(block->items[i].key, hi);
    EXPECT_EQ(block->items[i].value, block->items[i].key + std::strlen(block->items[i].key) + 1);
  }
  EXPECT_GT(hi, lo);
  // The report information only: the controller's own items, sorted.
  EXPECT_EQ(keys, (std::vector<std::string>{"AppSeqId", "Bitrate", "ChangeUrl", "FileSize", "Gcid",
                                            "SetToken", "dcdn_receive_size", "origin_receive_size",
                                            "p2p_receive_size", "p2s_receive_size"}));
  QJ_FreeStataPackets(block);

  QJ_SetOrbPlayerVersion("2.1.0");
  QJ_DestroyVideoControler(h);
  const std::vector<std::string> events = Events();
  ASSERT_EQ(events.size(), 2u);
  const std::string& text = events[0];
  // "a=1" comes before "b=2" (the first "b" pair wins); the controller's
  // "Bitrate" wins over the player's; the GCID is reported as found.
  EXPECT_EQ(text.find("AppSeqId="), 0u);
  EXPECT_NE(text.find(",Bitrate=0,"), std::string::npos);
  EXPECT_NE(
      text.find(",FileSize=0,Gcid=abc,OrbPlayer_version=2.1.0,PlayerCollect=3,SetToken=0,a=1,b=2,"),
      std::string::npos);
  EXPECT_EQ(events[1].rfind("close ", 0), 0u);  // the last reference closed the channel
  QJ_SetOrbPlayerVersion("");
}

TEST_F(VideoControlInterfaceTest, NoItemsNoReportAndReporterReferences) {
  QJ_VideoCtrlInit();
  QJ_VCHandle a = QJ_CreateVideoControler();
  QJ_VCHandle b = QJ_CreateVideoControler();
  const char* pairs[] = {"k", "v"};
  QJ_SetReportStat(b, pairs, 1);
  QJ_SetReportStat(b, pairs, 0);  // count 0 empties the items
  QJ_DestroyVideoControler(a);
  QJ_DestroyVideoControler(b);
  EXPECT_TRUE(Events().empty());
  EXPECT_TRUE(StatReport::exists());
  QJ_VideoCtrlUninit();
  EXPECT_FALSE(StatReport::exists());
  QJ_VideoCtrlUninit();  // more releases than references destroy nothing
  EXPECT_EQ(Events().size(), 1u);
}

TEST_F(VideoControlInterfaceTest, CallbackNeedsAContext) {
  QJ_VCHandle h = QJ_CreateVideoControler();
  static std::atomic<int> delivered{0};
  int context = 0;
  QJ_SetMsgCallback(
      h, [](void*, _QJ_VideoCtrlMsg* m) { delivered += int(m->type); }, &context);
  QJ_SetMsgCallback(h, nullptr, nullptr);  // leaves the callback in place
  QJ_DestroyVideoControler(h);
  EXPECT_EQ(delivered.load(), 0);
}

// Create, destroy, lookups, and tokens given while the call thread
// relaunches a failed task, all at once: clean under TSan and ASan.
TEST_F(VideoControlInterfaceTest, ConcurrentCallsAndDestroy) {
  EngineRecorder::get().launchResults = {9112};  // the first launch fails: polls relaunch
  std::vector<std::thread> threads;
  std::atomic<bool> stop{false};
  std::mutex handlesMutex;
  std::vector<QJ_VCHandle> handles;
  for (int i = 0; i < 3; ++i) {
    QJ_VCHandle h = QJ_CreateVideoControler();
    char* u = QJ_LaunchPlayTask2(h, "http://127.0.0.1/v?g=0123456789abcdef0123456789abcdef01234567",
                                 cache_.c_str(), "");
    QJ_FreePlayURL(u);
    handles.push_back(h);
  }
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      int n = 0;
      while (!stop.load()) {
        QJ_VCHandle h;
        {
          std::lock_guard<std::mutex> lock(handlesMutex);
          h = handles[size_t(n++ + t) % handles.size()];
        }
        const std::string token = "token-" + std::to_string(n);
        QJ_SetAccelerateToken(h, token.c_str(), 0, 1);
        QJ_SynPlayFilePos(h, uint64_t(n));
        QJ_SetSpeedLimit(h, uint64_t(n % 3) * 20000);
        QJ_GetTaskId(h);
        char* info = QJ_GetTaskInfo(h, "speed");
        QJ_FreeTaskInfo(info);
        _QJ_VCReportInfo* block = QJ_GetReportInfo(h);
        QJ_FreeStataPackets(block);
        QJ_GetError(h);
      }
    });
  }
  // Destroy and recreate while the others call, until a relaunch has run
  // (polls are on the real clock here).
  ASSERT_TRUE(EngineRecorder::get().waitFor("launch ", 4));
  for (int round = 0; round < 20; ++round) {
    QJ_VCHandle fresh = QJ_CreateVideoControler();
    QJ_VCHandle old;
    {
      std::lock_guard<std::mutex> lock(handlesMutex);
      old = handles[size_t(round) % handles.size()];
      handles[size_t(round) % handles.size()] = fresh;
    }
    QJ_DestroyVideoControler(old);
  }
  stop = true;
  for (std::thread& t : threads) t.join();
  for (QJ_VCHandle h : handles) QJ_DestroyVideoControler(h);
  EXPECT_FALSE(StatReport::exists());
}

}  // namespace
}  // namespace corvekit
