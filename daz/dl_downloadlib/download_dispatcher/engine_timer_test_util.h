// A dispatch fixture on a registered engine thread whose timer set runs on
// the fixture's manual clock, for the engine-wide objects that start their
// own timers.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "download_dispatcher/dispatch_test_util.h"
#include "utility/timer_thread_test_util.h"

class EngineTimerFixture : public DispatchFixture {
 protected:
  void SetUp() override {
    DispatchFixture::SetUp();
    thread_ = std::make_unique<ScopedTimerThread>(&driver_);
  }
  void TearDown() override {
    thread_.reset();
    DispatchFixture::TearDown();
  }
  // Objects that own timers must be gone before TearDown runs.
  QJManualTimerDriver driver_{&clock_};
  std::unique_ptr<ScopedTimerThread> thread_;
};
