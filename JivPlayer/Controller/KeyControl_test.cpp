/*
 * Feeds key events straight into the key rules and reads back what the fixture's engine, view and
 * window recorded. A typical test puts the engine into a state (4 is playing, 3 paused), sends
 * presses and releases, then compares the recorded calls or the slider's percentage. Seeks are
 * posted to the scheduler, so the virtual clock has to advance before one shows up in the engine's
 * list. Table tests take a new fixture for each row, so no key count, pending position or recorded
 * call leaks from one row into the next.
 */
#include "Controller/KeyControl.h"

#include <gtest/gtest.h>

#include "Controller/InputTestSupport.h"

namespace {

using jv::testing::InputFixture;
using Key = KeyControl::Key;

// The two flags after the code are Alt and then Ctrl, the order the modifier rows further down
// rely on.
constexpr Key kRight{KeyControl::kRight, false, false};
constexpr Key kLeft{KeyControl::kLeft, false, false};

// Tests that go through `down` and `up` get the clock moved for them; those that call `keys`
// directly must advance it themselves before they look for a seek.
class KeyControlTest : public ::testing::Test {
 protected:
  // A fresh play state (the tables take one per row).
  InputFixture& fresh() {
    // The old fixture is destroyed before the new one is built, so two never exist side by side;
    // assigning alone would build the second first. References from an earlier call dangle after
    // this.
    fx.reset();
    fx = std::make_unique<InputFixture>();
    return *fx;
  }
  // One event of a key, 30 ms after the previous one (the repeat rate).
  void down(const Key& key) {
    // The advance after the event also runs a seek the event posted, so expectations can follow at
    // once.
    fx->keys.keyDownCustomAction(key);
    fx->clock.advanceBy(30);
  }
  void up(const Key& key) {
    fx->keys.keyUp(key);
    fx->clock.advanceBy(30);
  }
  std::unique_ptr<InputFixture> fx = std::make_unique<InputFixture>();
};

TEST_F(KeyControlTest, TapMovesTheSliderAtKeyDownAndSeeksOnceAtKeyUp) {
  InputFixture& f = *fx;
  f.playing(60000, 600000);
  down(kRight);
  // The arrow's step is 15 seconds: 60000 + 15000 = 75000, which is 12.5 percent of 600000.
  EXPECT_DOUBLE_EQ(f.view.progress, 75000.0 / 600000 * 100);
  EXPECT_EQ(f.c.playTimeinterval, 75000);
  // The clock has already moved 30 ms, so a seek posted by the press would be in the list by now.
  EXPECT_TRUE(f.engine.seeks().isEmpty());
  up(kRight);
  EXPECT_EQ(f.engine.seeks(), QList<qint64>{75000});
  // A tap never reaches the first repeat, so nothing was paused and the release has nothing to
  // resume.
  EXPECT_EQ(f.engine.count("pause"), 0);
  EXPECT_EQ(f.engine.count("play"), 0);
  EXPECT_FALSE(f.c.bisSliderBarDrag);
  EXPECT_EQ(f.keys.playStateKeyDownCount, 0);
}

// While a menu, dialog or pop-up list has the keyboard, the keys are its
// own: the arrows neither seek nor change the volume, Space does not pause;
// only Escape still closes one of the window's pop-up lists.
TEST_F(KeyControlTest, KeysGoToWhatHasTheKeyboard) {
  using H = KeyControl::KeyHolder;
  const struct {
    H holder;
    bool arrows, escape;
  } rows[] = {
      {H::window, true, true},
      {H::popupList, false, true},
      {H::menuOrDialog, false, false},
  };
  for (const auto& row : rows) {
    for (int code : {int(KeyControl::kLeft), int(KeyControl::kRight), int(KeyControl::kUp),
                     int(KeyControl::kDown), int(KeyControl::kSpace), int(KeyControl::kZ)}) {
      EXPECT_EQ(KeyControl::reachesPlayback(row.holder, code), row.arrows)
          << int(row.holder) << " " << code;
    }
    EXPECT_EQ(KeyControl::reachesPlayback(row.holder, KeyControl::kEscape), row.escape)
        << int(row.holder);
    // The second half sends real events through the same holder, which shows that the handlers
    // consult the rule and not just that the rule answers correctly.
    InputFixture& f = fresh();
    f.playing(60000, 600000);
    f.window.holder = row.holder;
    // Set in every row, so Escape has a pop-up to close wherever it gets through, and a missing
    // "closePopup" can only mean the key was held back.
    f.window.popupFocused = true;
    f.view.voice = 50;
    down(kRight);
    up(kRight);
    down(Key{KeyControl::kDown, false, false});
    f.keys.keyDownNotify(Key{KeyControl::kSpace, false, false});
    f.keys.keyDownCustomAction(Key{KeyControl::kEscape, false, false});
    f.clock.advanceBy(100);
    EXPECT_EQ(f.engine.seeks().isEmpty(), !row.arrows) << int(row.holder);
    EXPECT_EQ(f.view.voice == 50, !row.arrows) << int(row.holder);
    // The right arrow was only tapped, which does not pause, so a state other than 4 comes from
    // Space.
    EXPECT_EQ(f.engine.engineState == 4, !row.arrows) << int(row.holder);
    EXPECT_EQ(f.window.calls.contains("closePopup"), row.escape) << int(row.holder);
  }
}

TEST_F(KeyControlTest, HeldWhilePlayingPausesAtFirstRepeatSeeksPerRepeatAndResumes) {
  InputFixture& f = *fx;
  f.playing(60000, 600000);
  // X11 repeats as release-press pairs; the window drops the releases, so
  // the rules see presses and one final release.
  down(kRight);
  EXPECT_EQ(f.engine.count("pause"), 0);
  down(kRight);  // first repeat
  EXPECT_EQ(f.engine.count("pause"), 1);
  EXPECT_EQ(f.engine.seeks().size(), 1);
  down(kRight);
  down(kRight);
  // Four presses so far: the first only moved the slider, the three repeats sought once each. The
  // release below adds the fourth seek.
  EXPECT_EQ(f.engine.seeks().size(), 3);
  EXPECT_EQ(f.engine.count("play"), 0);
  up(kRight);
  EXPECT_EQ(f.engine.count("play"), 1);
  EXPECT_EQ(f.engine.seeks().size(), 4);
  // Each step starts from the engine's position, which stays at 60000 here, so repeats do not add
  // up to 90000, 105000 and so on.
  for (qint64 ms : f.engine.seeks()) EXPECT_EQ(ms, 75000);
  EXPECT_EQ(f.engine.engineState, 4);
}

TEST_F(KeyControlTest, HeldWhilePausedSeeksFromTheSecondKeyDownAndStaysPaused) {
  InputFixture& f = *fx;
  f.playing(60000, 600000);
  // Set after `playing`, which leaves the engine in state 4.
  f.engine.engineState = 3;
  down(kLeft);
  EXPECT_TRUE(f.engine.seeks().isEmpty());
  down(kLeft);
  down(kLeft);
  // 60000 - 15000 = 45000, twice for three presses, because the first press seeks nothing.
  EXPECT_EQ(f.engine.seeks(), (QList<qint64>{45000, 45000}));
  up(kLeft);
  EXPECT_EQ(f.engine.seeks().size(), 3);
  // A release resumes only what the hold itself paused; a picture paused beforehand stays so.
  EXPECT_EQ(f.engine.count("play"), 0);
  EXPECT_EQ(f.engine.count("pause"), 0);
  EXPECT_EQ(f.engine.engineState, 3);
}

TEST_F(KeyControlTest, SeekGoesToTheShownPositionNotTheSlidersWholePercent) {
  InputFixture& f = *fx;
  f.view.wholePercents = true;
  f.playing(3600000, 7200000);  // an hour into a two-hour film
  down(kRight);
  up(kRight);
  // 3615000 of 7200000 is about 50.2 percent. Seeking to the slider's whole 50 percent would give
  // 3600000, the starting point, and the key would appear dead.
  EXPECT_EQ(f.engine.seeks(), QList<qint64>{3615000});
}

TEST_F(KeyControlTest, TargetStaysWithinTheMedia) {
  InputFixture& f = *fx;
  f.playing(5000, 20000);
  down(kLeft);
  // 5000 - 15000 would be -10000, so the target is held at the start.
  EXPECT_DOUBLE_EQ(f.view.progress, 0);
  up(kLeft);
  down(kRight);
  // The engine's position is still 5000, so the step ends exactly on 20000, the last position
  // allowed.
  EXPECT_DOUBLE_EQ(f.view.progress, 100);
  up(kRight);
  EXPECT_EQ(f.engine.seeks(), (QList<qint64>{0, 20000}));
}

TEST_F(KeyControlTest, ModifiersAndLiveStreams) {
  struct Row {
    const char* name;
    qint64 state;
    bool live;
    Key key;
    QStringList engineCalls;
  };
  const Row rows[] = {
      {"ctrl+right paused steps", 3, false, {KeyControl::kRight, false, true}, {"setConfig 42 1"}},
      {"ctrl+left paused steps", 3, false, {KeyControl::kLeft, false, true}, {"setConfig 42 -1"}},
      {"alt+right does nothing", 4, false, {KeyControl::kRight, true, false}, {}},
      {"right on a live stream does nothing", 4, true, {KeyControl::kRight, false, false}, {}},
      {"ctrl+left on a live stream does nothing", 3, true, {KeyControl::kLeft, false, true}, {}},
  };
  for (const Row& row : rows) {
    InputFixture& f = fresh();
    f.playing();
    f.engine.engineState = row.state;
    f.engine.live = row.live;
    // Cleared so that the comparison covers the key's own calls and not those of the setup.
    f.engine.calls.clear();
    f.keys.keyDownCustomAction(row.key);
    // The release is sent too: a press that was ignored or that stepped the picture must not leave
    // a seek for its key-up.
    f.keys.keyUp(row.key);
    f.clock.advanceBy(100);
    EXPECT_EQ(f.engine.calls, row.engineCalls) << row.name;
    // -1 is what an untouched view holds; a slider move would have put it between 0 and 100.
    EXPECT_DOUBLE_EQ(f.view.progress, -1) << row.name;  // the slider never moved
  }
  // Ctrl with an arrow while playing moves the slider like the arrow alone.
  InputFixture& g = fresh();
  g.playing(60000, 600000);
  down({KeyControl::kRight, false, true});
  EXPECT_DOUBLE_EQ(g.view.progress, 12.5);
}

TEST_F(KeyControlTest, VolumeStepsStayWithin0To100) {
  // One press changes the volume by 2, as 50 to 48 shows, so 99 and 1 would overshoot to 101 and
  // -1 without the limits.
  const struct {
    int from;
    Key key;
    int to;
  } rows[] = {
      {99, {KeyControl::kUp, false, false}, 100}, {100, {KeyControl::kUp, false, false}, 100},
      {1, {KeyControl::kDown, false, false}, 0},  {50, {KeyControl::kDown, false, false}, 48},
      {50, {KeyControl::kUp, true, false}, 50},    // Alt: nothing
      {50, {KeyControl::kDown, false, true}, 50},  // Ctrl: nothing
  };
  for (const auto& row : rows) {
    InputFixture& f = fresh();
    f.playing();
    f.view.voice = row.from;
    f.keys.keyDownCustomAction(row.key);
    EXPECT_EQ(f.view.voice, row.to) << row.from;
  }
}

TEST_F(KeyControlTest, EscapeTable) {
  // The rows fix the precedence: a change under way blocks everything, then full screen, then the
  // pop-up, and quitting comes last.
  const struct {
    const char* name;
    bool fullScreen, changing, popup;
    QStringList calls;
  } rows[] = {
      {"full screen: leaves it", true, false, false, {"leaveFullScreen"}},
      {"full screen with a pop-up: leaves full screen first",
       true,
       false,
       true,
       {"leaveFullScreen"}},
      {"pop-up or dialog focused: closes it", false, false, true, {"closePopup"}},
      {"change under way: nothing", false, true, false, {}},
      {"change under way in full screen: nothing", true, true, true, {}},
      {"otherwise: quits", false, false, false, {"terminate"}},
  };
  for (const auto& row : rows) {
    InputFixture& f = fresh();
    f.window.fullScreen = row.fullScreen;
    f.window.changing = row.changing;
    f.window.popupFocused = row.popup;
    f.keys.keyDownCustomAction({KeyControl::kEscape, false, false});
    // Comparing the whole list also proves that one press performs no second action, such as
    // closing the pop-up after leaving full screen.
    EXPECT_EQ(f.window.calls, row.calls) << row.name;
  }
}

TEST_F(KeyControlTest, TextFieldAndCaptureModeTakeTheKeyboard) {
  for (const bool capture : {false, true}) {
    InputFixture& f = fresh();
    f.playing();
    // Each round sets one of the two conditions and clears the other, so either must block the
    // keys by itself.
    f.window.textFocus = !capture;
    f.c.isGifMode = capture;
    f.engine.calls.clear();
    for (const int code : {KeyControl::kLeft, KeyControl::kRight, KeyControl::kUp,
                           KeyControl::kDown, KeyControl::kEscape, KeyControl::kSpace}) {
      f.keys.keyDownCustomAction({code, false, false});
      f.keys.keyDownNotify({code, false, false});
      f.keys.keyUp({code, false, false});
    }
    // Sent apart from the loop, whose keys carry no modifier, because Z acts only together with
    // Alt.
    f.keys.keyDownCustomAction({KeyControl::kZ, true, false});
    f.clock.advanceBy(100);
    EXPECT_TRUE(f.engine.calls.isEmpty()) << capture << f.engine.calls.join(",").toStdString();
    EXPECT_TRUE(f.window.calls.isEmpty()) << capture;
    EXPECT_EQ(f.view.voice, 50);
  }
}

TEST_F(KeyControlTest, SpaceTogglesAndAltZTogglesTheCover) {
  InputFixture& f = *fx;
  f.playing();
  f.keys.keyDownNotify({KeyControl::kSpace, false, false});
  EXPECT_EQ(f.engine.engineState, 3);
  f.keys.keyDownNotify({KeyControl::kSpace, false, false});
  EXPECT_EQ(f.engine.engineState, 4);
  // Z without Alt must leave the window alone.
  f.keys.keyDownCustomAction({KeyControl::kZ, false, false});
  EXPECT_TRUE(f.window.calls.isEmpty());
  f.keys.keyDownCustomAction({KeyControl::kZ, true, false});
  EXPECT_EQ(f.window.calls, QStringList{"coverView"});
}

TEST_F(KeyControlTest, CastingMovesTheRendererFifteenSeconds) {
  InputFixture& f = *fx;
  jv::testing::RecordingCast cast;
  f.c.isCastting = true;
  f.c.castManager = &cast;
  f.playing(60000, 600000);
  f.keys.keyDownCustomAction(kRight);
  // While casting, the press itself seeks the renderer, in seconds, and repeat is switched off
  // before the seek and on again after it.
  EXPECT_EQ(cast.calls, (QStringList{"repeat 0", "relTime 115", "seek 115", "repeat 1"}));
  // 115 is 11.5 percent of 1000, so the slider does not use the engine's ten minutes, which would
  // give about 19.2.
  EXPECT_DOUBLE_EQ(f.view.progress, 11.5);
  f.keys.keyUp(kRight);
  cast.calls.clear();
  cast.relTime = 10;
  f.keys.keyDownCustomAction(kLeft);
  // 10 - 15 falls below zero, so the renderer is sent to 0.
  EXPECT_EQ(cast.calls, (QStringList{"repeat 0", "relTime 0", "seek 0", "repeat 1"}));
}

TEST_F(KeyControlTest, ScrollClearedFlagLetsTheDeferredSeekThrough) {
  InputFixture& f = *fx;
  // A seek still being handed over drops the next one; once it is done the
  // next goes through.
  f.playing(60000, 600000);
  // Moves the slider and remembers 75000 as the target, but posts no seek.
  f.keys.keyPressPlayForward(true, 15000);
  f.c.bisSliderBarDrag = true;
  f.keys.keyUpAction();
  f.clock.advanceBy(10);
  EXPECT_TRUE(f.engine.seeks().isEmpty());
  f.c.bisSliderBarDrag = false;
  // The dropped seek was not queued, so it has to be asked for again; the remembered position
  // survived the drop, and no new slider move is needed.
  f.keys.keyUpAction();
  f.clock.advanceBy(10);
  EXPECT_EQ(f.engine.seeks(), QList<qint64>{75000});
}

// The seek mode "shortcut" seeks to key frames for the keyboard and
// precisely for everything else: the key path tells the menu the kind of
// event behind each seek (repeats are key-downs, the release a key-up).
TEST_F(KeyControlTest, SeeksCarryTheirEventKindToTheSeekMode) {
  InputFixture& f = *fx;
  QList<main_menu::EventKind> asked;
  // Records each question and answers it as the menu would in shortcut mode.
  f.c.accurateSeekFor = [&asked](main_menu::EventKind kind) {
    asked << kind;
    return main_menu::isAccurateSeek(main_menu::SeekMode::shortcut, kind);
  };
  auto preciseFlags = [&f] {
    QStringList out;
    for (const QString& call : f.engine.calls) {
      // A recorded call reads "setPosition", position, flag; the section from index 2 keeps the
      // flag, "1" meaning precise.
      if (call.startsWith("setPosition")) out << call.section(' ', 2);
    }
    return out;
  };
  f.playing(60000, 600000);
  down(kRight);
  down(kRight);  // a repeat seeks while the key is down
  up(kRight);
  // Three events but two questions, since the first press does not seek.
  EXPECT_EQ(asked, (QList<main_menu::EventKind>{main_menu::EventKind::keyDown,
                                                main_menu::EventKind::keyUp}));
  EXPECT_EQ(preciseFlags(), (QStringList{"0", "0"}));
  // The slider's release is a mouse seek: precise in the same mode.
  f.c.progressBarMouseUpNotify(50);
  f.clock.advanceBy(10);
  EXPECT_EQ(preciseFlags(), (QStringList{"0", "0", "1"}));
  // Without the menu's answer the window's one flag holds.
  f.c.accurateSeekFor = nullptr;
  f.c.isAccurateSeek = true;
  down(kLeft);
  up(kLeft);
  // The tap's single seek comes from its release, so the last flag belongs to it.
  EXPECT_EQ(preciseFlags().last(), "1");
}

}  // namespace
