#include "utility/speed_controller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "utility/pal_time.h"
#include "utility/speed_calculator.h"

namespace {

// A node that counts how often it is asked and can be told what to answer.
class ProbeController : public SpeedController {
 public:
  using SpeedController::SpeedController;
  int64_t GetAvailableBytes(uint64_t time) override {
    ++asked;
    return fixed_answer.has_value() ? *fixed_answer : SpeedController::GetAvailableBytes(time);
  }
  size_t ChildCount() const { return m_children.size(); }
  std::optional<int64_t> fixed_answer;
  int asked = 0;
};

class SpeedControllerTest : public ::testing::Test {
 protected:
  uint64_t At(int64_t offset_ms) const { return static_cast<uint64_t>(start_ + offset_ms); }

  PalManualClock clock_{1000000};
  ScopedPalClock use_clock_{&clock_};
  const int64_t start_ = pal_current_tick_ms();
};

TEST_F(SpeedControllerTest, BudgetOverdraftAndRepayment) {
  SpeedController node;
  EXPECT_EQ(node.GetAvailableBytes(At(0)), -1);
  node.UpdateAvailableBytes(-5000, At(0));  // no limit: nothing is owed
  node.SetSpeedLimit(1000, false);
  EXPECT_EQ(node.GetAvailableBytes(At(0)), 1000);
  node.UpdateAvailableBytes(-1500, At(0));
  EXPECT_EQ(node.GetAvailableBytes(At(10)), 0);
  EXPECT_EQ(node.GetDebtBytes(), -500);
  EXPECT_EQ(node.GetAvailableBytes(At(999)), 0);
  EXPECT_EQ(node.GetAvailableBytes(At(1000)), 500);  // the next period repays the debt
  EXPECT_EQ(node.GetDebtBytes(), 0);

  // A debt larger than a period's budget takes several periods; a budget
  // left unused is not carried into the next period.
  node.UpdateAvailableBytes(-3000, At(1000));  // 500 - 3000
  EXPECT_EQ(node.GetDebtBytes(), -2500);
  EXPECT_EQ(node.GetAvailableBytes(At(2000)), 0);
  EXPECT_EQ(node.GetAvailableBytes(At(3000)), 0);
  EXPECT_EQ(node.GetAvailableBytes(At(4000)), 500);
  EXPECT_EQ(node.GetAvailableBytes(At(5000)), 1000);
  node.UpdateAvailableBytes(-100, At(5000));
  EXPECT_EQ(node.GetAvailableBytes(At(6000)), 1000);

  node.SetSpeedLimit(-5, false);
  EXPECT_EQ(node.GetLocalSpeedLimit(), -1);
  EXPECT_EQ(node.GetAvailableBytes(At(6000)), -1);
  EXPECT_EQ(node.GetDebtBytes(), 0);
}

TEST_F(SpeedControllerTest, ChildrenAreBoundByTheirParents) {
  SpeedController global;
  global.SetSpeedLimit(2000, false);
  SpeedController free_child(&global);
  SpeedController small_child(&global);
  small_child.SetSpeedLimit(500, false);

  EXPECT_EQ(free_child.GetAvailableBytes(At(0)), 2000);
  free_child.UpdateAvailableBytes(-600, At(0));  // charges the parent too
  EXPECT_EQ(global.GetAvailableBytes(At(0)), 1400);
  EXPECT_EQ(free_child.GetAvailableBytes(At(0)), 1400);
  EXPECT_EQ(small_child.GetAvailableBytes(At(0)), 500);
  small_child.UpdateAvailableBytes(-500, At(0));
  EXPECT_EQ(small_child.GetAvailableBytes(At(0)), 0);
  EXPECT_EQ(free_child.GetAvailableBytes(At(0)), 900);
  global.UpdateAvailableBytes(-900, At(0));
  EXPECT_EQ(free_child.GetAvailableBytes(At(0)), 0);
  EXPECT_EQ(free_child.GetAvailableBytes(At(1000)), 2000);
}

TEST_F(SpeedControllerTest, RecursiveLimits) {
  struct Case {
    const char* name;
    int64_t parent, child, bottom_child;
    int64_t child_answer, bottom_answer;
  } const cases[] = {
      {"both limited: smaller wins", 2000, 500, 800, 500, 2000},
      {"child unlimited", 2000, -1, 3000, 2000, 3000},
      {"parent unlimited", -1, 500, 800, 500, -1},
      {"child zero stops", 2000, 0, 0, 0, 2000},
      {"parent zero", 0, 500, 800, 0, 800},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SpeedController parent;
    parent.SetSpeedLimit(c.parent, false);
    SpeedController child(&parent);
    child.SetSpeedLimit(c.child, false);
    BottomSpeedController bottom(&parent);
    bottom.SetSpeedLimit(c.bottom_child, false);
    EXPECT_EQ(child.GetRecursiveSpeedLimit(), c.child_answer);
    EXPECT_EQ(bottom.GetRecursiveSpeedLimit(), c.bottom_answer);
  }
  BottomSpeedController lone;
  EXPECT_EQ(lone.GetRecursiveSpeedLimit(), -1);
  lone.SetSpeedLimit(700, false);
  EXPECT_EQ(lone.GetRecursiveSpeedLimit(), 700);
}

TEST_F(SpeedControllerTest, LimitZeroWithAndWithoutReset) {
  ProbeController parent;
  parent.SetSpeedLimit(5000, false);
  SpeedController child(&parent);
  SpeedController grandchild(&child);
  grandchild.SetSpeedLimit(3000, false);
  EXPECT_EQ(grandchild.GetAvailableBytes(At(0)), 3000);

  // Without reset the budget of the current period runs out first.
  parent.SetSpeedLimit(0, false);
  EXPECT_EQ(parent.GetRecursiveSpeedLimit(), 0);
  EXPECT_EQ(grandchild.GetAvailableBytes(At(500)), 3000);
  EXPECT_EQ(grandchild.GetAvailableBytes(At(1000)), 0);

  // With reset the whole subtree stops at once, and a node answering 0 does
  // not ask its parent.
  parent.SetSpeedLimit(4000, false);
  EXPECT_EQ(grandchild.GetAvailableBytes(At(2000)), 3000);
  parent.SetSpeedLimit(0, true);
  const int asked = parent.asked;
  EXPECT_EQ(grandchild.GetAvailableBytes(At(2100)), 0);
  EXPECT_EQ(parent.asked, asked);
  EXPECT_EQ(child.GetRecursiveSpeedLimit(), 0);
  EXPECT_EQ(grandchild.GetLocalSpeedLimit(), 3000);  // own limits are kept
}

TEST_F(SpeedControllerTest, GuaranteedMinimum) {
  // A meter that measures 30000 bytes/s.
  SpeedCalculator meter(50, 100);
  for (int i = 0; i < 60; ++i) meter.AddBytes(3000, At(100 * i));
  ASSERT_EQ(meter.GetSpeed(At(5999)), 30000u);

  ProbeController parent;
  BottomSpeedController bottom(&parent);
  bottom.SetSpeedCalculator(&meter);
  EXPECT_EQ(bottom.GetAvailableBytes(At(5999)), -1);  // no own limit: parent not asked
  EXPECT_EQ(parent.asked, 0);

  bottom.SetSpeedLimit(100000, false);
  EXPECT_EQ(bottom.GetAvailableBytes(At(5999)), -1);  // the parent is unlimited
  parent.fixed_answer = 0;
  EXPECT_EQ(bottom.GetAvailableBytes(At(5999)), 70000);
  parent.fixed_answer = 90000;
  EXPECT_EQ(bottom.GetAvailableBytes(At(5999)), 90000);

  // A guarantee already met offers nothing of its own.
  bottom.SetSpeedLimit(20000, false);
  parent.fixed_answer = 0;
  EXPECT_EQ(bottom.GetAvailableBytes(At(5999)), 0);

  // Charges stop at a guarantee: they reach neither its budget nor its parent.
  SpeedController real_parent;
  real_parent.SetSpeedLimit(1000, false);
  bottom.SetParent(&real_parent);
  EXPECT_EQ(parent.ChildCount(), 0u);
  bottom.UpdateAvailableBytes(-400, At(5999));
  EXPECT_EQ(real_parent.GetAvailableBytes(At(5999)), 1000);

  // Without a meter the traffic counts as standing still.
  BottomSpeedController unmetered;
  unmetered.SetSpeedLimit(5000, false);
  EXPECT_EQ(unmetered.GetAvailableBytes(At(0)), 5000);
}

TEST_F(SpeedControllerTest, LinksSurviveEitherSideDying) {
  auto parent = std::make_unique<ProbeController>();
  auto child = std::make_unique<ProbeController>(parent.get());
  auto other = std::make_unique<ProbeController>(parent.get());
  EXPECT_EQ(parent->ChildCount(), 2u);
  child.reset();
  EXPECT_EQ(parent->ChildCount(), 1u);
  parent->SetSpeedLimit(100, true);  // walks the children: only the living one
  parent.reset();
  EXPECT_EQ(other->GetParent(), nullptr);
  other->SetSpeedLimit(50, false);
  EXPECT_EQ(other->GetAvailableBytes(At(0)), 50);
  EXPECT_EQ(other->GetRecursiveSpeedLimit(), 50);
}

TEST_F(SpeedControllerTest, GroupAnswersTheLeastAndStopsAtZero) {
  SpeedControllerGroup group;
  EXPECT_EQ(group.GetAvailableBytes(At(0)), -1);

  ProbeController a, b;
  a.fixed_answer = 500;
  b.fixed_answer = -1;
  group.AddSpeedController(&a);
  group.AddSpeedController(&b);
  group.AddSpeedController(&a);
  group.AddSpeedController(nullptr);
  EXPECT_EQ(group.size(), 2u);
  EXPECT_EQ(group.GetAvailableBytes(At(0)), 500);

  // The members are walked in address order; a 0 from the first ends it.
  ProbeController* first = std::min(&a, &b, std::less<ProbeController*>());
  ProbeController* second = first == &a ? &b : &a;
  first->fixed_answer = 0;
  second->fixed_answer = 700;
  second->asked = 0;
  EXPECT_EQ(group.GetAvailableBytes(At(0)), 0);
  EXPECT_EQ(second->asked, 0);

  group.RemoveSpeedController(first);
  EXPECT_EQ(group.GetAvailableBytes(At(0)), 700);
}

TEST_F(SpeedControllerTest, GroupChargesEveryMember) {
  SpeedController global, task;
  global.SetSpeedLimit(10000, false);
  task.SetParent(&global);
  task.SetSpeedLimit(3000, false);
  SpeedController strategy;
  strategy.SetSpeedLimit(4000, false);
  SpeedControllerGroup group;
  group.AddSpeedController(&task);
  group.AddSpeedController(&strategy);
  EXPECT_EQ(group.GetAvailableBytes(At(0)), 3000);
  group.UpdateAvailableBytes(0, At(0));
  group.UpdateAvailableBytes(-2000, At(0));
  EXPECT_EQ(task.GetAvailableBytes(At(0)), 1000);
  EXPECT_EQ(strategy.GetAvailableBytes(At(0)), 2000);
  EXPECT_EQ(global.GetAvailableBytes(At(0)), 8000);
}

// A pipe that reads whatever a socket read brings (up to `chunk` bytes)
// whenever its group allows any, then charges what it took.
struct SimulatedPipe {
  SpeedControllerGroup group;
  uint64_t received = 0;
  void Step(uint64_t now, int64_t chunk) {
    if (group.GetAvailableBytes(now) == 0) return;
    received += static_cast<uint64_t>(chunk);
    group.UpdateAvailableBytes(-chunk, now);
  }
};

double Ratio(uint64_t bytes, int64_t limit, int seconds) {
  return static_cast<double>(bytes) / static_cast<double>(limit * seconds);
}

TEST_F(SpeedControllerTest, TransfersHeldToTheirLimits) {
  SpeedController global;
  global.SetSpeedLimit(200000, false);
  SpeedController task_a(&global), task_b(&global), task_c(&global);
  task_a.SetSpeedLimit(60000, false);
  task_b.SetSpeedLimit(300000, false);  // above the global limit
  SpeedController lone;                 // a separate tree
  lone.SetSpeedLimit(100000, false);

  SimulatedPipe pipe_a, pipe_b1, pipe_b2, pipe_lone;
  pipe_a.group.AddSpeedController(&task_a);
  pipe_b1.group.AddSpeedController(&task_b);
  pipe_b2.group.AddSpeedController(&task_b);
  pipe_lone.group.AddSpeedController(&lone);

  const int kSeconds = 5;
  for (int64_t t = 0; t < kSeconds * 1000; t += 5) {
    const uint64_t now = At(t);
    pipe_a.Step(now, 16384);
    pipe_b1.Step(now, 16384);
    pipe_b2.Step(now, 4096);
    pipe_lone.Step(now, 16384);
    clock_.AdvanceMs(5);
  }
  const uint64_t all = pipe_a.received + pipe_b1.received + pipe_b2.received;
  EXPECT_NEAR(Ratio(all, 200000, kSeconds), 1.0, 0.05);
  EXPECT_NEAR(Ratio(pipe_a.received, 60000, kSeconds), 1.0, 0.05);
  EXPECT_NEAR(Ratio(pipe_lone.received, 100000, kSeconds), 1.0, 0.05);
  // An idle task under the global limit gets what the others left of the
  // next period: the limit less the overdraft they ran up.
  const int64_t next = task_c.GetAvailableBytes(At(kSeconds * 1000 + 1000));
  EXPECT_EQ(next, global.GetAvailableBytes(At(kSeconds * 1000 + 1000)));
  EXPECT_GT(next, 200000 - 16384 * 2);
  EXPECT_LE(next, 200000);
}

}  // namespace
