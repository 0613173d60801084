// The engine-wide download limit as a host sets it (QJSetSpeedLimit) holds a
// download from nginx on loopback near it: the bytes a task has after some
// time stay within the limit's worth for that time plus one period's burst.
// Lifting the limit lets the rest through, and the file is whole (sha1sum).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <string>

#include "task_manager/qj_e2e_test_util.h"
#include "utility/speed_controller_injector.h"
#include "utility/speed_manager.h"

namespace {

using p2sptest::StatusRecorder;

constexpr int64_t kLimit = 1 << 20;
constexpr uint64_t kFileSize = 16ull << 20;

// Seconds since `start`, rounded up: the periods the limit may have granted.
int64_t PeriodsSince(std::chrono::steady_clock::time_point start) {
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return static_cast<int64_t>(std::ceil(s));
}

TEST(EngineSpeedLimitTest, PipesOfATaskUnderTheEngineLimitRunUnderTheSpeedManager) {
  SingletonEx<SpeedManager>::CreateInstance();
  SpeedManager* engine = SingletonEx<SpeedManager>::GetInstance();
  {
    SpeedControllerInjector injector;
    EXPECT_EQ(injector.GetDataPipeSpeedController(nullptr), nullptr);
    injector.UseEngineSpeedLimit();
    // The pipes run under the task's maximum, itself under the engine's.
    EXPECT_EQ(injector.GetDataPipeSpeedController(nullptr), injector.GetTaskLimitController());
    EXPECT_EQ(injector.GetDataPipeSpeedController(nullptr)->GetParent(), engine);
    // A composite task's sub-task hangs below its parent task; its pipes
    // stay under the engine limit.
    SpeedControllerInjector parent;
    injector.SetTaskParentSpeedController(parent.GetTaskSpeedController());
    EXPECT_EQ(injector.GetDataPipeSpeedController(nullptr)->GetParent(), engine);

    // The task's own controller keeps no budget: a pipe's group with it
    // alone would never stop; with the engine's it stops once the second's
    // budget is used.
    engine->SetEngineSpeedLimit(1000, -1);
    SpeedControllerGroup group;
    group.AddSpeedController(injector.GetStrategySpeedController(7));
    EXPECT_EQ(group.GetAvailableBytes(5000), -1);
    group.AddSpeedController(injector.GetDataPipeSpeedController(nullptr));
    EXPECT_EQ(group.GetAvailableBytes(5000), 1000);
    group.UpdateAvailableBytes(-1000, 5000);
    EXPECT_EQ(group.GetAvailableBytes(5500), 0);
    EXPECT_EQ(group.GetAvailableBytes(6000), 1000);
    engine->SetEngineSpeedLimit(-1, -1);
    EXPECT_EQ(group.GetAvailableBytes(6100), -1);
  }
  SingletonEx<SpeedManager>::DestroyInstance();
}

class EngineSpeedLimitDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(nginx_.ok()) << nginx_.ErrorLog();
    ASSERT_TRUE(engine_.started());
  }

  qje2e::Folder folder_;
  qje2e::Nginx nginx_{folder_, {""}};
  qje2e::Engine engine_{folder_.path()};
};

TEST_F(EngineSpeedLimitDownloadTest, DownloadStaysNearTheLimitUntilItIsLifted) {
  const std::string source = folder_.www() + "/big.mp4";
  p2sptest::WritePattern(source, kFileSize);
  ASSERT_EQ(QJSetSpeedLimit(kLimit, -1), 9000);

  p2sptest::TaskParam param{nginx_.Url(0, "big.mp4"), folder_.out() + "/", "big.mp4", "", 0};
  TAG_TASK_PARAM p = param.Param();
  uint64_t id = 0;
  ASSERT_EQ(QJCreateP2spTask(&p, &id), 9000);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(QJStartTask(id), 9000);

  // Unlimited, loopback delivers the whole file in well under a second. A
  // slow machine only lowers the counts, never raises them: each reading is
  // bounded by the periods begun since the start (counted after the
  // reading), the period begun at the start and the receive buffers
  // granted beyond a budget.
  const int64_t slack = 2 * kLimit;
  uint64_t last = 0;
  for (int i = 0; i < 25; ++i) {
    usleep(100000);
    const TAG_QJ_TASK_INFO_EX info = qje2e::TaskInfo(id);
    const int64_t periods = PeriodsSince(start);
    ASSERT_NE(info.nTaskStatus, 2u) << "the whole file came in " << periods << " s";
    EXPECT_LE(static_cast<int64_t>(info.nDownloadedSize), kLimit * periods + slack)
        << "after " << i + 1 << " readings, " << periods << " periods";
    last = info.nDownloadedSize;
  }
  EXPECT_GT(last, 0u) << "nothing arrived under the limit";

  ASSERT_EQ(QJSetSpeedLimit(-1, -1), 9000);
  ASSERT_EQ(StatusRecorder::Get().Wait(id, 120), 1);
  const TAG_QJ_TASK_INFO_EX info = qje2e::TaskInfo(id);
  EXPECT_EQ(info.nTaskStatus, 2u);
  EXPECT_EQ(QJReleaseTask(id), 9000);
  EXPECT_EQ(p2sptest::Sha1sum(folder_.out() + "/big.mp4"), p2sptest::Sha1sum(source));
}

}  // namespace
