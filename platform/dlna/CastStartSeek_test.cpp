#include "platform/dlna/CastStartSeek.h"

#include <gtest/gtest.h>

#include <vector>

namespace dlna {
namespace {

// Each step is one poll of a playing renderer: what it reports, and
// whether a Seek goes out at that poll.
struct Poll {
  double relTime;
  double duration;
  double sends;  // the Seek sent at this poll, 0 none
};

void run(CastStartSeek& seek, const std::vector<Poll>& polls) {
  for (std::size_t i = 0; i < polls.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seek.seekToSend(), polls[i].sends);
    seek.onPosition(polls[i].relTime, polls[i].duration);
  }
}

// A renderer whose first poll already showed its playback under way (a
// track duration, still at 0 s).
CastStartSeek underWayAt(double target) {
  CastStartSeek seek;
  seek.setTarget(target);
  run(seek, {{0, 60, 0}});
  EXPECT_TRUE(seek.underWay());
  return seek;
}

TEST(CastStartSeek, ARendererThatTakesTheSeekIsAskedOnce) {
  CastStartSeek seek = underWayAt(20);
  run(seek, {{20.2, 60, 20}, {21.2, 60, 0}, {22.2, 60, 0}});
  EXPECT_EQ(seek.target(), 0);
}

TEST(CastStartSeek, ARendererThatShowsTheSeekLateIsNotAskedAgain) {
  CastStartSeek seek = underWayAt(20);
  run(seek, {{0.4, 60, 20}, {20.5, 60, 0}, {21.5, 60, 0}});
  EXPECT_EQ(seek.target(), 0);
}

TEST(CastStartSeek, ASeekThatDidNotTakeIsSentAgain) {
  CastStartSeek seek = underWayAt(20);
  // Sent, not shown yet; still short: sent again, which takes.
  run(seek, {{0.4, 60, 20}, {1.4, 60, 0}, {2.4, 60, 20}, {20.1, 60, 0}, {21.1, 60, 0}});
  EXPECT_EQ(seek.target(), 0);
}

TEST(CastStartSeek, ARendererThatNeverSeeksIsLeftAfterFourSends) {
  CastStartSeek seek = underWayAt(20);
  std::vector<Poll> polls;
  double at = 0.5;
  for (int send = 0; send < CastStartSeek::kSends; ++send) {
    polls.push_back({at++, 60, 20});
    polls.push_back({at++, 60, 0});
  }
  polls.push_back({at++, 60, 0});
  polls.push_back({at++, 60, 0});
  run(seek, polls);
  EXPECT_EQ(seek.target(), 0);
}

// A renderer says PLAYING before its pipeline has read the stream's header
// (position and duration still 0): a Seek then can stall it for good. The
// Seek goes out at the poll after one that shows the playback under way.
TEST(CastStartSeek, TheSeekWaitsUntilThePlaybackIsUnderWay) {
  const struct {
    const char* name;
    std::vector<Poll> polls;
  } cases[] = {
      {"a duration shows it", {{0, 0, 0}, {0, 0, 0}, {0, 60, 0}, {20.1, 60, 20}, {21.1, 60, 0}}},
      // A live stream, say: no duration, but the position moves on.
      {"a position shows it", {{0, 0, 0}, {1, 0, 0}, {20, 0, 20}, {21, 0, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CastStartSeek seek;
    seek.setTarget(20);
    run(seek, c.polls);
    EXPECT_EQ(seek.target(), 0);
  }
}

TEST(CastStartSeek, ARendererThatNeverShowsItsPlaybackGetsTheSeekAfterItsPolls) {
  CastStartSeek seek;
  seek.setTarget(20);
  run(seek, std::vector<Poll>(CastStartSeek::kUnderWayPolls, Poll{0, 0, 0}));
  EXPECT_FALSE(seek.underWay());
  run(seek, {{20.3, 0, 20}, {21.3, 0, 0}});
  EXPECT_EQ(seek.target(), 0);
}

TEST(CastStartSeek, ALaterTargetOfAPlaybackUnderWayIsSentAtOnce) {
  CastStartSeek seek = underWayAt(20);
  run(seek, {{20.2, 60, 20}, {21.2, 60, 0}});
  ASSERT_EQ(seek.target(), 0);
  seek.setTarget(40);
  EXPECT_TRUE(seek.underWay());
  run(seek, {{40.1, 60, 40}, {41.1, 60, 0}});
  EXPECT_EQ(seek.target(), 0);
}

TEST(CastStartSeek, NoTargetSendsNothing) {
  CastStartSeek seek;
  run(seek, {{0, 60, 0}, {1, 60, 0}});
  seek.setTarget(-3);
  run(seek, {{2, 60, 0}});
  // A position already past the target counts as reached.
  seek.setTarget(5);
  run(seek, {{7, 60, 5}, {8, 60, 0}});
}

}  // namespace
}  // namespace dlna
