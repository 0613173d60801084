// The shared upload quota: grants, refills among waiters, and the speed
// controller's refill clock on a manual timer.
#include <gtest/gtest.h>

#include <vector>

#include "upload/quota_controller.h"
#include "upload/upload_speed_controller.h"
#include "utility/pal_time.h"
#include "utility/pal_timer.h"
#include "utility/timer_thread_test_util.h"

namespace quota_controller_test {

// A waiter that, when woken, asks for `ask` bytes and queues again when it
// got less.
struct Waiter : QuotaRequester {
  QuotaController* quota = nullptr;
  uint64_t ask = 16384;
  bool requeue = false;
  std::vector<uint64_t> grants;
  void OnUploadDataQuotaRefreshed() override {
    const uint64_t g = quota->AcquireQuota(ask, false);
    grants.push_back(g);
    if (requeue && g < ask) quota->WatchQuotaOnce(this);
  }
};

TEST(QuotaControllerTest, GrantsFollowTheQuotaRules) {
  struct Case {
    int64_t quota;
    uint64_t ask;
    bool allOrNothing;
    uint64_t grant;
    int64_t left;
  } cases[] = {
      {10000, 16384, false, 10000, 0},
      {10000, 16384, true, 0, 10000},
      {1000, 16384, false, 4096, -3096},
      {3000, 7000, false, 7000, -4000},
      {3000, 7000, true, 7000, -4000},
      {20000, 16384, false, 16384, 3616},
      {0, 100, false, 0, 0},
      {-5, 100, false, 0, -5},
      {100, 4096, true, 4096, -3996},
  };
  for (const Case& c : cases) {
    QuotaController q;
    q.UpdateQuota(c.quota);
    EXPECT_EQ(q.AcquireQuota(c.ask, c.allOrNothing), c.grant) << c.quota << " " << c.ask;
    EXPECT_EQ(q.Quota(), c.left) << c.quota << " " << c.ask;
  }
  QuotaController unlimited;
  EXPECT_TRUE(unlimited.IsInfinite());
  EXPECT_EQ(unlimited.AcquireQuota(1 << 30, true), 1u << 30);
  EXPECT_TRUE(unlimited.IsInfinite());
}

TEST(QuotaControllerTest, RefillIsSlicedAmongWaitersAndDebtIsForgiven) {
  QuotaController q;
  q.UpdateQuota(0);
  std::vector<Waiter> w(10);
  for (Waiter& x : w) {
    x.quota = &q;
    q.WatchQuotaOnce(&x);
  }
  q.WatchQuotaOnce(&w[0]);  // already queued: once only
  EXPECT_EQ(q.WaiterCount(), 10u);
  q.UpdateQuota(100000);
  for (const Waiter& x : w) EXPECT_EQ(x.grants, std::vector<uint64_t>{10000});
  EXPECT_EQ(q.WaiterCount(), 0u);
  EXPECT_EQ(q.Quota(), 0);

  // Without waiters the new amount replaces what was left, debt included.
  q.UpdateQuota(1000);
  q.AcquireQuota(16384, false);
  EXPECT_EQ(q.Quota(), -3096);
  q.UpdateQuota(500);
  EXPECT_EQ(q.Quota(), 500);
}

TEST(QuotaControllerTest, ZeroStopsSendsAndUnlimitedWakesEveryWaiterOnce) {
  QuotaController q;
  q.UpdateQuota(0);
  Waiter a, b;
  a.quota = b.quota = &q;
  a.requeue = b.requeue = true;
  q.WatchQuotaOnce(&a);
  q.WatchQuotaOnce(&b);
  for (int i = 0; i < 3; ++i) q.UpdateQuota(0);
  EXPECT_TRUE(a.grants.empty());
  EXPECT_TRUE(b.grants.empty());
  EXPECT_EQ(q.AcquireQuota(1, false), 0u);

  q.EngageInfiniteQuota();
  EXPECT_EQ(a.grants, std::vector<uint64_t>{16384});
  EXPECT_EQ(b.grants, std::vector<uint64_t>{16384});
  EXPECT_EQ(q.WaiterCount(), 0u);

  // A waiter that queues again during a pass is not woken by that pass.
  q.UpdateQuota(0);
  Waiter c;
  c.quota = &q;
  c.requeue = true;
  c.ask = 100000;
  q.WatchQuotaOnce(&c);
  q.UpdateQuota(8192);
  EXPECT_EQ(c.grants, std::vector<uint64_t>{8192});
  EXPECT_TRUE(c.IsWatchingQuota());
  q.CancelWatch(&c);
  EXPECT_FALSE(c.IsWatchingQuota());
  EXPECT_EQ(q.WaiterCount(), 0u);
}

TEST(QuotaControllerTest, SpeedLimitRefillsHalfTheLimitEvery500ms) {
  PalManualClock clock;
  ScopedPalClock scoped(&clock);
  QJManualTimerDriver driver(&clock);
  ScopedTimerThread thread(&driver);
  {
    UploadSpeedController speed;
    QuotaController* q = speed.GetQuotaController();
    speed.SetUploadSpeedLimit(10001);
    EXPECT_TRUE(speed.ClockRunning());
    EXPECT_EQ(q->RefillAmount(), 5000);
    EXPECT_EQ(q->Quota(), 5000);
    q->AcquireQuota(5000, false);
    EXPECT_EQ(q->Quota(), 0);
    driver.Advance(499);
    EXPECT_EQ(q->Quota(), 0);
    driver.Advance(1);
    EXPECT_EQ(q->Quota(), 5000);

    Waiter w;
    w.quota = q;
    q->AcquireQuota(5000, false);
    q->WatchQuotaOnce(&w);
    speed.SetUploadSpeedLimit(-1);
    EXPECT_FALSE(speed.ClockRunning());
    EXPECT_TRUE(q->IsInfinite());
    EXPECT_EQ(w.grants, std::vector<uint64_t>{16384});
  }
  EXPECT_EQ(driver.ArmedCount(), 0u);
}

}  // namespace quota_controller_test
