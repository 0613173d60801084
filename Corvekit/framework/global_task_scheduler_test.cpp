#include "Corvekit/framework/global_task_scheduler.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace corvekit {
namespace {

class FakeSchedulerEnv : public SchedulerEnv {
 public:
  int NetworkType() override { return network; }
  int64_t GlobalSpeedLimit() override { return limit; }
  uint64_t NowMs() override { return now; }
  uint64_t GlobalReceivedBytes(uint64_t) override { return globalBytes; }
  uint64_t GlobalSpeed() override { return globalSpeed; }
  uint64_t StartTimer(uint32_t ms, void (*f)(void*), void* u) override {
    period = ms;
    fire = f;
    user = u;
    return ++lastTimer;
  }
  void CancelTimer(uint64_t) override { fire = nullptr; }
  void Tick() {
    if (fire != nullptr) fire(user);
  }

  int network = 9;
  int64_t limit = -1;
  uint64_t now = 0, globalBytes = 0, globalSpeed = 0, lastTimer = 0;
  uint32_t period = 0;
  void (*fire)(void*) = nullptr;
  void* user = nullptr;
};

class FakeTask : public ZorezARIRTask {
 public:
  explicit FakeTask(std::string n) : name(std::move(n)) {}
  int GetTaskStatus() override { return status; }
  ZorezARIRTaskFigures GetFigures() override { return figures; }
  void AttachEvent(TaskEvent* l) override { listener = l; }
  void DetachEvent(TaskEvent*) override { listener = nullptr; }
  void EnableZorezARIR(ZorezARIRMainTaskDelegate* d, ZorezARIRScheduleMode m) override {
    delegate = d;
    calls.push_back("enable " + std::to_string(m));
  }
  void DisableZorezARIR() override { calls.push_back("disable"); }
  void RecordZorezARIRTargetImpossibleState() override { calls.push_back("impossible"); }
  bool TryChangeZorezARIRScheduleModeToGlobal() override { return canGoGlobal; }
  bool IsSuitableForGlobalZorezARIRTask() override { return suitable; }
  std::string Describe() override { return name; }

  std::string name;
  int status = 1;
  bool canGoGlobal = false, suitable = false;
  ZorezARIRTaskFigures figures;
  TaskEvent* listener = nullptr;
  ZorezARIRMainTaskDelegate* delegate = nullptr;
  std::vector<std::string> calls;
};

TEST(GlobalTaskSchedulerTest, FirstTaskAndEnvironment) {
  struct Case {
    const char* name;
    int network;
    int64_t limit;
    ZorezARIRScheduleMode mode;
  };
  const Case cases[] = {
      {"Wi-Fi", 9, -1, ZorezARIRScheduleSingle},
      {"wired", 10, -1, ZorezARIRScheduleSingle},
      {"mobile", 3, -1, ZorezARIRScheduleNone},
      {"speed limit", 9, 1024, ZorezARIRScheduleNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSchedulerEnv env;
    env.network = c.network;
    env.limit = c.limit;
    GlobalTaskScheduler s(env);
    FakeTask t("t");
    s.OnNewTaskCreated(&t, 1);
    EXPECT_EQ(s.Mode(), c.mode);
    EXPECT_EQ(s.TimerRunning(), c.mode != ZorezARIRScheduleNone);
    EXPECT_EQ(t.listener, &s);
    if (c.mode == ZorezARIRScheduleNone) {
      // Later its ZorezARIR resources arrive: global mode, no environment check.
      t.suitable = true;
      s.OnTaskHasZorezARIRResource(&t);
      EXPECT_EQ(s.Mode(), ZorezARIRScheduleGlobal);
      EXPECT_EQ(t.calls, std::vector<std::string>{"enable 2"});
    } else {
      EXPECT_EQ(env.period, 1000u);
      EXPECT_EQ(t.delegate, &s);
    }
  }
}

TEST(GlobalTaskSchedulerTest, SecondTaskSwitchesToGlobalOrEndsTheHolding) {
  for (bool canSwitch : {true, false}) {
    SCOPED_TRACE(canSwitch);
    FakeSchedulerEnv env;
    GlobalTaskScheduler s(env);
    FakeTask a("a"), b("b");
    a.canGoGlobal = canSwitch;
    s.OnNewTaskCreated(&a, 1);
    s.OnNewTaskCreated(&b, 2);
    EXPECT_EQ(s.Mode(), canSwitch ? ZorezARIRScheduleGlobal : ZorezARIRScheduleNone);
    EXPECT_EQ(s.CurrentTask(), canSwitch ? &a : nullptr);
    EXPECT_EQ(s.TimerRunning(), canSwitch);
    EXPECT_EQ(a.calls.back(), canSwitch ? "enable 1" : "disable");
  }
}

TEST(GlobalTaskSchedulerTest, RemovalAndTheGlobalChoice) {
  FakeSchedulerEnv env;
  GlobalTaskScheduler s(env);
  FakeTask a("a"), b("b"), c("c");
  s.OnNewTaskCreated(&a, 1);
  a.canGoGlobal = true;
  s.OnNewTaskCreated(&b, 2);
  s.OnNewTaskCreated(&c, 3);
  // Removing another task changes only the known tasks.
  s.OnTaskRemoved(&c);
  EXPECT_EQ(s.CurrentTask(), &a);
  EXPECT_EQ(s.KnownTaskCount(), 2u);
  EXPECT_EQ(c.listener, nullptr);
  // Removing the holder with none suitable: mode none, timer stopped.
  s.OnTaskRemoved(&a);
  EXPECT_EQ(s.Mode(), ZorezARIRScheduleNone);
  EXPECT_FALSE(s.TimerRunning());
  // A suitable one is chosen when the next holder goes.
  FakeTask d("d");
  d.suitable = true;
  s.OnNewTaskCreated(&d, 2);
  s.OnTaskHasZorezARIRResource(&d);
  EXPECT_EQ(s.CurrentTask(), &d);
  b.suitable = true;
  s.OnTaskRemoved(&d);
  EXPECT_EQ(s.CurrentTask(), &b);
  EXPECT_EQ(s.Mode(), ZorezARIRScheduleGlobal);
}

TEST(GlobalTaskSchedulerTest, AdverseEnvironmentEndsSingleModeAndFinishedTasksAreLeftAlone) {
  for (int status : {1, 2, 3, 4}) {
    SCOPED_TRACE(status);
    FakeSchedulerEnv env;
    GlobalTaskScheduler s(env);
    FakeTask t("t");
    s.OnNewTaskCreated(&t, 1);
    env.Tick();
    EXPECT_EQ(s.Mode(), ZorezARIRScheduleSingle) << "still good";
    t.status = status;
    env.network = 2;
    env.Tick();
    EXPECT_EQ(s.Mode(), ZorezARIRScheduleNone);
    EXPECT_FALSE(s.TimerRunning());
    EXPECT_EQ(t.calls.back() == "disable", status == 1);
  }
}

TEST(GlobalTaskSchedulerTest, TargetImpossibleIsRecordedOncePerMode) {
  FakeSchedulerEnv env;
  GlobalTaskScheduler s(env);
  FakeTask a("a"), b("b");
  a.canGoGlobal = true;
  s.OnNewTaskCreated(&a, 1);
  s.NotifyZorezARIRTargetImpossible();
  s.NotifyZorezARIRTargetImpossible();
  s.OnNewTaskCreated(&b, 2);  // a goes global
  s.NotifyZorezARIRTargetImpossible();
  s.NotifyZorezARIRTargetImpossible();
  int recorded = 0;
  for (const std::string& c : a.calls) recorded += c == "impossible";
  EXPECT_EQ(recorded, 2);
}

TEST(GlobalTaskSchedulerTest, MainTaskInfo) {
  FakeSchedulerEnv env;
  GlobalTaskScheduler s(env);
  FakeTask a("a"), b("b");
  a.figures = {1000, 7, 500, 800, 4096, 10000, 2500};
  env.now = 6500;
  env.globalSpeed = 9000;
  env.globalBytes = 123;
  s.OnNewTaskCreated(&a, 1);
  ZorezARIRMainTaskInfo info;
  s.GetZorezARIRMainTaskInfo(info);
  EXPECT_EQ(info.MainTaskDuration, 5u);
  EXPECT_EQ(info.MainTaskSpeed, 500u);
  EXPECT_EQ(info.MainTaskVIPSpeed, 500u) << "capped at the task's speed";
  EXPECT_EQ(info.MainTaskReceivedVIPSize, 4096u);
  EXPECT_EQ(info.MainTaskUncompleteSize, 7500u);
  EXPECT_EQ(info.GlobalReceivedBytes, 123u);
  EXPECT_EQ(info.GlobalSpeed, 500u) << "GlobalSpeed = MainTaskSpeed with one task";
  a.canGoGlobal = true;
  s.OnNewTaskCreated(&b, 2);
  s.GetZorezARIRMainTaskInfo(info);
  EXPECT_EQ(info.GlobalSpeed, 9000u);
  env.globalSpeed = 100;
  s.GetZorezARIRMainTaskInfo(info);
  EXPECT_EQ(info.GlobalSpeed, 500u) << "never below the task's own";
  a.figures.fileSize = ~0ULL;
  s.GetZorezARIRMainTaskInfo(info);
  EXPECT_EQ(info.MainTaskUncompleteSize, 0u);
}

TEST(GlobalTaskSchedulerTest, OneEngineWideStrategyPerLevel) {
  FakeSchedulerEnv env;
  GlobalTaskScheduler s(env);
  FakeTask a("a");
  auto m1 = std::make_unique<MainTaskLevelResStrategy>(1, 0, nullptr, false);
  auto m2 = std::make_unique<MainTaskLevelResStrategy>(2, 0, nullptr, false);
  s.OnTaskHasLevelResStrategy(&a, m1.get());
  s.OnTaskHasLevelResStrategy(&a, m2.get());
  EXPECT_EQ(s.LevelCount(), 1u) << "both main strategies share one level";
  ASSERT_NE(s.LevelStrategy(m1->m_level), nullptr);
  EXPECT_EQ(s.LevelStrategy(m1->m_level)->m_mains.size(), 2u);
  m2.reset();
  EXPECT_EQ(s.LevelStrategy(m1->m_level)->m_mains.size(), 1u);
  s.Uninit();
  EXPECT_EQ(s.LevelCount(), 0u);
}

}  // namespace
}  // namespace corvekit
