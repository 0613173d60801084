/*
 * Drives the cast control panel through a recording fake of the DLNA framework and checks the
 * texts, pictures and visibility of its widgets. The tests change the fake's fields or the current
 * file and then call the panel's update methods to bring the change to the screen. Labels are
 * compared with Chinese text, so the fixture fixes the language around each test. The panel is
 * shown before visibility is checked, because a Qt child counts as visible only when its ancestors
 * are.
 */
#include "CastScreen/CastControlPanelViewController.h"

#include <gtest/gtest.h>

#include <QTest>

#include "CastScreen/CastTestSupport.h"
#include "CastScreen/QjCastColor.h"
#include "JVBasicService/LocalizableManager.h"
#include "platform/testing/TestHome.h"

namespace {

using namespace cast_testing;

class CastControlPanelTest : public ::testing::Test {
 protected:
  // The language sits in a shared instance and would carry over into later tests, so TearDown puts
  // English back.
  void SetUp() override {
    LocalizableManager::shareInstance().setLanguage(LocalizableLanguage::zh_Hans, "JVLanguage");
  }
  void TearDown() override {
    LocalizableManager::shareInstance().setLanguage(LocalizableLanguage::en, "JVLanguage");
  }
  // Declared first, so it is built before the other members and destroyed after them.
  jv::testing::TestHome home_;
  RecordingDlna dlna_;
  // The panels read this through a lambda, so a test can change the file after the panel is built.
  std::optional<FileKind> file_;
};

TEST_F(CastControlPanelTest, ReconnectShowsConnectingAtOnceAndAPendingReCastToo) {
  CastControlPanelViewController panel(dlna_, [this] { return file_; });
  std::vector<cast_panel::PanelType> reported;
  panel.panelViewControllerButtonAction = [&](cast_panel::PanelType t) { reported.push_back(t); };
  dlna_.current = makeDevice("Living TV", "1");
  dlna_.state = 30003;
  panel.show();
  panel.viewWillAppear();
  EXPECT_EQ(panel.deviceNameLabel->text(), QStringLiteral("Living TV"));
  // State 30003 reads as an interrupted cast: the reconnect button appears and the status text
  // gets an offset of 20.
  EXPECT_EQ(panel.castStatuLabel->text(), QStringLiteral("投屏中断"));
  EXPECT_TRUE(panel.refreshButton->isVisible());
  EXPECT_EQ(panel.statusTextOffset, 20);
  EXPECT_TRUE(panel.qjtvCard->isVisible());
  panel.refreshButton->click();
  // The click itself must refresh the status: no updateDeviceStatu call comes between it and these
  // checks.
  EXPECT_EQ(dlna_.state, 20000);
  EXPECT_EQ(panel.castStatuLabel->text(), QStringLiteral("连接中"));
  EXPECT_FALSE(panel.refreshButton->isVisible());
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0], cast_panel::PanelType::refresh);

  // A pending reCast wins over state 10001: the label stays on connecting until the flag is
  // cleared, and then shows casting.
  dlna_.state = 10001;
  dlna_.reCast = true;
  panel.updateDeviceStatu();
  EXPECT_EQ(panel.castStatuLabel->text(), QStringLiteral("连接中"));
  dlna_.reCast = false;
  panel.updateDeviceStatu();
  EXPECT_EQ(panel.castStatuLabel->text(), QStringLiteral("投屏中"));
  EXPECT_FALSE(panel.castStatuIcon->isVisible());
  // 30002 shares the casting text with 10001.
  dlna_.state = 30002;
  panel.updateDeviceStatu();
  EXPECT_EQ(panel.castStatuLabel->text(), QStringLiteral("投屏中"));

  // The TV application's own renderer hides the card.
  dlna_.current = makeDevice("QJ", "q", true);
  panel.viewWillAppear();
  EXPECT_FALSE(panel.qjtvCard->isVisible());
}

TEST_F(CastControlPanelTest, TheTipShowsForALocalFileAndEscapeClosesItFirst) {
  CastControlPanelViewController panel(dlna_, [this] { return file_; });
  panel.show();
  // file_ is still empty here, so the button has its ordinary title and no tip appears.
  panel.updateTrengthenCastButton();
  EXPECT_FALSE(panel.trengthenCastTipsView->isVisible());
  EXPECT_EQ(panel.trengthenCastBtn->text(), QStringLiteral("普通投屏"));
  file_ = FileKind(LocalFile{QStringLiteral("/v/a.mp4")});
  panel.updateTrengthenCastButton();
  EXPECT_TRUE(panel.trengthenCastTipsView->isVisible());
  EXPECT_EQ(panel.trengthenCastTipsView->property("imageName").toString(),
            QStringLiteral("trengthen_cast_tips_normal"));
  // The key is sent to the panel itself. The tip and its close button must disappear together.
  QTest::keyClick(&panel, Qt::Key_Escape);
  EXPECT_FALSE(panel.trengthenCastTipsView->isVisible());
  EXPECT_FALSE(panel.trengthenCastTipsViewCloseBtn->isVisible());
}

TEST_F(CastControlPanelTest, ThePointerChangesPicturesAndTitlesOfTheButtonsItIsOver) {
  CastControlPanelViewController panel(dlna_, [this] { return file_; });
  panel.show();
  const QColor brand = QjCastColor().brandColor();
  EXPECT_EQ(panel.castHelpButton->property("iconName").toString(), "cast_icon_cast_help_dark");
  pointer(panel.castHelpButton, true);
  // The resting picture is expected to be the dark one in either theme, while the hover picture
  // follows the theme.
  EXPECT_EQ(
      panel.castHelpButton->property("iconName").toString(),
      QjCastColor::dark() ? "cast_icon_cast_help_dark_hover" : "cast_icon_cast_help_light_hover");
  EXPECT_EQ(panel.castHelpButton->titleColor(), brand);
  pointer(panel.castHelpButton, false);
  EXPECT_EQ(panel.castHelpButton->titleColor(), QColor(Qt::white));

  // Both buttons share one pair of backgrounds, and leaving must restore the resting one.
  for (CastPictureButton* b : {panel.stopCastButton, panel.changeCastButton}) {
    pointer(b, true);
    EXPECT_EQ(b->backgroundPicture(), "cast_panelview_endcastbtn_bg_hover");
    pointer(b, false);
    EXPECT_EQ(b->backgroundPicture(), "cast_panelview_endcastbtn_bg_dark");
  }
  pointer(panel.refreshButton, true);
  EXPECT_EQ(panel.refreshButton->titleColor(), brand);
  pointer(panel.refreshButton, false);
  EXPECT_EQ(panel.refreshButton->titleColor(), QColor(Qt::white));

  // A hidden tip's close button and a hidden enhanced-cast button ignore
  // the pointer.
  ASSERT_TRUE(panel.trengthenCastTipsViewCloseBtn->isHidden());
  pointer(panel.trengthenCastTipsViewCloseBtn, true);
  EXPECT_EQ(panel.trengthenCastTipsViewCloseBtn->property("iconName").toString(),
            "trengthen_cast_close_normal");
  // Hidden by hand first, so the pointer event that follows must leave the resting background in
  // place.
  panel.trengthenCastBtn->hide();
  pointer(panel.trengthenCastBtn, true);
  EXPECT_EQ(panel.trengthenCastBtn->backgroundPicture(), "cast_panelview_endcastbtn_bg_dark");
  // A local file brings up the tip with its close button, so the same pointer event now changes
  // the icon.
  file_ = FileKind(LocalFile{QStringLiteral("/v/a.mp4")});
  panel.updateTrengthenCastButton();
  pointer(panel.trengthenCastTipsViewCloseBtn, true);
  EXPECT_EQ(panel.trengthenCastTipsViewCloseBtn->property("iconName").toString(),
            "trengthen_cast_close_hover");
}

}  // namespace
