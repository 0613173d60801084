/*
 * Exercises GlobalStatInfo with hand-computed results, from the sliding-window maximum on its own
 * up to speeds sampled by timers. The fixture puts the test thread on a manual clock, so Advance
 * both moves time and fires the 400 ms and 1000 ms timers, and no test waits in real time. Tests
 * build the object through Make, after the settings store exists, then register tasks, feed bytes,
 * advance the clock and read the counters back. The number of counted kinds is static and outlives
 * each object, so the test that changes it also restores it.
 */
#include "utility/global_stat_info.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "utility/setting.h"
#include "utility/pal_time.h"
#include "utility/pal_timer.h"
#include "utility/singleton_ex.h"
#include "utility/slog_capture.h"
#include "utility/thread_manager.h"

namespace {

// Feeds PushSpeedSample directly, without timers. With window 2 and samples 5, 3, 4, the third
// push removes 3 from the candidates because 4 beats it, and 5 because it leaves the window, so
// the front becomes 4. With 7, 7, 1 both sevens must stay as candidates: the first leaves at the
// third push, while the second is still inside the window.
TEST(SpeedWindowTest, SlidingMaximum) {
  struct Case {
    const char* name;
    uint64_t window;
    std::vector<uint64_t> samples;
    std::vector<uint64_t> maxima;  // after each sample
  } const cases[] = {
      {"older maximum leaves the window", 2, {5, 3, 4}, {5, 5, 4}},
      {"equal samples leave one at a time", 2, {7, 7, 1, 1}, {7, 7, 7, 1}},
      {"rising samples", 3, {1, 2, 3, 4}, {1, 2, 3, 4}},
      {"falling samples", 3, {9, 8, 7, 6, 5}, {9, 9, 9, 8, 7}},
      {"a window of 0 keeps nothing", 0, {5, 9}, {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::list<uint64_t> samples;
    std::deque<uint64_t> maxima;
    for (size_t i = 0; i < c.samples.size(); ++i) {
      GlobalStatInfo::PushSpeedSample(c.samples[i], c.window, samples, maxima);
      // The front of the queue is the window's maximum. With a window of 0 the sample just pushed
      // is dropped again, so an empty queue is expected and read as 0.
      EXPECT_EQ(maxima.empty() ? 0 : maxima.front(), c.maxima[i]) << "after sample " << i;
      EXPECT_LE(samples.size(), c.window);
    }
  }
}

// The statistics on an engine thread record whose timer set runs on a
// manual clock, with the settings store present.
class GlobalStatInfoTest : public ::testing::Test {
 protected:
  // The order matters: the thread needs its record before it can own a timer set, and the settings
  // store must exist before Make, since the GlobalStatInfo constructor reads the speed window from
  // it.
  void SetUp() override {
    ASSERT_EQ(qj_thread_manager_init(), 0);
    TAG_THREAD* self = nullptr;
    ASSERT_EQ(qj_precreate_thread(false, &self), 0);
    qj_register_thread(self);
    ASSERT_EQ(qj_init_thread_timer(&driver_), 0);
    ASSERT_NE(SingletonEx<Setting>::CreateInstance(), nullptr);
  }
  // Undoes SetUp in reverse. A test may end with user tasks still registered and both timers
  // armed, so the statistics go first, while the timer set they use still exists.
  void TearDown() override {
    stats_.reset();
    SingletonEx<Setting>::DestroyInstance();
    qj_uninit_thread_timer();
    qj_thread_manager_uninit();
  }

  // Creates the statistics, with the speed window setting when given.
  GlobalStatInfo& Make(const Json::Value* windowMS = nullptr) {
    // The document has to be in place before construction, because the window is read in the
    // constructor. A null pointer leaves the store untouched.
    if (windowMS != nullptr) {
      Json::Value doc;
      doc["content"]["setting_stat"]["uint64_max_global_speed_stat_duration"] = *windowMS;
      SingletonEx<Setting>::GetInstance()->SetDocument(doc);
    }
    // On a repeated call the new object is built before the previous one is destroyed, and
    // references returned earlier then dangle.
    stats_ = std::make_unique<GlobalStatInfo>();
    return *stats_;
  }
  void Advance(int64_t ms) { driver_.Advance(ms); }

  // The clock is declared first because the next two members hold its address; members are
  // destroyed in reverse order, so it outlives them.
  PalManualClock clock_{1000000};
  ScopedPalClock use_clock_{&clock_};
  QJManualTimerDriver driver_{&clock_};
  SLogCapture log_;
  std::unique_ptr<GlobalStatInfo> stats_;
};

// The length is the window divided by the 1000 ms speed interval, rounded down: 1999 ms gives 1
// sample, 2000 ms gives 2. A null or string value falls back to the default, whereas a numeric 0
// is accepted as it is.
TEST_F(GlobalStatInfoTest, SpeedWindowFromTheSettings) {
  struct Case {
    const char* name;
    Json::Value setting;
    uint64_t window_ms, length;
  } const cases[] = {
      {"default", Json::Value(), 600000, 600},
      {"two seconds", Json::Value(2000), 2000, 2},
      {"not a number", Json::Value("2000"), 600000, 600},
      {"zero", Json::Value(0), 0, 0},
      {"part of an interval", Json::Value(1999), 1999, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GlobalStatInfo& stats = Make(&c.setting);
    EXPECT_EQ(stats.GetSpeedWindowMS(), c.window_ms);
    EXPECT_EQ(stats.GetSpeedWindowLength(), c.length);
  }
}

TEST_F(GlobalStatInfoTest, UserTasksAndSubTasks) {
  GlobalStatInfo& stats = Make();
  stats.AddRunningTask(1, 0);
  stats.AddRunningTask(11, 1);
  stats.AddRunningTask(12, 1);
  stats.AddRunningTask(2, 0);
  stats.AddRunningTask(99, 7);  // its parent is no user task: nothing recorded
  EXPECT_EQ(stats.GetRunningUserTaskCount(), 2u);
  EXPECT_EQ(stats.GetRunningTaskCount(), 3u);  // two sub-tasks, and task 2 counting 1

  stats.AddRecvBytesByType(500, RECV_DATA_ALL, 99, 7);
  EXPECT_EQ(stats.GetAllTaskDownloadBytes(), 0u);

  stats.AddRecvBytes(1000, 11, 1);
  // Each kind has its own counter. These 300 bytes do not add to RECV_DATA_ALL, so the total below
  // is 1000 + 50 = 1050.
  stats.AddRecvBytesByType(300, RECV_DATA_ORIGIN, 11, 1);
  stats.AddRecvBytes(50, 2, 0);
  stats.AddRecvBytesByType(70, 39, 2, 0);  // no such type
  EXPECT_EQ(stats.GetAllTaskDownloadBytes(), 1050u);
  EXPECT_EQ(stats.GetTaskDownloadBytesByType(RECV_DATA_ALL, 11, 1), 1000u);
  EXPECT_EQ(stats.GetTaskDownloadBytesByType(RECV_DATA_ALL, 1, 0), 1000u);  // the user task too
  EXPECT_EQ(stats.GetTaskDownloadBytesByType(RECV_DATA_ORIGIN, 1, 0), 300u);
  EXPECT_EQ(stats.GetTaskDownloadBytesByType(RECV_DATA_ALL, 12, 1), 0u);
  EXPECT_EQ(stats.GetTaskDownloadBytesByType(RECV_DATA_ALL, 2, 0), 50u);
  EXPECT_EQ(stats.GetTaskDownloadBytesByType(39, 2, 0), 0u);

  // A task started later sees only what arrived since.
  stats.AddRunningTask(3, 0);
  stats.AddRecvBytes(10, 2, 0);
  // The total is now 1060 and task 3's snapshot was taken at 1050, which leaves 10. Task 1 started
  // at 0 and sees all 1060.
  EXPECT_EQ(stats.GetAllTaskDownloadBytes(3, 0), 10u);
  EXPECT_EQ(stats.GetAllTaskDownloadBytes(1, 0), 1060u);
  EXPECT_EQ(stats.GetAllTaskDownloadBytesByType(RECV_DATA_ORIGIN, 3, 0), 0u);
  EXPECT_EQ(stats.GetAllTaskDownloadBytesByType(RECV_DATA_ORIGIN, 12, 1), 300u);
  EXPECT_EQ(stats.GetAllTaskDownloadBytesByType(40, 1, 0), 0u);
  EXPECT_EQ(stats.GetAllTaskDownloadBytes(55, 0), 0u);

  // Releasing a user task drops its sub-tasks; the counters stay.
  stats.ReleaseRunningTask(12, 1);
  // Tasks 1, 2 and 3 contribute 1 each: task 1 through its remaining sub-task 11, the others
  // because they have none.
  EXPECT_EQ(stats.GetRunningTaskCount(), 3u);
  stats.ReleaseRunningTask(1, 0);
  EXPECT_EQ(stats.GetTaskDownloadBytesByType(RECV_DATA_ALL, 11, 1), 0u);
  EXPECT_EQ(stats.GetRunningTaskCount(), 2u);
  EXPECT_EQ(stats.GetAllTaskDownloadBytes(), 1060u);
}

// The number of counted kinds: 39 by default, up to 43 for a host build;
// kinds beyond are ignored.
TEST_F(GlobalStatInfoTest, ReceiveKindsCountedUpToTheSetNumber) {
  struct Case {
    int kinds;
    uint64_t kind42, kind43;
  } cases[] = {{RECV_DATA_TYPE_COUNT, 0, 0}, {43, 70, 0}};
  for (const Case& c : cases) {
    // Kinds are numbered from 0, so a limit of 43 makes 42 the last counted kind, and 43 is still
    // ignored.
    GlobalStatInfo::SetReceiveKinds(c.kinds);
    GlobalStatInfo& stats = Make();
    stats.AddRunningTask(2, 0);
    stats.AddRecvBytesByType(70, RecvDataType(42), 2, 0);
    stats.AddRecvBytesByType(70, RecvDataType(43), 2, 0);
    EXPECT_EQ(c.kind42, stats.GetTaskDownloadBytesByType(RecvDataType(42), 2, 0)) << c.kinds;
    EXPECT_EQ(c.kind43, stats.GetTaskDownloadBytesByType(RecvDataType(43), 2, 0)) << c.kinds;
    stats.ReleaseRunningTask(2, 0);
  }
  GlobalStatInfo::SetReceiveKinds(RECV_DATA_TYPE_COUNT);
  // A larger request is capped at the size of the per-kind arrays, 43.
  GlobalStatInfo::SetReceiveKinds(1000);
  EXPECT_EQ(int(RECV_DATA_TYPE_ROOM), GlobalStatInfo::ReceiveKinds());
  // The limit is static, so leaving it changed would carry over into later tests in the same
  // process.
  GlobalStatInfo::SetReceiveKinds(RECV_DATA_TYPE_COUNT);
}

TEST_F(GlobalStatInfoTest, TaskTypes) {
  GlobalStatInfo& stats = Make();
  // 13 and 34 lie just outside the accepted range of 14 to 33, so neither is recorded.
  stats.AddTaskType(1, 13);
  stats.AddTaskType(2, STAT_TASK_NONE);
  EXPECT_EQ(stats.GetTaskType(1), STAT_TASK_NONE);
  EXPECT_EQ(stats.GetTaskType(2), STAT_TASK_NONE);
  stats.AddTaskType(1, STAT_TASK_VOD_PLAY_MODE2);
  stats.AddTaskType(1, STAT_TASK_VOD);  // already has one
  EXPECT_EQ(stats.GetTaskType(1), STAT_TASK_VOD_PLAY_MODE2);
  stats.UpdateTaskType(1, STAT_TASK_VOD);
  EXPECT_EQ(stats.GetTaskType(1), STAT_TASK_VOD);
  // An out-of-range update leaves the recorded type as it was instead of clearing it.
  stats.UpdateTaskType(1, 34);
  EXPECT_EQ(stats.GetTaskType(1), STAT_TASK_VOD);
  stats.UpdateTaskType(1, 33);
  EXPECT_EQ(stats.GetTaskType(1), 33);
  stats.AddRunningTask(1, 0);
  stats.ReleaseRunningTask(1, 0);  // releases the type too
  EXPECT_EQ(stats.GetTaskType(1), STAT_TASK_NONE);
}

TEST_F(GlobalStatInfoTest, AveragesOverATasksLife) {
  GlobalStatInfo& stats = Make();
  stats.AddRunningTask(1, 0);
  stats.AddRecvBytes(777, 1, 0);  // before task 2 started: not part of its average
  stats.AddRunningTask(2, 0);
  stats.UpdateTaskType(2, STAT_TASK_VOD_PLAY_MODE2);
  Advance(2000);
  stats.AddRecvBytes(600000, 1, 0);
  stats.AddRecvBytes(400000, 2, 0);
  stats.AddRecvBytesByType(400000, STAT_TASK_VOD_PLAY_MODE2, 2, 0);
  // The average covers the whole engine, not just task 2: (600000 + 400000) bytes over 2000 ms is
  // 500000 bytes per second.
  EXPECT_DOUBLE_EQ(stats.GetAllTaskDownloadSpeedAvg(2, 0), 500000.0);
  EXPECT_DOUBLE_EQ(stats.GetDownloadSpeedAvgByTaskType(2, 0, STAT_TASK_VOD_PLAY_MODE2), 200000.0);
  EXPECT_DOUBLE_EQ(stats.GetDownloadSpeedAvgByTaskType(2, 0, STAT_TASK_VOD), 0.0);
  // Task 1 was running while the 400000 bytes of this kind arrived, but it has no recorded type,
  // so its average is 0.
  EXPECT_DOUBLE_EQ(stats.GetDownloadSpeedAvgByTaskType(1, 0, STAT_TASK_VOD_PLAY_MODE2), 0.0);
  EXPECT_DOUBLE_EQ(stats.GetAllTaskDownloadSpeedAvg(3, 0), 0.0);

  // No time passed: divided by 1 ms, not by 0.
  stats.AddRunningTask(4, 0);
  stats.AddRecvBytes(5, 4, 0);
  EXPECT_DOUBLE_EQ(stats.GetAllTaskDownloadSpeedAvg(4, 0), 5000.0);
}

TEST_F(GlobalStatInfoTest, RunningTaskAveragesFromTheSamples) {
  GlobalStatInfo& stats = Make();
  stats.AddRunningTask(1, 0);
  stats.AddRunningTask(11, 1);
  stats.AddRunningTask(12, 1);
  EXPECT_DOUBLE_EQ(stats.GetRunningTaskAvg(0, 1), 0.0);  // no sample yet
  Advance(4000);                                         // 10 samples of 400 ms
  EXPECT_DOUBLE_EQ(stats.GetRunningTaskAvg(0, 1), 2.0);
  EXPECT_DOUBLE_EQ(stats.GetRunningUserTaskCountAvg(0, 1), 1.0);
  EXPECT_DOUBLE_EQ(stats.GetRunningTaskAvg(1, 11), 2.0);

  // Another user task joins for the next 10 samples.
  stats.AddRunningTask(2, 0);
  Advance(4000);
  EXPECT_DOUBLE_EQ(stats.GetRunningTaskAvg(0, 2), 3.0);
  EXPECT_DOUBLE_EQ(stats.GetRunningUserTaskCountAvg(0, 2), 2.0);
  // Averages divide the growth of the running sums by the number of samples since the task
  // started: (10 × 2 + 10 × 3) / 20 = 2.5 tasks, and (10 × 1 + 10 × 2) / 20 = 1.5 user tasks.
  EXPECT_DOUBLE_EQ(stats.GetRunningTaskAvg(0, 1), 2.5);
  EXPECT_DOUBLE_EQ(stats.GetRunningUserTaskCountAvg(0, 1), 1.5);
  EXPECT_DOUBLE_EQ(stats.GetRunningTaskAvg(0, 9), 0.0);
}

TEST_F(GlobalStatInfoTest, TimersRunWhileUserTasksExist) {
  GlobalStatInfo& stats = Make();
  EXPECT_EQ(driver_.ArmedCount(), 0u);
  stats.AddRunningTask(1, 0);
  EXPECT_TRUE(stats.TimersRunning());
  // The first user task arms both timers; a second one must not arm another pair, and they stay
  // armed until the last user task is released.
  EXPECT_EQ(driver_.ArmedCount(), 2u);
  stats.AddRunningTask(2, 0);
  EXPECT_EQ(driver_.ArmedCount(), 2u);
  Advance(3000);
  EXPECT_EQ(driver_.ArmedCount(), 2u);  // each tick re-arms itself
  stats.AddRecvBytes(1000, 1, 0);
  EXPECT_GT(stats.GetAllTaskDownloadSpeed(), 0u);

  stats.ReleaseRunningTask(1, 0);
  EXPECT_EQ(driver_.ArmedCount(), 2u);
  stats.ReleaseRunningTask(2, 0);
  EXPECT_FALSE(stats.TimersRunning());
  EXPECT_EQ(driver_.ArmedCount(), 0u);
  EXPECT_EQ(stats.GetAllTaskDownloadSpeed(), 0u);
  EXPECT_EQ(stats.GetAllTaskDownloadSpeedLastSeconds(), 0u);

  // After an idle period the meters start from zero and the timers re-arm.
  Advance(1000);
  stats.AddRunningTask(3, 0);
  EXPECT_EQ(driver_.ArmedCount(), 2u);
  EXPECT_EQ(stats.GetAllTaskDownloadSpeed(), 0u);
  stats.AddRecvBytes(100, 3, 0);
  // The speed is taken over the time units that have elapsed, not the full 5 seconds: 100 bytes in
  // one 100 ms unit is 1000 bytes per second.
  EXPECT_EQ(stats.GetAllTaskDownloadSpeedLastSeconds(), 1000u);  // 100 bytes in one unit

  // Task 3 is still registered here, so this shows Uninit cancelling the timers without waiting
  // for a release.
  stats.Uninit();
  EXPECT_EQ(driver_.ArmedCount(), 0u);
  EXPECT_FALSE(stats.TimersRunning());
}

TEST_F(GlobalStatInfoTest, MaximumOfTheRecentSpeedOverTheWindow) {
  Json::Value two_seconds(2000);
  GlobalStatInfo& stats = Make(&two_seconds);
  stats.AddRunningTask(1, 0);
  // Bytes arriving before each speed tick, and the maximum of the last two
  // samples, which are the 5-second speeds at the ticks.
  const uint64_t bursts[] = {50000, 0, 0, 200000, 0};
  std::vector<uint64_t> seen;
  for (uint64_t burst : bursts) {
    // Stopping 1 ms short of the tick puts the burst just before the sample, so the sample
    // includes it. The speed read right after the tick, at the same clock time, then equals that
    // sample.
    Advance(999);
    if (burst != 0) stats.AddRecvBytes(burst, 1, 0);
    Advance(1);
    seen.push_back(stats.GetAllTaskDownloadSpeedLastSeconds());
    const size_t n = seen.size();
    const uint64_t expected = n == 1 ? seen[0] : std::max(seen[n - 1], seen[n - 2]);
    EXPECT_EQ(stats.GetMaxGlobalSpeed(), expected) << "after tick " << n;
  }
  EXPECT_GT(seen[0], seen[2]);  // the bursts made the samples differ

  // The same network again keeps the maxima; another BSSID clears them.
  NetWorkInfo info;
  // A default NetWorkInfo equals the one the object starts with, so this is no change.
  stats.OnNetWorkChange(info);
  EXPECT_NE(stats.GetMaxGlobalSpeed(), 0u);
  info.bssid = "aa:bb";
  stats.OnNetWorkChange(info);
  EXPECT_EQ(stats.GetMaxGlobalSpeed(), 0u);
  stats.OnNetWorkChange(info);
  Advance(1000);
  EXPECT_EQ(stats.GetMaxGlobalSpeed(), stats.GetAllTaskDownloadSpeedLastSeconds());
}

// The meters keep working with a window of 0; it is the queues that drop each sample at once, so
// both maxima read 0.
TEST_F(GlobalStatInfoTest, WindowOfZeroKeepsNoMaximum) {
  Json::Value zero(0);
  GlobalStatInfo& stats = Make(&zero);
  stats.AddRunningTask(1, 0);
  stats.AddRecvBytes(100000, 1, 0);
  stats.AddRecvBytesByType(100000, RECV_DATA_ORIGIN, 1, 0);
  Advance(3000);
  EXPECT_GT(stats.GetAllTaskDownloadSpeedLastSeconds(), 0u);
  EXPECT_EQ(stats.GetMaxGlobalSpeed(), 0u);
  EXPECT_EQ(stats.GetMaxGlobalSpeedByType(RECV_DATA_ORIGIN), 0u);
}

TEST_F(GlobalStatInfoTest, SpeedsBySourceAndTaskKind) {
  GlobalStatInfo& stats = Make();
  EXPECT_EQ(stats.GetAllTaskResSpeedLastSeconds(RECV_DATA_ORIGIN), 0u);  // no user task
  stats.AddRunningTask(1, 0);
  stats.AddRecvBytesByType(2000, RECV_DATA_ORIGIN, 1, 0);
  stats.AddRecvBytesByType(500, RECV_DATA_BONUS, 1, 0);
  stats.AddRecvBytesByType(300, STAT_TASK_VOD_PLAY_MODE2, 1, 0);
  // 2000 bytes within one 100 ms unit give 20000 bytes per second; the other speeds here scale the
  // same way.
  EXPECT_EQ(stats.GetAllTaskResSpeedLastSeconds(RECV_DATA_ORIGIN), 20000u);
  EXPECT_EQ(stats.GetAllTaskResSpeedLastSeconds(RECV_DATA_BONUS), 5000u);
  EXPECT_EQ(stats.GetAllTaskResSpeedLastSeconds(RECV_DATA_SERVER), 0u);
  EXPECT_EQ(stats.GetDownloadSpeedByTaskType(STAT_TASK_VOD_PLAY_MODE2), 3000u);
  EXPECT_EQ(stats.GetDownloadSpeedByTaskType(STAT_TASK_VOD), 0u);

  // Kind 2 is counted but has no speed meter, so the result is 0 and a line is logged. Kind 40,
  // beyond the counted range, also gives 0 but adds no such line, hence the unchanged total of 1.
  EXPECT_EQ(stats.GetAllTaskResSpeedLastSeconds(RECV_DATA_ORIGIN_IPV6), 0u);
  EXPECT_EQ(log_.Count("Unsupport type:2"), 1);
  EXPECT_EQ(stats.GetAllTaskResSpeedLastSeconds(40), 0u);
  EXPECT_EQ(log_.Count("Unsupport type:"), 1);

  Advance(1000);
  EXPECT_EQ(stats.GetMaxGlobalSpeedByType(RECV_DATA_ORIGIN),
            stats.GetAllTaskResSpeedLastSeconds(RECV_DATA_ORIGIN));
  EXPECT_GT(stats.GetMaxGlobalSpeedByType(RECV_DATA_ORIGIN), 0u);
  EXPECT_EQ(stats.GetMaxGlobalSpeedByType(RECV_DATA_DHT), 0u);
}

}  // namespace

namespace {

TEST_F(GlobalStatInfoTest, FamilySpeedsSplitVodFromOtherTasks) {
  GlobalStatInfo& stats = Make();
  // The type is recorded before any bytes arrive, since it decides which family's meter they feed.
  // Task 2 has no type and falls into the other family.
  stats.AddTaskType(1, STAT_TASK_VOD);
  stats.AddRunningTask(1, 0);
  stats.AddRunningTask(2, 0);
  stats.AddRecvBytes(100000, 1, 0);
  stats.AddRecvBytes(300000, 2, 0);
  const uint64_t vod = stats.GetFamilySpeedCalculator(true)->GetSpeed(0);
  EXPECT_GT(vod, 0u);
  // The ratio is exact because both meters use the same units and received their bytes at the same
  // clock time: 300000 against 100000.
  EXPECT_EQ(stats.GetFamilySpeedCalculator(false)->GetSpeed(0), 3 * vod);
  stats.ReleaseRunningTask(1, 0);
  stats.ReleaseRunningTask(2, 0);
}

}  // namespace
