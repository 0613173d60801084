#include "Corvekit/framework/range_subtract.h"

#include <gtest/gtest.h>

namespace {

TEST(RangeSubtractTest, WhatIsLeftOfTheRange) {
  constexpr uint64_t n = range::nlength;
  struct Case {
    range a, r, left;
  };
  const Case cases[] = {
      {{100, 50}, {120, 10}, {100, 20}},  // a cut inside keeps the part before it
      {{100, 50}, {90, 20}, {110, 40}},   // the head is taken
      {{100, 50}, {90, 100}, {150, 0}},   // all of it: the empty range at its end
      {{100, 50}, {100, 50}, {150, 0}},
      {{100, 50}, {150, 10}, {100, 50}},     // after it: unchanged
      {{100, 50}, {10, 10}, {100, 50}},      // wholly before it: unchanged
      {{100, 50}, {10, 90}, {100, 50}},      // ends where it starts: unchanged
      {{100, 50}, {140, n}, {100, 40}},      // an open cut takes the tail
      {{100, n}, {0, 200}, {200, n - 200}},  // an open range stays open
      {{100, n}, {50, n}, {n, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a.to_string() + "- " + c.r.to_string());
    range a = c.a;
    a -= c.r;
    EXPECT_EQ(a, c.left) << a.to_string();
  }
}

}  // namespace
