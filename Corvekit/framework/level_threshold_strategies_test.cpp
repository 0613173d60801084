#include "Corvekit/framework/level_threshold_strategies.h"

#include <gtest/gtest.h>

#include <memory>

#include "utility/speed_calculator.h"

namespace corvekit {
namespace {

TEST(LevelThresholdStrategiesTest, ALevelAnswerSetsTheGlobalAndTheTaskController) {
  SpeedCalculator speed(40, 100);
  ThresholdGlobalLevelResStrategy global(1);
  ThresholdMainTaskLevelResStrategy main(5, 1, &speed, false);
  main.SetEventListener(&global);
  QueryAllPeerLevelStrategy answer = LevelAnswerInBytes(1, 1000, 500, 300, 200);
  main.OnConnectDispatcherUpdateThreshold(nullptr, &answer, 0);
  EXPECT_EQ(1024000, global.m_controller.GetLocalSpeedLimit());
  EXPECT_EQ(307200, main.m_taskController.GetLocalSpeedLimit());
  EXPECT_EQ(512000u, global.m_globalVIPThreshold);
  EXPECT_EQ(204800u, main.m_taskVIPThreshold);
}

TEST(LevelThresholdStrategiesTest, TheEngineMakesTheseFormsOnceInstalled) {
  SpeedCalculator speed(40, 100);
  InstallThresholdLevelStrategies();
  std::unique_ptr<MainTaskLevelResStrategy> main(MakeMainTaskLevelResStrategy(5, 1, &speed, false));
  std::unique_ptr<GlobalLevelResStrategy> global(MakeGlobalLevelResStrategy(1));
  EXPECT_NE(nullptr, dynamic_cast<ThresholdMainTaskLevelResStrategy*>(main.get()));
  EXPECT_NE(nullptr, dynamic_cast<ThresholdGlobalLevelResStrategy*>(global.get()));
  main.reset();
  global.reset();
  SetLevelStrategyFactories({});
  main.reset(MakeMainTaskLevelResStrategy(5, 1, &speed, false));
  EXPECT_EQ(nullptr, dynamic_cast<ThresholdMainTaskLevelResStrategy*>(main.get()));
}

}  // namespace
}  // namespace corvekit
