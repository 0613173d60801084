/*
 * Feeds sequences of poll results to a fresh progress object and compares the states it passes
 * through with the expected list. A helper records a state just when a call reports a change, so
 * the return values are tested along with the states.
 */
#include "platform/dlna/CastProgress.h"

#include <gtest/gtest.h>

#include <variant>
#include <vector>

namespace dlna {
namespace {

// One poll: a transport state, or no answer (empty text).
std::vector<qint64> run(const std::vector<QString>& polls) {
  CastProgress progress;
  // The initial state is recorded first, so each expected list begins with 10000 even if no poll
  // changes anything.
  std::vector<qint64> states{progress.state()};
  for (const QString& poll : polls) {
    const bool changed = poll.isEmpty() ? progress.onPollFailed() : progress.onTransportState(poll);
    if (changed) states.push_back(progress.state());
  }
  return states;
}

TEST(CastProgress, StatesFollowThePolls) {
  const QString none;
  struct Case {
    const char* name;
    std::vector<QString> polls;
    std::vector<qint64> states;
  };
  // Several rows end with a PLAYING poll after the interruption; it must add nothing to the list,
  // which shows that 30003 is final.
  const Case cases[] = {
      {"starts, plays, pauses, plays",
       {"TRANSITIONING", "STOPPED", "PLAYING", "PAUSED_PLAYBACK", "PLAYING"},
       {10000, 10001, 30001, 10001}},
      {"stops by itself after playing", {"PLAYING", "STOPPED", "PLAYING"}, {10000, 10001, 30003}},
      {"no media after playing", {"PLAYING", "NO_MEDIA_PRESENT"}, {10000, 10001, 30003}},
      {"two silent polls are not yet an interruption",
       {"PLAYING", none, none, "PLAYING"},
       {10000, 10001}},
      {"three silent polls are", {"PLAYING", none, none, none, "PLAYING"}, {10000, 10001, 30003}},
      {"silent from the start", {none, none, none}, {10000, 30003}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(c.polls), c.states);
  }
}

// 29 STOPPED polls leave the start pending. The 30th is TRANSITIONING and still fails it, since
// both answers share one counter.
TEST(CastProgress, ARendererThatNeverPlaysFailsTheStart) {
  std::vector<QString> polls(CastProgress::kStartPolls - 1, QStringLiteral("STOPPED"));
  EXPECT_EQ(run(polls), (std::vector<qint64>{10000}));
  polls.push_back(QStringLiteral("TRANSITIONING"));
  EXPECT_EQ(run(polls), (std::vector<qint64>{10000, 10002}));
}

TEST(CastProgress, ARefusedStartIsFinal) {
  CastProgress progress;
  EXPECT_TRUE(progress.onStartRefused());
  EXPECT_EQ(progress.state(), 10002);
  EXPECT_TRUE(progress.finished());
  EXPECT_FALSE(progress.onTransportState(QStringLiteral("PLAYING")));
  EXPECT_EQ(progress.state(), 10002);
}

}  // namespace
}  // namespace dlna
