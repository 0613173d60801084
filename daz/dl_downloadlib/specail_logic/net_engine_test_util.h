// The fixture of the side-job tests that fetch from a local server: a fresh
// thread table and one engine worker with the network reactor, name
// resolution and libuv timers in real time.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "dns_parser/dns_wrap.h"
#include "net_reactor/net_reactor.h"
#include "net_reactor/reusable_tcp_connection.h"
#include "utility/pal_timer.h"
#include "utility/thread_test_util.h"

class NetEngineThreadTest : public EngineThreadTest {
 protected:
  void SetUp() override {
    EngineThreadTest::SetUp();
    ASSERT_EQ(qj_net_reactor_init(), 0);
    owner_ = StartWorker([](void*) { qj_init_thread_timer(nullptr); }, nullptr);
    On([] { ASSERT_EQ(qj_dns_wrap_init(), 0); });
  }
  void TearDown() override {
    On([] {
      ConnectionPoolMgr::DestroyInstance();
      qj_dns_wrap_uninit();
    });
    qj_net_reactor_uninit();
    RunOn(owner_, [] { qj_uninit_thread_timer(); });
    EngineThreadTest::TearDown();
  }
  // Runs fn on the worker and waits until what it posted to itself ran.
  void On(std::function<void()> fn) { RunOnAndSettle(owner_, std::move(fn)); }

  pthread_t owner_ = 0;
};
