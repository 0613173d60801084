// The task's maximum as the injector hands it to pipes: one budget chain of
// the task's limit, its composite parent's and the engine's.
#include "utility/speed_controller_injector.h"

#include <gtest/gtest.h>

#include "utility/singleton_ex.h"
#include "utility/speed_manager.h"

namespace {

class InjectorLimitTest : public ::testing::Test {
 protected:
  void SetUp() override { engine_ = SingletonEx<SpeedManager>::CreateInstance(); }
  void TearDown() override { SingletonEx<SpeedManager>::DestroyInstance(); }
  SpeedManager* engine_ = nullptr;
};

TEST_F(InjectorLimitTest, PipesOfATaskUnderTheEngineRunUnderItsOwnMaximum) {
  SpeedControllerInjector task;
  EXPECT_EQ(task.GetDataPipeSpeedController(nullptr), nullptr);
  task.UseEngineSpeedLimit();
  SpeedController* pipe = task.GetDataPipeSpeedController(nullptr);
  ASSERT_EQ(pipe, task.GetTaskLimitController());
  EXPECT_EQ(pipe->GetParent(), engine_);
  EXPECT_EQ(pipe->GetRecursiveSpeedLimit(), -1);

  // Limits set after the pipe got its controller reach it; the smaller holds.
  const uint64_t now = 1000;
  pipe->SetSpeedLimit(300000, true);
  engine_->SetEngineSpeedLimit(900000, -1);
  EXPECT_EQ(pipe->GetRecursiveSpeedLimit(), 300000);
  engine_->SetEngineSpeedLimit(200000, -1);
  EXPECT_EQ(pipe->GetRecursiveSpeedLimit(), 200000);
  EXPECT_EQ(pipe->GetAvailableBytes(now), 200000);
  // Bytes taken by the task's pipes count against the engine's budget too.
  pipe->UpdateAvailableBytes(-150000, now);
  SpeedControllerInjector other;
  other.UseEngineSpeedLimit();
  EXPECT_LE(other.GetDataPipeSpeedController(nullptr)->GetAvailableBytes(now), 50000);
}

TEST_F(InjectorLimitTest, SubTasksShareTheirParentsMaximum) {
  SpeedControllerInjector parent;
  SpeedControllerInjector first, second, loose;
  for (SpeedControllerInjector* sub : {&first, &second}) {
    sub->UseEngineSpeedLimit();
    sub->SetParentTaskLimitController(parent.GetTaskLimitController());
  }
  // A sub-task without engine limit still runs under its parent's maximum.
  loose.SetParentTaskLimitController(parent.GetTaskLimitController());
  const uint64_t now = 5000;
  parent.GetTaskLimitController()->SetSpeedLimit(100000, true);
  engine_->SetEngineSpeedLimit(500000, -1);
  EXPECT_EQ(parent.GetTaskLimitController()->GetParent(), engine_);
  EXPECT_EQ(first.GetDataPipeSpeedController(nullptr)->GetRecursiveSpeedLimit(), 100000);
  ASSERT_NE(loose.GetDataPipeSpeedController(nullptr), nullptr);
  EXPECT_EQ(loose.GetDataPipeSpeedController(nullptr)->GetRecursiveSpeedLimit(), 100000);
  first.GetDataPipeSpeedController(nullptr)->UpdateAvailableBytes(-80000, now);
  EXPECT_LE(second.GetDataPipeSpeedController(nullptr)->GetAvailableBytes(now), 20000);
  // Back under the engine alone.
  second.SetParentTaskLimitController(nullptr);
  EXPECT_EQ(second.GetDataPipeSpeedController(nullptr)->GetParent(), engine_);
  EXPECT_EQ(second.GetDataPipeSpeedController(nullptr)->GetRecursiveSpeedLimit(), 500000);
}

}  // namespace
