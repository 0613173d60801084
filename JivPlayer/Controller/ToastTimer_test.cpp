/*
 * Checks on a virtual clock that a second toast restarts the wait and that early requests leave no
 * trace.
 */
#include "Controller/ToastTimer.h"

#include <gtest/gtest.h>

namespace {

class ToastTest : public ::testing::Test {
 protected:
  jv::rx::VirtualTimeScheduler clock;
  QString shown;
  bool visible = false;
  // Declared last, since its callbacks write to the members above.
  ToastTimer toast{clock,
                   [this](const QString& text, bool) {
                     shown = text;
                     visible = true;
                   },
                   [this] { visible = false; }};
};

TEST_F(ToastTest, ASecondToastWithinASecondStaysAFullSecond) {
  toast.setCreated();
  EXPECT_TRUE(toast.showToast("one", false));
  clock.advanceBy(700);
  EXPECT_TRUE(toast.showToast("two", true));
  EXPECT_EQ(shown, "two");
  // The first toast's removal was due 300 ms after the second toast and must have been cancelled.
  clock.advanceBy(999);
  EXPECT_TRUE(visible);
  clock.advanceBy(1);
  EXPECT_FALSE(visible);
}

TEST_F(ToastTest, NothingBeforeTheToastViewExists) {
  EXPECT_FALSE(toast.showToast("early", false));
  EXPECT_FALSE(visible);
  EXPECT_TRUE(shown.isEmpty());
  // A refused request must not schedule a removal either.
  EXPECT_EQ(clock.pendingCount(), 0u);
}

}  // namespace
