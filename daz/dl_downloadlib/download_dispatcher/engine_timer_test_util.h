// A dispatch fixture on a registered engine thread whose timer set runs on
// the fixture's manual clock, for the engine-wide objects that start their
// own timers.
#pragma once

#include <gtest/gtest.h>

#include "download_dispatcher/dispatch_test_util.h"
#include "utility/pal_timer.h"
#include "utility/thread_manager.h"

class EngineTimerFixture : public DispatchFixture {
 protected:
  void SetUp() override {
    DispatchFixture::SetUp();
    ASSERT_EQ(qj_thread_manager_init(), 0);
    TAG_THREAD* self = nullptr;
    ASSERT_EQ(qj_precreate_thread(false, &self), 0);
    qj_register_thread(self);
    ASSERT_EQ(qj_init_thread_timer(&driver_), 0);
  }
  void TearDown() override {
    qj_uninit_thread_timer();
    qj_thread_manager_uninit();
    DispatchFixture::TearDown();
  }
  // Objects that own timers must be gone before TearDown runs.
  QJManualTimerDriver driver_{&clock_};
};
