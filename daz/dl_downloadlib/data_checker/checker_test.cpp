/*
 * Tests the budget arithmetic with byte counts alone, without a file, a calculator or any hashing.
 * Two checkers share the process-wide count while only one of them holds bytes, which separates
 * the rules on the total from those on a checker's own share.
 */
#include "data_checker/checker.h"

#include <gtest/gtest.h>

#include "utility/task_data_memory.h"
#include "utility/thread_manager.h"
#include "utility/thread_test_util.h"

namespace {

// The budget alone: a checker without a file or work.
struct BudgetChecker : Checker {
  // Present only because the base declares it pure virtual.
  void TryToCalc(bool) override {}
};

constexpr uint64_t MiB = 1024 * 1024;

// A task thread with a buffer pool whose shared part is empty.
class CheckerBudgetTest : public EngineThreadTest {
 protected:
  void SetUp() override {
    EngineThreadTest::SetUp();
    ASSERT_EQ(qj_init_thread_task_memory_manager(), 0);
    qj_get_thread_task_memory_manager()->SetPoolSize(0);
    // Both values are static and outlive a test. The guarantee has to be 0 before a checker is
    // constructed, or the constructor would not read the setting.
    Checker::m_guaranteeCalculatingCanUse = 0;
    Checker::m_globalCalculatingInUse = 0;
  }
  void TearDown() override {
    qj_uninit_thread_task_memory_manager();
    EngineThreadTest::TearDown();
  }
};

TEST_F(CheckerBudgetTest, GuaranteeOf16MiBWithAnEmptyPool) {
  BudgetChecker busy, idle;
  EXPECT_EQ(Checker::m_guaranteeCalculatingCanUse, 16 * MiB);
  EXPECT_EQ(Checker::GetElasticCalculatingLimit(), 16 * MiB);

  busy.AddCalculatingSize(8 * MiB);
  EXPECT_TRUE(idle.NeedTryCalcFromMomory(false)) << "8 MiB is half the limit";
  busy.AddCalculatingSize(1);
  EXPECT_FALSE(idle.NeedTryCalcFromDisk(false)) << "above half: unforced waits";
  EXPECT_TRUE(idle.NeedTryCalcFromDisk(true));

  // The total is now 18 MiB + 1, past the 16 MiB limit.
  busy.AddCalculatingSize(10 * MiB);
  EXPECT_TRUE(busy.IsCalculatingSizeOverMax());
  EXPECT_FALSE(idle.IsCalculatingSizeOverMax()) << "holds nothing";
  EXPECT_TRUE(idle.NeedTryCalcFromMomory(true)) << "forced work of an idle checker runs";
  EXPECT_FALSE(busy.NeedTryCalcFromMomory(true));
  EXPECT_FALSE(idle.NeedTryCalcFromMomory(false));
  EXPECT_EQ(qj_get_thread_task_memory_manager()->GetCheckerShareUse(),
            static_cast<int64_t>(2 * MiB + 1))
      << "the excess over the guarantee is reported";

  // Gives back far more than is held, to reach the clamp at 0.
  busy.SubCalculatingSize(100 * MiB);
  EXPECT_EQ(busy.calculatingSize(), 0u);
  EXPECT_EQ(Checker::m_globalCalculatingInUse, 0u) << "never below 0";
  EXPECT_EQ(qj_get_thread_task_memory_manager()->GetCheckerShareUse(), 0);
}

}  // namespace
