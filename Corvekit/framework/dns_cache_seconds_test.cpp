// The name-resolution cache with its times in whole seconds, as the
// framework library keeps them.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "dns_parser/dns_parse_cache.h"
#include "utility/pal_time.h"

namespace {

class DnsCacheSecondsTest : public ::testing::Test {
 protected:
  void SetUp() override { DnsParseCacheBucket::SetAgesInSeconds(true); }
  void TearDown() override { DnsParseCacheBucket::SetAgesInSeconds(false); }

  PalManualClock clock_{1000000};
  ScopedPalClock scoped_{&clock_};
  const PAL_IPADDR a_{inet_addr("10.0.0.1")};
  const PAL_IPADDR b_{inet_addr("10.0.0.2")};
};

TEST_F(DnsCacheSecondsTest, TimeToLiveAndFreezeWindowCountWholeSeconds) {
  DnsParseCacheBucket bucket(kDnsCacheTtlSeconds);
  EXPECT_EQ(DnsParseCacheBucket::Now(), 1000u);
  ASSERT_EQ(bucket.Set("h", &a_, 1), 0);
  // Within the freeze window (3 s) a new answer changes nothing.
  clock_.AdvanceMs(3999);
  ASSERT_EQ(bucket.Set("h", &b_, 1), 0);
  PAL_IPADDR out;
  uint32_t cap = 1, age = 0;
  ASSERT_EQ(bucket.Get("h", &out, &cap, &age), 0);
  EXPECT_TRUE(out == a_);
  EXPECT_EQ(age, 3000u) << "reported in milliseconds, counted in seconds";
  clock_.AdvanceMs(1);
  ASSERT_EQ(bucket.Set("h", &b_, 1), 0);
  cap = 1;
  ASSERT_EQ(bucket.Get("h", &out, &cap, &age), 0);
  EXPECT_TRUE(out == b_);

  // Stored at second 1004: alive through second 1304, gone at 1305.
  clock_.AdvanceMs(300999);
  cap = 1;
  ASSERT_EQ(bucket.Get("h", &out, &cap, &age), 0);
  EXPECT_EQ(age, 300000u);
  clock_.AdvanceMs(1);
  cap = 1;
  EXPECT_EQ(bucket.Get("h", &out, &cap, &age), -1);
  ASSERT_EQ(bucket.Set("h", &a_, 1), 0);
  EXPECT_EQ(bucket.washTimeExpire(keyHash("h") % kDnsCacheChains, DnsParseCacheBucket::Now() + 301),
            nullptr)
      << "washTimeExpire takes seconds";
}

}  // namespace
