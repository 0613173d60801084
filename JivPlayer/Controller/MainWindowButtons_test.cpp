#include "Controller/MainWindowButtons.h"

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
  PipSwitch pip{clock, complete,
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
  clock.advanceBy(299);
  pip.clickPipAction();
  EXPECT_EQ(calls.size(), 2);
  clock.advanceBy(1);
  EXPECT_EQ(calls.mid(2), (QStringList{"show mini", "report miniMode", "side button"}));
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

TEST(MainWindowButtonsTest, SettingsAndGifDecisions) {
  EXPECT_EQ(settingPress(true, false), SettingPress::toastOnly);
  EXPECT_EQ(settingPress(true, true), SettingPress::toastOnly);
  EXPECT_EQ(settingPress(false, true), SettingPress::closePanel);
  EXPECT_EQ(settingPress(false, false), SettingPress::openPanel);
  struct Case {
    int urlFrom;
    bool vorlFinished;
    const char* key;
  } cases[] = {{0, false, nullptr},
               {1, false, "gif_capture_unsupported_vorl"},
               {1, true, nullptr},
               {2, true, "gif_capture_unsupported_online"},
               {3, true, "gif_capture_unsupported_cloud"}};
  for (const Case& c : cases) {
    const std::optional<QString> key = gifRefusalKey(c.urlFrom, c.vorlFinished);
    EXPECT_EQ(key.has_value(), c.key != nullptr) << c.urlFrom;
    if (key && c.key) EXPECT_EQ(*key, QString::fromLatin1(c.key));
  }
}

TEST(MainWindowButtonsTest, CaptureLayout) {
  // 800 x 450 at 16:9 grows about its centre; the picture sits over the
  // capture panel with the top bar's 50 above it.
  const CaptureLayout grown = captureLayout(QRectF(100, 200, 800, 450), 16, 9, 1000);
  EXPECT_TRUE(grown.resized);
  EXPECT_FALSE(grown.keepsZeroRestoreFrame);
  EXPECT_EQ(grown.window.size(), QSizeF(980, 551));
  EXPECT_DOUBLE_EQ(grown.window.center().x(), 500);
  EXPECT_DOUBLE_EQ(grown.window.center().y(), 425);
  EXPECT_EQ(grown.playerView, QRectF(209, 185, 562, 316));
  EXPECT_EQ(toTopLeft(grown.playerView, 551), QRectF(209, 50, 562, 316));
  // A short screen caps the height.
  const CaptureLayout capped = captureLayout(QRectF(0, 0, 800, 450), 16, 9, 500);
  EXPECT_EQ(capped.window.size(), QSizeF(980, 500));
  EXPECT_EQ(capped.playerView.height(), 265);
  // 1200 wide: kept, and nothing to restore.
  const CaptureLayout kept = captureLayout(QRectF(0, 0, 1200, 700), 12, 7, 1000);
  EXPECT_FALSE(kept.resized);
  EXPECT_TRUE(kept.keepsZeroRestoreFrame);
  EXPECT_EQ(kept.window, QRectF(0, 0, 1200, 700));
  EXPECT_EQ(kept.playerView, QRectF(std::trunc((1200 - 465 * 1200 / 700) / 2.0), 185, 465 * 1200 / 700, 465));
}

}  // namespace
