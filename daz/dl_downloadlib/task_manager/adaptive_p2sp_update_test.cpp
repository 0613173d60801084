// The adaptive task's switch of running sub-files to full P2SP mode, as
// timelines of 500 ms ticks: the time, the task's speed and the running
// sub-files go in, the sub-file to switch comes out.
#include "task_manager/adaptive_p2sp_update.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

namespace {

using SubFile = AdaptiveP2spUpdate::SubFile;
constexpr uint64_t kMiB = 1048576;
constexpr uint64_t kStart = 5000000;  // the clock's reading at the task's start

// Drives a rule tick by tick as the adaptive task's timer does, switching
// what it picks; `speedAt(tick)` is the task's speed at that tick (1-based).
struct Timeline {
  explicit Timeline(std::vector<SubFile> files, uint32_t intervalMs = 10000)
      : rule(intervalMs), subs(std::move(files)) {
    rule.Start(kStart);
  }
  // Runs ticks up to `last`; returns the ticks at which a switch happened.
  std::vector<int> RunTo(int last, const std::function<uint64_t(int)>& speedAt) {
    std::vector<int> switched;
    for (; tick < last;) {
      ++tick;
      const int pick = rule.Tick(kStart + static_cast<uint64_t>(tick) * 500, speedAt(tick), subs);
      if (pick >= 0) {
        EXPECT_FALSE(subs[static_cast<size_t>(pick)].p2spMode);
        subs[static_cast<size_t>(pick)].p2spMode = true;
        order.push_back(pick);
        switched.push_back(tick);
      }
      EXPECT_LE(InP2sp(), AdaptiveP2spUpdate::kMaxP2spSubTasks) << "tick " << tick;
      EXPECT_LE(rule.ExpectedCount(), AdaptiveP2spUpdate::kMaxP2spSubTasks) << "tick " << tick;
    }
    return switched;
  }
  uint32_t InP2sp() const {
    uint32_t n = 0;
    for (const SubFile& s : subs) n += s.p2spMode ? 1 : 0;
    return n;
  }

  AdaptiveP2spUpdate rule;
  std::vector<SubFile> subs;
  std::vector<int> order;
  int tick = 0;
};

uint64_t Steady(int) { return 1000000; }

TEST(AdaptiveP2spUpdateTest, FirstIntervalOnlyMeasuresThenLargestSubFileAboveOneMiBSwitches) {
  // Sizes: exactly 1 MiB, unknown (all ones and 0), two large ones tied
  // with a smaller one between.
  Timeline t({{kMiB, false},
              {~0ull, false},
              {0, false},
              {5 * kMiB, false},
              {3 * kMiB, false},
              {5 * kMiB, false}});
  // Ticks 1-19 fall in the first 10 s; tick 20 ends the first window.
  EXPECT_TRUE(t.RunTo(20, Steady).empty());
  EXPECT_EQ(t.rule.PeakSpeed(), 1000000u);
  // Nobody in P2SP mode: one may switch, the first of the largest.
  EXPECT_EQ(t.RunTo(21, Steady), (std::vector<int>{21}));
  EXPECT_EQ(t.order, (std::vector<int>{3}));
  EXPECT_EQ(t.rule.ExpectedCount(), 1u);
  // A steady speed asks for no more.
  EXPECT_TRUE(t.RunTo(200, Steady).empty());
  EXPECT_EQ(t.rule.ExpectedCount(), 1u);
}

TEST(AdaptiveP2spUpdateTest, NothingSwitchesWithoutSpeedOrBigFilesOrWhenAlreadyFast) {
  struct Case {
    const char* name;
    std::vector<SubFile> subs;
    uint64_t speed;
  } cases[] = {
      {"no speed yet", {{8 * kMiB, false}}, 0},
      {"only files of 1 MiB or less", {{kMiB, false}, {kMiB - 1, false}, {4096, false}}, 1000000},
      {"sizes unknown", {{~0ull, false}, {0, false}}, 1000000},
      {"80 MiB/s on average", {{8 * kMiB, false}}, 83886080},
  };
  for (const Case& c : cases) {
    Timeline t(c.subs);
    EXPECT_TRUE(t.RunTo(400, [&](int) { return c.speed; }).empty()) << c.name;
  }
  // Just below 80 MiB/s the switch comes.
  Timeline t({{8 * kMiB, false}});
  EXPECT_EQ(t.RunTo(400, [](int) { return 83886079; }), (std::vector<int>{21}));
}

TEST(AdaptiveP2spUpdateTest, RisingSpeedAddsOneSubFilePerWindowUpToTen) {
  std::vector<SubFile> subs(14, SubFile{4 * kMiB, false});
  subs.push_back({kMiB, false});
  Timeline t(subs);
  // Every 10 s window 10 % faster than the one before.
  auto rising = [](int tick) {
    uint64_t v = 1000000;
    for (int w = 0; w < (tick - 1) / 20; ++w) v = v * 11 / 10;
    return v;
  };
  const std::vector<int> at = t.RunTo(20 * 20, rising);
  ASSERT_EQ(at.size(), 10u);
  // One per window end at most, each on a later tick than the one before:
  // never two within one 500 ms tick.
  for (size_t i = 1; i < at.size(); ++i) EXPECT_GE(at[i] - at[i - 1], 20) << i;
  EXPECT_EQ(t.InP2sp(), 10u);
  EXPECT_EQ(t.rule.ExpectedCount(), 10u);
  EXPECT_EQ(t.rule.MaxExpectedCount(), 10u);
  // The 1 MiB file was never taken.
  EXPECT_FALSE(t.subs.back().p2spMode);
}

TEST(AdaptiveP2spUpdateTest, SlowerWindowTakesBackItsShareOfTheExpectedCount) {
  // Expected count reached, then a window at the given share of the one
  // before: the count drops by (lost share in percent) / 5.
  struct Case {
    uint64_t percent;
    uint32_t expected;
  } cases[] = {{100, 4}, {96, 4}, {94, 3}, {80, 0}, {50, 0}};
  for (const Case& c : cases) {
    Timeline t(std::vector<SubFile>(8, SubFile{4 * kMiB, false}));
    uint64_t v = 1000000;
    // Three rising windows after the first: 1 + 3 = 4 expected.
    auto speed = [&](int tick) {
      const int window = (tick - 1) / 20;
      uint64_t s = v;
      for (int w = 0; w < std::min(window, 3); ++w) s = s * 11 / 10;
      if (window >= 4) s = s * c.percent / 100;
      return s;
    };
    t.RunTo(80, speed);
    ASSERT_EQ(t.rule.ExpectedCount(), 4u);
    // The count moves at the window end; tick 100 ends the fifth window.
    t.RunTo(100, speed);
    EXPECT_EQ(t.rule.ExpectedCount(), c.expected) << c.percent;
  }
}

TEST(AdaptiveP2spUpdateTest, ALaterStartRestartsTheFirstInterval) {
  Timeline t({{4 * kMiB, false}, {4 * kMiB, false}});
  EXPECT_EQ(t.RunTo(40, Steady), (std::vector<int>{21}));
  // Restarted at tick 40: nothing switches for the next 10 s even though
  // fewer run in P2SP mode than expected.
  t.subs[0].p2spMode = false;
  t.rule.Start(kStart + 40 * 500);
  EXPECT_TRUE(t.RunTo(59, Steady).empty());
  EXPECT_EQ(t.RunTo(61, Steady), (std::vector<int>{61}));
}

}  // namespace
