#include "platform/dlna/CastStartSeek.h"

#include <gtest/gtest.h>

#include <vector>

namespace dlna {
namespace {

// Each step is one poll of a playing renderer: what it reports, and
// whether a Seek goes out at that poll.
struct Poll {
  double relTime;
  double sends;  // the Seek sent at this poll, 0 none
};

void run(CastStartSeek& seek, const std::vector<Poll>& polls) {
  for (std::size_t i = 0; i < polls.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seek.seekToSend(), polls[i].sends);
    seek.onPosition(polls[i].relTime);
  }
}

TEST(CastStartSeek, ARendererThatTakesTheSeekIsAskedOnce) {
  CastStartSeek seek;
  seek.setTarget(20);
  run(seek, {{20.2, 20}, {21.2, 0}, {22.2, 0}});
  EXPECT_EQ(seek.target(), 0);
}

TEST(CastStartSeek, ARendererThatShowsTheSeekLateIsNotAskedAgain) {
  CastStartSeek seek;
  seek.setTarget(20);
  run(seek, {{0.4, 20}, {20.5, 0}, {21.5, 0}});
  EXPECT_EQ(seek.target(), 0);
}

TEST(CastStartSeek, ASeekThatDidNotTakeIsSentAgain) {
  CastStartSeek seek;
  seek.setTarget(20);
  // Sent, not shown yet; still short: sent again, which takes.
  run(seek, {{0.4, 20}, {1.4, 0}, {2.4, 20}, {20.1, 0}, {21.1, 0}});
  EXPECT_EQ(seek.target(), 0);
}

TEST(CastStartSeek, ARendererThatNeverSeeksIsLeftAfterFourSends) {
  CastStartSeek seek;
  seek.setTarget(20);
  std::vector<Poll> polls;
  double at = 0.5;
  for (int send = 0; send < CastStartSeek::kSends; ++send) {
    polls.push_back({at++, 20});
    polls.push_back({at++, 0});
  }
  polls.push_back({at++, 0});
  polls.push_back({at++, 0});
  run(seek, polls);
  EXPECT_EQ(seek.target(), 0);
}

TEST(CastStartSeek, NoTargetSendsNothing) {
  CastStartSeek seek;
  run(seek, {{0, 0}, {1, 0}});
  seek.setTarget(-3);
  run(seek, {{2, 0}});
  // A position already past the target counts as reached.
  seek.setTarget(5);
  run(seek, {{7, 5}, {8, 0}});
}

}  // namespace
}  // namespace dlna
