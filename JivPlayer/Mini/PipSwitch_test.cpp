/*
 * Drives the switch on a virtual clock. The ports read and write plain fixture fields and log
 * their calls to a list, so each test checks the order of effects as well as the final state.
 */
#include "Mini/PipSwitch.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

class PipSwitchTest : public ::testing::Test {
 protected:
  jv::rx::VirtualTimeScheduler clock;
  bool complete = true;
  bool casting = false;
  bool fullScreen = false;
  bool mini = false;
  QStringList calls;
  // Declared last, so the clock, the flags and the list it refers to are built before it and
  // destroyed after it.
  PipSwitch pip{
      clock,
      complete,
      {[this] { return casting; }, [this] { return fullScreen; },
       [this] {
         calls << "leave full screen";
         fullScreen = false;
       },
       [this] { return mini; }, [this](bool m) { mini = m; }, [this] { calls << "close back"; },
       [this] { calls << "prepare"; }, [this] { calls << "show mini"; },
       [this](const QString& a) { calls << "report " + a; }, [this] { calls << "side button"; }}};
};

TEST_F(PipSwitchTest, EnteringAtOnceThenSettlingHalfASecondLater) {
  pip.clickPipAction();
  EXPECT_EQ(calls, (QStringList{"prepare", "show mini", "report miniMode", "side button"}));
  EXPECT_TRUE(mini);
  pip.clickPipAction();  // not settled yet
  EXPECT_EQ(calls.size(), 4);
  clock.advanceBy(500);
  EXPECT_TRUE(complete);
  calls.clear();
  pip.clickPipAction();
  EXPECT_EQ(calls, (QStringList{"close back", "report existMini"}));
  EXPECT_FALSE(mini);
  EXPECT_TRUE(complete);
}

TEST_F(PipSwitchTest, FromFullScreenTheMiniWindowFollowsLaterAndClicksMeanwhileAreIgnored) {
  fullScreen = true;
  pip.clickPipAction();
  EXPECT_EQ(calls, (QStringList{"leave full screen", "prepare"}));
  // 299 ms is one short of the 300 ms wait, so the list still holds its two entries.
  clock.advanceBy(299);
  pip.clickPipAction();
  EXPECT_EQ(calls.size(), 2);
  clock.advanceBy(1);
  EXPECT_EQ(calls.mid(2), (QStringList{"show mini", "report miniMode", "side button"}));
  // The 500 ms settling time counts from the picture's move, not from the click; at 499 the click
  // still adds nothing.
  clock.advanceBy(499);
  pip.clickPipAction();
  EXPECT_EQ(calls.size(), 5);
  clock.advanceBy(1);
  EXPECT_TRUE(complete);
}

TEST_F(PipSwitchTest, NothingWhileCasting) {
  casting = true;
  pip.clickPipAction();
  EXPECT_TRUE(calls.isEmpty());
  EXPECT_TRUE(complete);
}

}  // namespace
