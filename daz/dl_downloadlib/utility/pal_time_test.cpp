/*
 * Tests the time and task functions, mostly on a PalManualClock, so expected values are exact and
 * no real time passes. Tests of calendar conversion run with the zone set to UTC, because the
 * result of pal_localtime depends on the process's time zone. The last test starts a real thread
 * to measure its stack.
 */
#include "utility/pal_time.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// The order of the members matters: use_ is destroyed first and restores the previous clock while
// clock_ still exists.
class ManualClockTest : public ::testing::Test {
 protected:
  PalManualClock clock_{5000, 1700000000123};
  ScopedPalClock use_{&clock_};
};

// The fractions are cut off, not rounded: the wall time ending in 123 ms reads as 1700000000 s.
// The sleep of 2500 ms moves both clocks, to 7500 and to a wall time ending in 2623.
TEST_F(ManualClockTest, ClocksReadThroughTheInstalledClock) {
  EXPECT_EQ(pal_current_tick_ms(), 5000);
  EXPECT_EQ(pal_current_tick(), 5u);
  EXPECT_EQ(pal_current_tick_ns(), 5000000000LL);
  EXPECT_EQ(pal_current_tick_us(), pal_current_tick_ns()) << "both report nanoseconds";
  EXPECT_EQ(pal_current_time_ms(), 1700000000123u);
  uint32_t seconds = 0;
  EXPECT_EQ(pal_time(&seconds), 0);
  EXPECT_EQ(seconds, 1700000000u);

  EXPECT_EQ(pal_sleep(2500), 0);  // sleeping moves the manual clock, not the test
  EXPECT_EQ(pal_current_tick_ms(), 7500);
  EXPECT_EQ(pal_current_time_ms(), 1700000002623u);
}

TEST_F(ManualClockTest, UnreadableWallClockIsReported) {
  clock_.SetWallError(EPERM);
  // The start value 77 shows that a failed read leaves the output alone.
  uint32_t seconds = 77;
  EXPECT_EQ(pal_time(&seconds), EPERM);
  EXPECT_EQ(seconds, 77u);
}

TEST(PalClockTest, SetClockRestoresTheSystemClock) {
  PalManualClock manual;
  PalClock* before = pal_set_clock(&manual);
  EXPECT_EQ(before, pal_system_clock());
  // The manual clock lives on this test's stack, so it has to be uninstalled before the test
  // returns.
  EXPECT_EQ(pal_set_clock(nullptr), &manual);
  EXPECT_NE(pal_current_time_ms(), 0u);
}

// Multiples of 86400000 are midnights in UTC. One millisecond before day 19000 belongs to day
// 18999.
TEST(PalTimeTest, SameDayIsAUtcDay) {
  struct Case {
    const char* name;
    uint64_t a, b;
    bool same;
  } cases[] = {
      {"last and first millisecond", 86400000ULL * 19000 - 1, 86400000ULL * 19000, false},
      {"start and end of a day", 86400000ULL * 19000, 86400000ULL * 19001 - 1, true},
      {"epoch", 0, 1, true},
  };
  for (const auto& c : cases) EXPECT_EQ(pal_same_day(c.a, c.b), c.same) << c.name;
}

TEST(PalTimeTest, IntervalCombinesSecondsAndNanoseconds) {
  // Two seconds plus 100000000 ns minus 900000000 ns leaves 1200000000 ns. An end before the start
  // gives a negative result, as below.
  EXPECT_EQ(pal_time_interval_ns(10, 900000000, 12, 100000000), 1200000000LL);
  EXPECT_EQ(pal_time_interval_ns(12, 0, 10, 0), -2000000000LL);
}

// Runs the body with the local time zone set to UTC.
class UtcZoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    had_tz_ = tz != nullptr;
    // The value is copied because the pointer from getenv may no longer be valid once setenv
    // changes the variable.
    if (had_tz_) old_tz_ = tz;
    setenv("TZ", "UTC", 1);
    // The C library takes up the new TZ here; localtime_r is not required to look at the variable
    // again.
    tzset();
  }
  void TearDown() override {
    if (had_tz_) {
      setenv("TZ", old_tz_.c_str(), 1);
    } else {
      // A variable that was absent is removed again, since an empty TZ is a different setting from
      // none.
      unsetenv("TZ");
    }
    tzset();
  }
  bool had_tz_ = false;
  std::string old_tz_;
};

TEST_F(UtcZoneTest, LocaltimeFillsTheCalendarRecord) {
  tagTIME_t t;
  ASSERT_EQ(pal_localtime(1709251199, &t), 0);  // 2024-02-29 23:59:59 UTC, a Thursday
  EXPECT_EQ(t.year, 2024);
  EXPECT_EQ(t.mon, 1);
  EXPECT_EQ(t.mday, 29);
  EXPECT_EQ(t.hour, 23);
  EXPECT_EQ(t.min, 59);
  EXPECT_EQ(t.sec, 59);
  EXPECT_EQ(t.wday, 4);
  // The day of the year counts from zero: 31 days of January plus 29, minus 1.
  EXPECT_EQ(t.yday, 59);
}

TEST_F(UtcZoneTest, LocaltimeRefusesTheInvalidTime) {
  tagTIME_t t;
  // The record is filled with non-zero bytes, so the zeros found afterwards must come from the
  // call.
  std::memset(&t, 0x7F, sizeof(t));
  EXPECT_EQ(pal_localtime(0xFFFFFFFFu, &t), 1);
  tagTIME_t zero = {};
  EXPECT_EQ(std::memcmp(&t, &zero, sizeof(t)), 0);
  EXPECT_EQ(pal_localtime(0, nullptr), 1);
}

TEST_F(UtcZoneTest, LocalTimeOfNowUsesTheInstalledClock) {
  PalManualClock clock(0, 86400000LL * 2 + 3600000);  // 1970-01-03 01:00 UTC
  ScopedPalClock use(&clock);
  tagTIME_t t;
  EXPECT_EQ(pal_local_time(&t), 0);
  EXPECT_EQ(t.year, 1970);
  EXPECT_EQ(t.mday, 3);
  EXPECT_EQ(t.hour, 1);
}

TEST(PalTaskTest, DefaultStackIs256KiB) {
  // The thread writes its stack size here through arg. The variable may be read only after the
  // join below, which also keeps it alive for as long as the thread uses it.
  size_t stack = 0;
  pthread_t id;
  ASSERT_EQ(pal_create_task(
                [](void* arg) -> void* {
                  pthread_attr_t attr;
                  pthread_getattr_np(pthread_self(), &attr);
                  pthread_attr_getstacksize(&attr, static_cast<size_t*>(arg));
                  pthread_attr_destroy(&attr);
                  return nullptr;
                },
                0, &stack, &id),
            0);
  EXPECT_EQ(pal_finish_task(id), 0);
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer's runtime enlarges small thread stacks for its own use.
  EXPECT_GE(stack, 262144u);
#else
  EXPECT_EQ(stack, 262144u);
#endif
  EXPECT_EQ(pal_finish_task(pal_get_self_taskid()), -1);
  EXPECT_EQ(pal_detach_task(pal_get_self_taskid()), -1);
}

}  // namespace
