// The window-front rule over every engine state: "always" floats a window
// whatever plays, "while playing" only in the two playing states, and no
// choice (no main window controller or menu) never.
#include "Main/WindowLevelRule.h"

#include <gtest/gtest.h>

#include <QWidget>

#include "Main/MainController.h"

namespace {

TEST(WindowLevelRuleTest, LevelsByChoiceAndEngineState) {
  // The engine's states: ready, opening, pausing, paused, playing, play,
  // closing, and 100, which callers also take for not playing.
  const qint64 states[] = {0, 1, 2, 3, 4, 5, 6, 100};
  struct Row {
    const char* what;
    std::optional<int> choice;
    int levels[8];  // in the order of `states`
  };
  const Row rows[] = {
      {"never", 0, {0, 0, 0, 0, 0, 0, 0, 0}},
      {"always", 1, {2, 2, 2, 2, 2, 2, 2, 2}},
      {"while playing", 2, {0, 0, 0, 0, 2, 2, 0, 0}},
      {"an unknown choice", 7, {0, 0, 0, 0, 0, 0, 0, 0}},
      {"no main window controller or menu", std::nullopt, {0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Row& row : rows) {
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(WindowLevelRule::level(row.choice, states[i]), row.levels[i])
          << row.what << ", state " << states[i];
    }
  }
  // Without a registered main window controller there is no choice.
  setMainController(nullptr);
  EXPECT_EQ(WindowLevelRule::frontChoiceOfTheMenu(), std::nullopt);
}

// Level 2 is "stays on top"; a shown window stays shown across the change.
TEST(WindowLevelRuleTest, TheLevelIsTheStaysOnTopFlagOfAShownWindow) {
  QWidget window;
  window.show();
  ASSERT_TRUE(window.isVisible());
  WindowLevelRule::apply(&window, 2);
  EXPECT_EQ(WindowLevelRule::levelOf(&window), 2);
  EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(window.isVisible());
  WindowLevelRule::apply(&window, 0);
  EXPECT_EQ(WindowLevelRule::levelOf(&window), 0);
  EXPECT_TRUE(window.isVisible());
  QWidget hidden;
  WindowLevelRule::apply(&hidden, 2);
  EXPECT_EQ(WindowLevelRule::levelOf(&hidden), 2);
  EXPECT_FALSE(hidden.isVisible());
  WindowLevelRule::apply(nullptr, 2);
  EXPECT_EQ(WindowLevelRule::levelOf(nullptr), 0);
}

}  // namespace
