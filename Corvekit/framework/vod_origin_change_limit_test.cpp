#include "Corvekit/framework/vod_origin_change_limit.h"

#include <gtest/gtest.h>

namespace corvekit {
namespace {

TEST(VodOriginChangeLimitTest, TenChangesPerHalfHour) {
  VodOriginChangeLimit limit;
  uint64_t now = 5000;
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(limit.Check(true, "http://b.test/f", now), 0) << i;
    now += 60000;  // each within 30 minutes of the one before
  }
  EXPECT_EQ(limit.Check(true, "http://b.test/f", now), 9114) << "the eleventh";
  EXPECT_EQ(limit.Check(true, "http://b.test/f", now + 1000), 9114);
  // 30 minutes after the last accepted change: a new count.
  now += VodOriginChangeLimit::kWindowMs - 60000;
  EXPECT_EQ(limit.Check(true, "http://b.test/f", now), 0);
  for (int i = 1; i < 10; ++i) EXPECT_EQ(limit.Check(true, "http://b.test/f", now), 0) << i;
  EXPECT_EQ(limit.Check(true, "http://b.test/f", now), 9114);
}

TEST(VodOriginChangeLimitTest, PausedTasksAndEmptyUrlsTakeNoChange) {
  VodOriginChangeLimit limit;
  EXPECT_EQ(limit.Check(false, "http://b.test/f", 0), 9107);
  EXPECT_EQ(limit.Check(true, "", 0), 9112);
  // Refusals do not count.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(limit.Check(true, "http://b.test/f", 1000), 0);
}

}  // namespace
}  // namespace corvekit
