#include "utility/speed_calculator.h"

#include <gtest/gtest.h>

#include "utility/pal_time.h"

namespace {

// A meter of 40 units of 100 ms on a manual clock that starts on a unit
// boundary.
class SpeedCalculatorTest : public ::testing::Test {
 protected:
  uint64_t At(int64_t offset_ms) const { return static_cast<uint64_t>(start_ + offset_ms); }

  PalManualClock clock_{1000000};
  ScopedPalClock use_clock_{&clock_};
  const int64_t start_ = pal_current_tick_ms();
  SpeedCalculator meter_{40, 100};
};

TEST_F(SpeedCalculatorTest, FirstUnitCountsAtOnce) {
  meter_.AddBytes(1000, At(0));
  EXPECT_EQ(meter_.GetSpeed(At(0)), 10000u);
  EXPECT_EQ(meter_.GetPartialSpeed(1000, At(0)), 10000u);
  // The same bytes over at least 4 s of window: a young meter stays low.
  EXPECT_EQ(meter_.GetConservativeSpeed(4000, At(0)), 250u);
  // Half a second later: six units have begun.
  EXPECT_EQ(meter_.GetSpeed(At(500)), 1666u);
  EXPECT_EQ(meter_.GetConservativeSpeed(4000, At(500)), 250u);
  // Time 0 means now.
  clock_.AdvanceMs(900);
  EXPECT_EQ(meter_.GetSpeed(0), 1000u);
}

TEST_F(SpeedCalculatorTest, SteadyFlowAndPause) {
  for (int i = 0; i < 40; ++i) meter_.AddBytes(1000, At(100 * i));
  EXPECT_EQ(meter_.GetPartialSpeed(1000, At(3950)), 10000u);
  EXPECT_EQ(meter_.GetPartialSpeed(150, At(3950)), 10000u);  // two units
  // The window is units 1..40: 39 units of data and the empty current one.
  EXPECT_EQ(meter_.GetSpeed(At(4000)), 9750u);

  // Nothing more arrives. The last second empties after one second, the
  // whole window once the pause has filled it.
  EXPECT_EQ(meter_.GetPartialSpeed(1000, At(4800)), 1000u);
  EXPECT_EQ(meter_.GetPartialSpeed(1000, At(4900)), 0u);
  EXPECT_EQ(meter_.GetSpeed(At(7800)), 250u);
  EXPECT_EQ(meter_.GetSpeed(At(7900)), 0u);

  // After an hour of silence only the window counts again.
  meter_.AddBytes(4000, At(3600000));
  EXPECT_EQ(meter_.GetSpeed(At(3600000)), 1000u);
  EXPECT_EQ(meter_.GetPartialSpeed(1000, At(3600000)), 4000u);
}

TEST_F(SpeedCalculatorTest, SamplesSetTheRunningCount) {
  meter_.AddSample(5000);
  clock_.AdvanceMs(1000);
  meter_.AddSample(15000);
  EXPECT_EQ(meter_.GetPartialSpeed(1000, 0), 10000u);
  meter_.Clear();
  EXPECT_EQ(meter_.GetSpeed(0), 0u);
  meter_.AddBytes(100, 0);
  EXPECT_EQ(meter_.GetSpeed(0), 1000u);
}

TEST_F(SpeedCalculatorTest, TimesBeforeTheStartNeverDivideByZero) {
  // A tick read before the meter was made, or a clock that went backwards.
  meter_.AddBytes(500, At(-100));
  EXPECT_EQ(meter_.GetSpeed(At(-100)), 5000u);
  EXPECT_EQ(meter_.GetPartialSpeed(1000, At(-250)), 5000u);
  EXPECT_EQ(meter_.GetConservativeSpeed(1000, At(-250)), 500u);
  // Going back wrote nothing; moving forward again counts as usual.
  meter_.AddBytes(500, At(0));
  EXPECT_EQ(meter_.GetSpeed(At(0)), 10000u);
  // Update takes its time literally, 0 included.
  meter_.Update(0);
  EXPECT_EQ(meter_.GetPartialSpeed(100, At(0)), 0u);
}

TEST(SpeedCalculatorFormatTest, ToStringListsFieldsAndRing) {
  PalManualClock clock(1000000);
  ScopedPalClock use_clock(&clock);
  SpeedCalculator meter(12, 1000);
  meter.AddBytes(7, 0);
  clock.AdvanceMs(2000);
  meter.AddBytes(3, 0);
  EXPECT_EQ(meter.ToString(),
            "m_unitCount:12, m_unitMS:1000, m_startIndex:1000, m_currentIndex:1002, "
            "m_currentBytes:10, m_historicalBytes:\n0\n0 0 0 7 7 0 0 0 0 \n0\n0 ");
}

}  // namespace
