// The engine-thread fixture of the hub tests.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "dns_parser/dns_test_util.h"
#include "dns_parser/dns_wrap.h"
#include "net_reactor/net_reactor.h"
#include "utility/pal_time.h"
#include "utility/pal_timer.h"
#include "utility/thread_test_util.h"

// An engine thread for hub tests: the reactor, name resolution that knows
// only "hub.test" (127.0.0.1), and a timer set on a manual clock.
class HubEngineTest : public EngineThreadTest {
 protected:
  void SetUp() override {
    EngineThreadTest::SetUp();
    DnsPoolParser::SetResolver(&resolver_);
    resolver_.Answer("hub.test", {"127.0.0.1"});
    ASSERT_EQ(qj_net_reactor_init(), 0);
    owner_ = StartWorker(
        [](void* self) { qj_init_thread_timer(&static_cast<HubEngineTest*>(self)->driver_); },
        this);
    On([] { ASSERT_EQ(qj_dns_wrap_init(), 0); });
  }
  void TearDown() override {
    BeforeTearDown();
    resolver_.Release();
    On([] { qj_dns_wrap_uninit(); });
    qj_net_reactor_uninit();
    RunOn(owner_, [] { qj_uninit_thread_timer(); });
    DnsPoolParser::SetResolver(nullptr);
    EngineThreadTest::TearDown();
  }
  // Objects living on the engine thread go here.
  virtual void BeforeTearDown() {}
  void On(std::function<void()> fn) { RunOn(owner_, std::move(fn)); }
  void Advance(int64_t ms) {
    On([&] { driver_.Advance(ms); });
  }
  // Waits for a condition that network events make true; checked on the
  // engine thread.
  bool WaitUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 6000; ++i) {
      bool ok = false;
      On([&] { ok = done(); });
      if (ok) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  size_t ArmedTimers() {
    size_t n = 0;
    On([&] { n = driver_.ArmedCount(); });
    return n;
  }

  FakeResolver resolver_;
  PalManualClock clock_;
  ScopedPalClock scoped_clock_{&clock_};
  QJManualTimerDriver driver_{&clock_};
  pthread_t owner_ = 0;
};
