#include "Controller/EndOfClip.h"

#include <gtest/gtest.h>

#include "Controller/PlaybackController.h"
#include "Controller/PlaybackTestSupport.h"
#include "platform/testing/TestHome.h"

namespace {

using end_of_clip::Ask;
using end_of_clip::Step;

TEST(EndOfClipTest, TheStepInTheFormTheMediaAllows) {
  const struct {
    Ask ask;
    bool loaded, clipEnded;
    Step step;
  } table[] = {
      {Ask::playFromBegin, true, false, Step::seekToStart},
      {Ask::pause, true, false, Step::pause},
      // Loaded media is never reopened, whatever the end says.
      {Ask::playFromBegin, true, true, Step::seekToStart},
      {Ask::pause, true, true, Step::pause},
      {Ask::playFromBegin, false, true, Step::reopenFromStart},
      {Ask::pause, false, true, Step::reopenPausedAtEnd},
      // Closed by a failure or by the user: nothing is opened again.
      {Ask::playFromBegin, false, false, Step::seekToStart},
      {Ask::pause, false, false, Step::pause},
  };
  for (const auto& row : table) {
    EXPECT_EQ(end_of_clip::stepFor(row.ask, row.loaded, row.clipEnded), row.step)
        << static_cast<int>(row.ask) << row.loaded << row.clipEnded;
  }
}

// Events of one stretch of play: 't' a tick at the given remaining time,
// 'e' the end, 's' a new start (open or seek), 'f' the engine refusing the
// step. Each answer is whether the
// step was taken there.
TEST(EndOfClipTest, TheStepIsTakenOnceByTheTickOrByTheEnd) {
  struct Event {
    char kind;
    double remainingMs;
    bool takes;
  };
  const struct {
    const char* name;
    std::vector<Event> events;
  } table[] = {
      {"the end before any tick near it", {{'t', 3000, false}, {'e', 0, true}}},
      {"no tick at all", {{'e', 0, true}}},
      {"the tick before the end", {{'t', 1400, true}, {'e', 0, false}}},
      {"each tick inside the window", {{'t', 1400, true}, {'t', 900, true}, {'e', 0, false}}},
      {"the edge of the window belongs to the play", {{'t', 1500, false}, {'e', 0, true}}},
      {"a second end of the same stretch", {{'e', 0, true}, {'e', 0, false}}},
      {"a seek back after the tick", {{'t', 1000, true}, {'s', 0, false}, {'e', 0, true}}},
      {"a tick far from the end after the tick",
       {{'t', 1000, true}, {'t', 5000, false}, {'e', 0, true}}},
      {"a new open after the end", {{'e', 0, true}, {'s', 0, false}, {'e', 0, true}}},
      {"the tick's step refused", {{'t', 100, true}, {'f', 0, false}, {'e', 0, true}}},
  };
  for (const auto& row : table) {
    end_of_clip::Tracker tracker;
    tracker.playStarted();
    int i = 0;
    for (const Event& ev : row.events) {
      bool took = false;
      if (ev.kind == 't') took = tracker.tick(10000, 10000 - ev.remainingMs);
      if (ev.kind == 'e') took = tracker.ended();
      if (ev.kind == 's') tracker.playStarted();
      if (ev.kind == 'f') tracker.stepFailed();
      EXPECT_EQ(took, ev.takes) << row.name << ", event " << i;
      ++i;
    }
  }
}

// The play state over a recording engine: the view answers the end of a
// media as the playlist strip does for a one-item list or a loop mode.
class LoopStepView : public jv::testing::RecordingView {
 public:
  std::function<void()> onEnd;
  int steps = 0;
  void autoPlayNextHandle() override {
    ++steps;
    if (onEnd) onEnd();
  }
};

// An engine that can refuse seeks as one does that already reached the end.
class RefusingEngine : public jv::testing::FakeEngine {
 public:
  bool refuseSeeks = false;
  int setPosition(qint64 ms, bool precise) override {
    const int result = FakeEngine::setPosition(ms, precise);
    return refuseSeeks ? -10 : result;
  }
};

// One play state with its own clock, services and recording engine.
struct Rig {
  explicit Rig(Ask ask) {
    engine.durationMs = 2000;
    view.onEnd = [this, ask] { c.takeLoopStep(ask); };
  }
  void playFromReady(const QString& url = kUrl) {
    c.openNewVideoNotify(
        QVariantMap{{"videourlKey", url}, {"playSourceKey", 1}, {"urlFromKey", 0}});
    clock.advanceBy(0);
    engine.openSucceeds();
    clock.advanceBy(0);
  }
  int countFrom(qsizetype from, const QString& prefix) const {
    int n = 0;
    for (qsizetype i = from; i < engine.calls.size(); ++i)
      n += engine.calls[i].startsWith(prefix) ? 1 : 0;
    return n;
  }

  static inline const QString kUrl = QStringLiteral("/m/clip.mp4");
  jv::rx::VirtualTimeScheduler clock;
  QList<QVariantMap> records;
  jv::testing::PlaybackServices services{clock, records};
  RefusingEngine engine;
  LoopStepView view;
  PlaybackController c{view, engine, clock};
};

TEST(EndOfClipPlaybackTest, TheEndBeforeTheTickAndTheTickBeforeTheEnd) {
  jv::testing::TestHome home;
  const struct {
    const char* name;
    Ask ask;
    bool tickNearEnd;  // a tick runs with 1 s left before the end comes
    QString release;   // how the engine released the media
    int opens;         // opens of the clip after the first
    int seeksToStart;
    bool pausedAtEnd;  // the reopened clip is paused on its last picture
    bool refuseSeeks = false;
    int steps = 1;  // loop-mode steps asked by the tick and the end together
  } table[] = {
      {"repeat, end first", Ask::playFromBegin, false, "0x0", 1, 0, false},
      {"repeat, tick first", Ask::playFromBegin, true, "0x0", 0, 1, false},
      {"pause, end first", Ask::pause, false, "0x0", 1, 0, true},
      {"pause, tick first", Ask::pause, true, "0x0", 0, 0, false},
      // The engine had passed the end when the tick's seek came.
      {"repeat, tick refused", Ask::playFromBegin, true, "0x0", 1, 1, false, true, 2},
      // Closed, not ended: nothing opens again.
      {"repeat, closed", Ask::playFromBegin, false, "0x1", 0, 1, false},
      {"pause, closed", Ask::pause, false, "0x1", 0, 0, false},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.name);
    Rig rig(row.ask);
    rig.playFromReady();
    // The info timer starts 0.5 s after the open success and ticks each
    // 0.5 s: its first tick, far from the end.
    rig.clock.advanceBy(1000);
    ASSERT_EQ(rig.view.steps, 0);
    ASSERT_EQ(rig.engine.engineState, 4);
    const qsizetype from = rig.engine.calls.size();
    if (row.tickNearEnd) {
      rig.engine.refuseSeeks = row.refuseSeeks;
      rig.engine.positionMs = 1000;
      rig.clock.advanceBy(500);
      ASSERT_EQ(rig.view.steps, 1);
    }
    // The end comes: the engine had reached it before the tick's step.
    rig.engine.ends(row.release);
    rig.engine.refuseSeeks = false;
    rig.clock.advanceBy(100);
    EXPECT_EQ(rig.view.steps, row.steps);
    rig.clock.advanceBy(0);
    EXPECT_EQ(rig.countFrom(from, "open " + Rig::kUrl), row.opens);
    EXPECT_EQ(rig.countFrom(from, "setPosition 0 "), row.seeksToStart);
    if (row.opens == 0) continue;
    // The window waits for the reopen instead of going back to its start.
    EXPECT_FALSE(rig.view.startScreen);
    rig.engine.positionMs = 0;
    rig.engine.openSucceeds();
    rig.clock.advanceBy(1100);
    EXPECT_EQ(rig.engine.engineState, row.pausedAtEnd ? 3 : 4);
    EXPECT_EQ(rig.countFrom(from, "setPosition 1500 1"), row.pausedAtEnd ? 1 : 0);
    EXPECT_EQ(rig.view.steps, row.steps);
  }
}

TEST(EndOfClipPlaybackTest, AFailedReopenPausesNoOtherMedia) {
  jv::testing::TestHome home;
  Rig rig(Ask::pause);
  rig.playFromReady();
  rig.clock.advanceBy(1000);
  rig.engine.ends();
  rig.clock.advanceBy(100);
  ASSERT_EQ(rig.engine.opens().size(), 2);
  rig.engine.openFails();
  rig.clock.advanceBy(1000);
  const qsizetype from = rig.engine.calls.size();
  rig.engine.engineState = 0;
  rig.playFromReady(QStringLiteral("/m/other.mp4"));
  rig.clock.advanceBy(1100);
  EXPECT_EQ(rig.engine.engineState, 4);
  EXPECT_EQ(rig.countFrom(from, "pause"), 0);
  EXPECT_EQ(rig.countFrom(from, "setPosition"), 0);
}

}  // namespace
