// Makes the calling test thread an engine thread with a timer set driven by
// the given driver (a QJManualTimerDriver in tests), for the life of the
// object.
#pragma once

#include <gtest/gtest.h>

#include "utility/pal_timer.h"
#include "utility/thread_manager.h"

class ScopedTimerThread {
 public:
  explicit ScopedTimerThread(QJTimerDriver* driver) {
    EXPECT_EQ(qj_thread_manager_init(), 0);
    TAG_THREAD* self = nullptr;
    EXPECT_EQ(qj_precreate_thread(false, &self), 0);
    qj_register_thread(self);
    EXPECT_EQ(qj_init_thread_timer(driver), 0);
  }
  ~ScopedTimerThread() {
    qj_uninit_thread_timer();
    qj_thread_manager_uninit();
  }
  ScopedTimerThread(const ScopedTimerThread&) = delete;
  ScopedTimerThread& operator=(const ScopedTimerThread&) = delete;
};
