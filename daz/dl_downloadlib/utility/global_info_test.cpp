#include "utility/global_info.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "utility/setting.h"
#include "utility/setting_query_trigger.h"
#include "utility/task_count_source.h"
#include "utility/upload_open_state.h"
#include "utility/global_stat_info.h"
#include "utility/pal_time.h"
#include "utility/pal_timer.h"
#include "utility/singleton_ex.h"
#include "utility/slog_capture.h"
#include "utility/thread_manager.h"

namespace {

constexpr int64_t kMiB = 1048576;

struct QueryCounter : ISettingQueryTrigger {
  void TryQueryNewSetting(bool force) override { calls.push_back(force); }
  std::vector<bool> calls;
};

struct TaskCount : ITaskCountSource {
  uint32_t GetTotalTaskCount() override { return count; }
  uint32_t count = 0;
};

struct UploadSpy : IUploadOpenStateReceiver {
  void NotifyUploadOpenState(bool open, int32_t playType) override {
    calls.emplace_back(open, playType);
  }
  std::vector<std::pair<bool, int32_t>> calls;
};

// The engine information on an engine thread whose timer set runs on a
// manual clock; the settings store exists.
class GlobalInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(qj_thread_manager_init(), 0);
    TAG_THREAD* self = nullptr;
    ASSERT_EQ(qj_precreate_thread(false, &self), 0);
    qj_register_thread(self);
    ASSERT_EQ(qj_init_thread_timer(&driver_), 0);
    ASSERT_NE(SingletonEx<Setting>::CreateInstance(), nullptr);
    info_ = std::make_unique<GlobalInfo>();
    info_->SetSettingQueryTrigger(&query_);
    info_->SetTaskCountSource(&tasks_);
    info_->SetUploadOpenStateReceiver(&upload_);
  }
  void TearDown() override {
    info_.reset();
    SingletonEx<Setting>::DestroyInstance();
    qj_uninit_thread_timer();
    qj_thread_manager_uninit();
  }
  void SetUploadSetting(const Json::Value& maxDuration) {
    Json::Value doc;
    doc["content"]["upload"]["uint64_max_play_open_state_duration"] = maxDuration;
    SingletonEx<Setting>::GetInstance()->SetDocument(doc);
  }

  PalManualClock clock_{1000000};
  ScopedPalClock use_clock_{&clock_};
  QJManualTimerDriver driver_{&clock_};
  SLogCapture log_;
  QueryCounter query_;
  TaskCount tasks_;
  UploadSpy upload_;
  std::unique_ptr<GlobalInfo> info_;
};

TEST_F(GlobalInfoTest, FreshInstance) {
  GlobalInfo& info = *info_;
  EXPECT_EQ(info.GetUserId(), "0");
  EXPECT_EQ(info.GetNetWorkType(), 11);
  EXPECT_EQ(info.GetNetWorkCarrier(), 0);
  EXPECT_TRUE(info.GetStatReportSwitch());
  EXPECT_FALSE(info.GetStatForceReportSwitch());
  EXPECT_EQ(info.GetDataBufferReserve(), 6 * kMiB);
  EXPECT_EQ(info.GetDataBufferSize(), 50 * kMiB);
  EXPECT_EQ(info.GetDataBufferPool(), 90 * kMiB);
  EXPECT_TRUE(info.CanQueryConfOnInit());
  EXPECT_EQ(info.GetProductFlag(), 0x80000001u);
  EXPECT_EQ(info.GetPeerid(), "");
  EXPECT_EQ(info.GetDodeVersion(), "");
  uint32_t changes = 99;
  EXPECT_EQ(info.GetWifiBssid(changes), "");
  EXPECT_EQ(changes, 0u);
  EXPECT_FALSE(info.GetPlayOpenState());
  EXPECT_EQ(info.GetPlayType(), -1);
  EXPECT_EQ(info.GetMaxPlayOpenDuration(), 7200000u);
  EXPECT_EQ(info.local_ipv6_addr.toString(), "0.0.0.0");
  EXPECT_FALSE(info.unify_global_flow_switch);
  EXPECT_EQ(info.unify_skip_nohunger, 0u);
  EXPECT_FALSE(info.qstp_use_tcp);
  EXPECT_EQ(info.inner_force_pipe_limit, -1);
  EXPECT_EQ(info.max_download_pipe, -1);
  EXPECT_EQ(info.data_pipe_count, 0);
  EXPECT_EQ(info.GetTotalMemory(), 0u);
  EXPECT_EQ(info.GetSystemVersion(), 0);
}

TEST_F(GlobalInfoTest, SystemInfoKeepsFieldsWithoutText) {
  GlobalInfo& info = *info_;
  info.SetSystemInfo("key", 3, "app", 3, "1.2", 3, "peer", 4, "guid", 4, "/s", 2, "/c", 2, "/l", 2,
                     5, true);
  EXPECT_EQ(info.GetAppKey(), "key");
  EXPECT_EQ(info.GetPeerid(), "peer");
  EXPECT_EQ(info.GetStatCfgSavePath(), "/c");
  EXPECT_EQ(info.GetNetWorkType(), 5);
  EXPECT_FALSE(info.CanQueryConfOnInit());

  // A null or empty text leaves its field; the type and the flag are stored.
  info.SetSystemInfo(nullptr, 3, "other", 0, "2.0xyz", 3, nullptr, 0, nullptr, 0, nullptr, 0,
                     nullptr, 0, "/logs", 5, 9, false);
  EXPECT_EQ(info.GetAppKey(), "key");
  EXPECT_EQ(info.GetAppName(), "app");
  EXPECT_EQ(info.GetAppVersion(), "2.0");
  EXPECT_EQ(info.GetGUID(), "guid");
  EXPECT_EQ(info.GetStatSavePath(), "/s");
  EXPECT_EQ(info.GetLogSavePath(), "/logs");
  EXPECT_EQ(info.GetNetWorkType(), 9);
  EXPECT_TRUE(info.CanQueryConfOnInit());

  info.SetGUID("g2");
  EXPECT_EQ(info.GetGUID(), "g2");
  info.SetUserAgent("UA/1\0x", 6);
  EXPECT_EQ(info.GetUserAgent(), std::string("UA/1\0x", 6));
  info.SetDodeVersion("Linux", 5);
  EXPECT_EQ(info.GetDodeVersion(), "Linux");
  info.SetDodeVersion("Linux", 0);
  EXPECT_EQ(info.GetDodeVersion(), "");
}

TEST_F(GlobalInfoTest, ANewUserFetchesSettingsAtOnce) {
  GlobalInfo& info = *info_;
  info.SetUserId("0", 1);
  EXPECT_TRUE(query_.calls.empty());
  info.SetUserId("12345", 5);
  EXPECT_EQ(info.GetUserId(), "12345");
  ASSERT_EQ(query_.calls, std::vector<bool>{true});
  info.SetUserId("123456", 5);  // the length counts, not the zero byte
  EXPECT_EQ(query_.calls.size(), 1u);
  info.SetUserId("1234", 4);
  EXPECT_EQ(query_.calls.size(), 2u);
  info.SetSettingQueryTrigger(nullptr);
  info.SetUserId("9", 1);  // no settings manager yet: only stored
  EXPECT_EQ(info.GetUserId(), "9");
}

TEST_F(GlobalInfoTest, DcdnPipesSharedAmongTasks) {
  struct Case {
    uint32_t tasks, pipes;
  } const cases[] = {{0, 0}, {1, 400}, {3, 133}, {400, 1}, {401, 0}};
  for (const auto& c : cases) {
    tasks_.count = c.tasks;
    EXPECT_EQ(info_->GetDcdnMaxPipeCount(), c.pipes) << c.tasks;
  }
  info_->SetTaskCountSource(nullptr);
  EXPECT_EQ(info_->GetDcdnMaxPipeCount(), 0u);
}

TEST_F(GlobalInfoTest, BssidChangesAreCountedAndReported) {
  // The transfer statistics hold a speed maximum that a network change clears.
  ASSERT_NE(SingletonEx<GlobalStatInfo>::CreateInstance(), nullptr);
  GlobalStatInfo* stats = SingletonEx<GlobalStatInfo>::GetInstance();
  auto sample = [&] {
    stats->AddRunningTask(1, 0);
    stats->AddRecvBytes(10000, 1, 0);
    driver_.Advance(1000);
    return stats->GetMaxGlobalSpeed();
  };
  GlobalInfo& info = *info_;
  info.SetNetWorkType(11);  // differs from what the statistics knew: cleared
  EXPECT_GT(sample(), 0u);
  info.SetNetWorkType(11);  // reported again, unchanged: kept
  info.SetNetWorkCarrier(0);
  EXPECT_GT(stats->GetMaxGlobalSpeed(), 0u);

  uint32_t changes = 0;
  info.SetWifiBssid("aa");
  EXPECT_EQ(info.GetWifiBssid(changes), "aa");
  EXPECT_EQ(changes, 1u);
  EXPECT_EQ(stats->GetMaxGlobalSpeed(), 0u);
  EXPECT_GT(sample(), 0u);
  info.SetWifiBssid("aa");
  info.GetWifiBssid(changes);
  EXPECT_EQ(changes, 1u);
  EXPECT_GT(stats->GetMaxGlobalSpeed(), 0u);
  info.SetWifiBssid("bb");
  info.SetWifiBssid("aa");
  EXPECT_EQ(info.GetWifiBssid(changes), "aa");
  EXPECT_EQ(changes, 3u);

  info.SetNetWorkCarrier(2);
  EXPECT_EQ(info.GetNetWorkCarrier(), 2);
  stats->ReleaseRunningTask(1, 0);
  SingletonEx<GlobalStatInfo>::DestroyInstance();
  info.SetNetWorkType(3);  // no statistics: stored only
  EXPECT_EQ(info.GetNetWorkType(), 3);
}

TEST_F(GlobalInfoTest, LocalProperties) {
  GlobalInfo& info = *info_;
  std::string value = "stale";
  info.GetLocalProperty("PhoneModel", value);
  EXPECT_EQ(value, "");
  info.SetLocalProperty("PhoneModel", "X1");
  info.SetLocalProperty("phonemodel", "lower");
  info.SetLocalProperty("", "ignored");
  info.SetLocalProperty("PhoneModel", "X2");
  info.GetLocalProperty("PhoneModel", value);
  EXPECT_EQ(value, "X2");
  info.GetLocalProperty("phonemodel", value);
  EXPECT_EQ(value, "lower");
  value = "stale";
  info.GetLocalProperty("", value);
  EXPECT_EQ(value, "");
}

TEST_F(GlobalInfoTest, BatteryAndTemperatureObservers) {
  GlobalInfo& info = *info_;
  std::vector<float> battery_a, battery_b, temperature;
  EXPECT_EQ(info.RegisterObserver<float>(1, [&](const float& v) { battery_a.push_back(v); }), 1u);
  EXPECT_EQ(info.RegisterObserver<float>(1, [&](const float& v) { battery_b.push_back(v); }), 2u);
  EXPECT_EQ(info.RegisterObserver<float>(1, nullptr), 3u);  // empty: skipped
  EXPECT_EQ(info.RegisterObserver<float>(2, [&](const float& v) { temperature.push_back(v); }), 1u);
  EXPECT_EQ(info.RegisterObserver<float>(3, [&](const float&) { FAIL(); }), 0u);

  info.SetBatteryPercentage(80.0f);
  info.SetBatteryPercentage(80.05f);  // stored, too small a change to tell
  EXPECT_FLOAT_EQ(info.GetBatteryPercentage(-1), 80.05f);
  info.SetBatteryPercentage(80.5f);
  EXPECT_EQ(battery_a, (std::vector<float>{80.0f, 80.5f}));
  EXPECT_EQ(battery_b, battery_a);
  EXPECT_TRUE(temperature.empty());

  info.UnregisterObserver<float>(1, 2);
  info.SetBatteryPercentage(std::nanf(""));  // not a number: always told
  ASSERT_EQ(battery_a.size(), 3u);
  EXPECT_TRUE(std::isnan(battery_a.back()));
  EXPECT_EQ(battery_b.size(), 2u);

  info.SetTemperature(36.5f);
  EXPECT_EQ(temperature, std::vector<float>{36.5f});
}

TEST_F(GlobalInfoTest, DeviceReadingsAge) {
  GlobalInfo& info = *info_;
  info.SetTemperature(40.0f);
  info.SetBatteryPercentage(55.0f);
  clock_.AdvanceMs(2000);
  EXPECT_FLOAT_EQ(info.GetTemperature(1000), 0.0f);
  EXPECT_FLOAT_EQ(info.GetTemperature(2000), 40.0f);
  EXPECT_FLOAT_EQ(info.GetTemperature(-1), 40.0f);
  EXPECT_FLOAT_EQ(info.GetBatteryPercentage(1999), 0.0f);
  EXPECT_FLOAT_EQ(info.GetBatteryPercentage(-1), 55.0f);

  info.SetTotalMemory(8589934592ULL);
  info.SetSystemVersion(12);
  EXPECT_EQ(info.GetTotalMemory(), 8589934592ULL);
  EXPECT_EQ(info.GetSystemVersion(), 12);
  EXPECT_EQ(log_.Count("SetTotalMemory:8589934592"), 1);
  EXPECT_EQ(log_.Count("SetSystemVersion:12"), 1);
}

TEST_F(GlobalInfoTest, BufferSizes) {
  GlobalInfo& info = *info_;
  auto sizes = [&] {
    return std::vector<int64_t>{info.GetDataBufferReserve() / kMiB, info.GetDataBufferSize() / kMiB,
                                info.GetDataBufferPool() / kMiB};
  };
  using V = std::vector<int64_t>;
  info.SetEnterUltimateSpeed(1);
  EXPECT_EQ(sizes(), (V{10, 150, 200}));
  info.SetEnterUltimateSpeed(7);
  EXPECT_EQ(sizes(), (V{6, 50, 90}));
  info.ChangeAllocBufferSet(1);
  EXPECT_EQ(sizes(), (V{10, 150, 200}));
  info.ChangeAllocBufferSet(2);
  EXPECT_EQ(sizes(), (V{10, 150, 200}));
  info.ChangeAllocBufferSet(0);
  EXPECT_EQ(sizes(), (V{6, 50, 90}));

  struct Case {
    const char* name;
    uint32_t size, reserve, pool;  // MiB, applied to the defaults
    V expected;                    // reserve, size, pool
  } const cases[] = {
      {"zeros keep the defaults", 0, 0, 0, {6, 50, 90}},
      {"small size, large pool", 20, 0, 300, {6, 56, 300}},
      {"reserve raised to a tenth of the size", 100, 5, 0, {10, 100, 90}},
      {"reserve raised to 6 MiB", 0, 2, 0, {6, 50, 90}},
      {"size raised to the reserve", 8, 30, 0, {30, 45, 90}},
      {"pool raised to the non-reserve part", 200, 0, 10, {20, 200, 180}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    info.ChangeAllocBufferSet(0);
    info.ChangeAllocBufferSet(c.size, c.reserve, c.pool);
    EXPECT_EQ(sizes(), c.expected);
  }
}

TEST_F(GlobalInfoTest, PlayOpenStateGoesToTheUploadModule) {
  GlobalInfo& info = *info_;
  info.SetPlayOpenState(true, 2);  // not a relevant play type
  EXPECT_TRUE(upload_.calls.empty());
  EXPECT_FALSE(info.GetPlayOpenState());

  info.SetPlayOpenState(true, 4);
  EXPECT_EQ(upload_.calls, (std::vector<std::pair<bool, int32_t>>{{true, 4}}));
  EXPECT_EQ(driver_.ArmedCount(), 1u);
  info.SetPlayOpenState(true, 4);
  EXPECT_EQ(upload_.calls.size(), 1u);
  EXPECT_EQ(log_.Count("invalid playopenstate, playOpen:1"), 1);

  info.SetPlayOpenState(false, 1);
  EXPECT_EQ(upload_.calls.back(), std::make_pair(false, 1));
  EXPECT_EQ(driver_.ArmedCount(), 0u);
  EXPECT_EQ(info.GetPlayType(), 1);
}

TEST_F(GlobalInfoTest, OpenStateClosesByItselfAfterTheMaximumDuration) {
  GlobalInfo& info = *info_;
  SetUploadSetting(Json::Value(Json::UInt64(5000)));
  info.SetPlayOpenState(true, 0);
  EXPECT_EQ(info.GetMaxPlayOpenDuration(), 5000u);
  driver_.Advance(4999);
  EXPECT_TRUE(info.GetPlayOpenState());
  driver_.Advance(1);
  EXPECT_FALSE(info.GetPlayOpenState());
  EXPECT_EQ(upload_.calls, (std::vector<std::pair<bool, int32_t>>{{true, 0}, {false, 0}}));
  EXPECT_EQ(driver_.ArmedCount(), 0u);

  // Opening again restarts the full duration.
  info.SetPlayOpenState(true, 1);
  driver_.Advance(3000);
  info.SetPlayOpenState(false, 1);
  info.SetPlayOpenState(true, 1);
  driver_.Advance(3000);
  EXPECT_TRUE(info.GetPlayOpenState());
}

TEST_F(GlobalInfoTest, DurationBeyondThirtyTwoBitsIsHeldAtTheLongestTimer) {
  GlobalInfo& info = *info_;
  const uint64_t too_long = (1ULL << 32) + 5;
  SetUploadSetting(Json::Value(Json::UInt64(too_long)));
  info.SetPlayOpenState(true, 0);
  EXPECT_EQ(info.GetMaxPlayOpenDuration(), too_long);
  driver_.Advance(5);  // a wrapped interval would have fired here
  EXPECT_TRUE(info.GetPlayOpenState());
  driver_.Advance(std::numeric_limits<uint32_t>::max() - 5);
  EXPECT_FALSE(info.GetPlayOpenState());
}

TEST_F(GlobalInfoTest, TimerHelpers) {
  GlobalInfo& info = *info_;
  uint64_t id = 0;
  info.StartTimer(100, 7, id);
  EXPECT_NE(id, 0u);
  const uint64_t first = id;
  info.StartTimer(100, 7, id);
  EXPECT_EQ(id, first);
  EXPECT_EQ(log_.Count("Invalid timerId:" + std::to_string(first)), 1);
  driver_.Advance(100);  // user data other than 1001 does nothing
  info.CancelTimer(id);
  EXPECT_EQ(id, 0u);
}

TEST_F(GlobalInfoTest, CompileSwitchesLine) {
  GlobalInfo::LogCompileSwitchs(42);
  const std::string tail =
      "]X=CompileSwitchs,ReportId=42,QJX=0,OHOS=0,QJSDK=0,PRODUCT_LINE=0,P2SP_ONLY=1,DODE_ONLY=0,"
      "NO_BT_MODULE=0,NO_DOP_TASK=0,NO_VOD_TASK=0,NO_SQLITE=0,INTERNATIONAL=1,REGIONAL_BUILD=1,"
      "RELEASE_LOG=0";
  ASSERT_EQ(log_.Count(tail), 1);
  for (const std::string& line : log_.lines()) {
    if (line.find(tail) == std::string::npos) continue;
    EXPECT_NE(line.find("[INFO][global_info] [GlobalInfo::LogCompileSwitchs:"), std::string::npos)
        << line;
  }
}

}  // namespace
