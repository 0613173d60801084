/*
 * Runs one task through the engine-wide objects on a manual clock and checks their states at each
 * stage. The fixture supplies the timer thread, GlobalInfo and Setting that must exist first; the
 * test then creates the objects, reports a task, calls the bandwidth probe's functions, releases
 * the task and destroys everything. Time moves just when the test advances the driver, so the
 * delayed stop needs no real waiting.
 */
#include "engine_wide/engine_wide_objects.h"

#include <gtest/gtest.h>

#include <memory>

#include "download_dispatcher/dispatch_evaluator.h"
#include "download_dispatcher/global_flow_regulation.h"
#include "bandwidth_evaluator/bandwidth_evaluator.h"
#include "utility/setting.h"
#include "bwe_http/bwe_http.h"
#include "utility/global_info.h"
#include "utility/pal_timer.h"
#include "utility/timer_thread_test_util.h"

namespace {

class EngineWideTest : public ::testing::Test {
 protected:
  void SetUp() override {
    thread_ = std::make_unique<ScopedTimerThread>(&driver_);
    info_ = SingletonEx<GlobalInfo>::CreateInstance();
    setting_ = SingletonEx<Setting>::CreateInstance();
    // Both switches are turned on before the objects exist. With the bandwidth switch off,
    // OnEngineTaskCreated would not run the evaluator, and the idle state expected later would not
    // come from it.
    setting_->ChangeDocument([](Json::Value& doc) {
      doc["content"]["download_dispacher"]["bool_unify_global_flow_switch"] = true;
      doc["content"]["bwe"]["bool_bwe_switch"] = true;
      return 0;
    });
  }
  void TearDown() override {
    SingletonEx<Setting>::DestroyInstance();
    SingletonEx<GlobalInfo>::DestroyInstance();
    thread_.reset();
  }
  // The order of these members matters: the clock comes first because the scoped clock and the
  // driver take its address, and members are destroyed in reverse order.
  PalManualClock clock_;
  ScopedPalClock scoped_{&clock_};
  QJManualTimerDriver driver_{&clock_};
  std::unique_ptr<ScopedTimerThread> thread_;
  GlobalInfo* info_ = nullptr;
  Setting* setting_ = nullptr;
};

TEST_F(EngineWideTest, TasksDriveTheObjectsAndCommandsReachTheProbe) {
  int task = 0;
  EXPECT_EQ(StartEstimateBandWidth("{}", 2, 1000), 9102);  // no engine yet
  CreateEngineWideObjects();
  OnEngineTaskCreated(&task, 1, 1, 1);
  EXPECT_EQ(SingletonEx<DispatchEvaluator>::GetInstance()->state(), DispatchEvaluator::kStarted);
  EXPECT_NE(SingletonEx<GlobalFlowRegulation>::GetInstance()->Group(1), nullptr);
  EXPECT_EQ(SingletonEx<BandWidthEvaluator>::GetInstance()->state(), BandWidthEvaluator::kIdle);

  // The same call returned 9102 before the objects were created, so the changed code shows that it
  // now finds them.
  EXPECT_EQ(StartEstimateBandWidth("{}", 2, 1000), 9112);
  char* text = nullptr;
  unsigned len = 0;
  EXPECT_EQ(GetEstimateBandWidth(&text, &len), 9112);
  EXPECT_EQ(UpdateExternalSpeed(5), 9000);
  EXPECT_EQ(ReleaseEstimateBandWidthInfo(nullptr), 9000);

  // The remaining count of 0 makes this the last task, which is what triggers the evaluator's
  // delayed stop.
  OnEngineTaskReleased(&task, 1, "t", 10, 0);
  EXPECT_EQ(SingletonEx<DispatchEvaluator>::GetInstance()->state(), DispatchEvaluator::kNone);
  EXPECT_TRUE(SingletonEx<GlobalFlowRegulation>::GetInstance()->m_groups.empty());
  driver_.Advance(5000);  // the evaluator stops five seconds after the last task
  EXPECT_EQ(SingletonEx<BandWidthEvaluator>::GetInstance()->state(), BandWidthEvaluator::kStopped);
  DestroyEngineWideObjects();
  EXPECT_EQ(SingletonEx<DispatchEvaluator>::GetInstance(), nullptr);
  EXPECT_EQ(SingletonEx<BWEBasedHttp>::GetInstance(), nullptr);
}

}  // namespace
