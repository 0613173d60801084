#include "download_dispatcher/block_progress.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Step {
  uint32_t now;
  uint64_t received;
  bool stuck;
};

TEST(BlockProgressTest, OnlyAWholeBlockStartsTheClockAgain) {
  constexpr uint64_t kBlock = 1000;
  BlockProgress p;
  p.SetBound(10);
  p.Restart(100, 0);
  const std::vector<Step> steps = {
      {105, 999, false},   // short of a block
      {110, 999, true},    // ten seconds without one
      {111, 1999, false},  // a block (counted from the mark): the clock starts again
      {120, 2500, false},  // half a block
      {121, 2998, true},   // still short of the next one
      {122, 3000, false},  // there
      {131, 3000, false}, {132, 3000, true},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(p.Stuck(s.now, s.received, kBlock), s.stuck) << s.now << " " << s.received;
  }
}

TEST(BlockProgressTest, BoundZeroNeverEndsAndFewerBytesRestart) {
  BlockProgress p;
  p.SetBound(0);
  p.Restart(0, 0);
  EXPECT_FALSE(p.Stuck(100000, 0, 1000));
  p.SetBound(5);
  p.Restart(0, 5000);
  // The data was dropped (the download started over): counted from there.
  EXPECT_FALSE(p.Stuck(4, 10, 1000));
  EXPECT_FALSE(p.Stuck(8, 10, 1000));
  EXPECT_TRUE(p.Stuck(9, 10, 1000));
}

}  // namespace
