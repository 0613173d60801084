// The audio-only background on its own, offscreen: its layout, the theme
// switch, the one-line title and the animation on a virtual clock.
#include "Controller/AudioContainerView.h"

#include <gtest/gtest.h>

#include <QFontMetrics>

#include "JVTheme/ThemeColorManager.h"
#include "platform/NotificationCenter.h"

namespace {

// Holds the view in a 1000 x 600 parent, on a clock that moves only through advanceBy. The parent
// owns the view and is declared after the clock, so it is destroyed first and the view never
// outlives the scheduler it refers to.
class AudioContainerViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    parent.resize(1000, 600);
    view = new AudioContainerView(clock, &parent);
    view->setupViews();
    // Showing the parent shows the view too, which draws the first animation picture that the
    // tests read.
    parent.show();
  }
  // The theme is shared by the whole process, so dark is put back for the next test.
  void TearDown() override { ThemeColorManager::shard().appTheme = AppTheme::dark; }
  // Setting appTheme alone does not recolour the view; it reacts to the notice. The tests read the
  // result straight after the post.
  void switchTheme(AppTheme theme) {
    ThemeColorManager::shard().appTheme = theme;
    jv::NotificationCenter::defaultCenter().post(ThemeColorManager::themeChangedNotification,
                                                 QVariant());
  }
  QImage artwork() const { return view->iconImageView->pixmap().toImage(); }

  jv::rx::VirtualTimeScheduler clock;
  QWidget parent;
  AudioContainerView* view;
};

TEST_F(AudioContainerViewTest, LayoutIs640By282CentredInItsParent) {
  EXPECT_EQ(view->size(), QSize(640, 282));
  // (1000 - 640) / 2 = 180 and (600 - 282) / 2 = 159.
  EXPECT_EQ(view->geometry(), QRect(180, 159, 640, 282));
  EXPECT_EQ(view->iconImageView->geometry(), QRect(230, 32, 180, 180));
  // 8 points inside the artwork's right and bottom edges.
  EXPECT_EQ(view->audioAnimation->geometry(), QRect(230 + 180 - 8 - 32, 32 + 180 - 8 - 32, 32, 32));
  EXPECT_EQ(view->titleLabel->geometry(), QRect(20, 228, 600, 22));
  EXPECT_EQ(282 - view->titleLabel->geometry().bottom() - 1, 32);
  parent.resize(800, 400);
  // (800 - 640) / 2 = 80 and (400 - 282) / 2 = 59, reached through the view's filter on its
  // parent.
  EXPECT_EQ(view->pos(), QPoint(80, 59));
  EXPECT_FALSE(artwork().isNull());
  EXPECT_FALSE(view->audioAnimation->pixmap().isNull());
}

TEST_F(AudioContainerViewTest, ThemeSwitchSwapsArtworkAndTitleColour) {
  switchTheme(AppTheme::dark);
  const QImage dark = artwork();
  EXPECT_TRUE(view->titleLabel->styleSheet().contains("#FFFFFF"));
  switchTheme(AppTheme::light);
  EXPECT_NE(artwork(), dark);
  EXPECT_TRUE(view->titleLabel->styleSheet().contains("#222222"));  // grey 34
  switchTheme(AppTheme::dark);
  // The artwork is scaled anew at each switch, so this also checks that the same theme gives the
  // same pixels.
  EXPECT_EQ(artwork(), dark);
}

TEST_F(AudioContainerViewTest, LongNameStaysOnItsLineAndSizeIsNotShown) {
  const QString name = QString("a very long file name ").repeated(20) + ".mp3";
  view->loadDataWithName(name, 123456789);
  EXPECT_EQ(view->titleLabel->text(), name);
  EXPECT_FALSE(view->titleLabel->wordWrap());
  EXPECT_EQ(view->titleLabel->height(), 22);
  EXPECT_EQ(view->titleLabel->width(), 600);
  // A taller font would be clipped by the fixed 22-point label.
  EXPECT_LE(QFontMetrics(view->titleLabel->font()).height(), 22);
}

TEST_F(AudioContainerViewTest, AnimationAdvancesWhilePlayingAndStopsWhenStopped) {
  const QImage first = view->audioAnimation->pixmap().toImage();
  clock.advanceBy(1000);
  EXPECT_EQ(view->currentFrame(), 0);  // not playing yet

  view->setAnimationPlaying(true);
  // A step takes 33 ms (1000 / 30, cut to whole milliseconds), so 34 ms holds exactly one.
  clock.advanceBy(34);
  EXPECT_EQ(view->currentFrame(), 1);
  clock.advanceBy(34 * 7);
  // 34 + 238 = 272 ms have passed, which holds 8 whole steps of 33 ms.
  EXPECT_EQ(view->currentFrame(), 8);
  EXPECT_NE(view->audioAnimation->pixmap().toImage(), first);
  // It loops: 30 frames.
  clock.advanceBy(34 * 22);
  // 1020 ms hold 30 steps, and 30 % 30 is 0.
  EXPECT_EQ(view->currentFrame(), 0);

  view->setAnimationPlaying(true);  // already playing: no second timer
  clock.advanceBy(34);
  EXPECT_EQ(view->currentFrame(), 1);
  view->setAnimationPlaying(false);
  clock.advanceBy(1000);
  // Stopping keeps the frame reached instead of going back to the first.
  EXPECT_EQ(view->currentFrame(), 1);
  EXPECT_EQ(clock.pendingCount(), 0u);
}

}  // namespace

namespace {

// A view kept hidden (a window that plays only video) draws no animation
// picture; its first showing draws the first one.
TEST(AudioContainerViewHiddenTest, TheAnimationIsFirstDrawnWhenTheViewShows) {
  jv::rx::VirtualTimeScheduler clock;
  QWidget parent;
  parent.resize(1000, 600);
  auto* view = new AudioContainerView(clock, &parent);
  view->setupViews();
  // An explicitly hidden child stays hidden when its parent is shown, so it gets no show event
  // yet.
  view->hide();
  parent.show();
  EXPECT_TRUE(view->audioAnimation->pixmap().isNull());
  view->show();
  EXPECT_FALSE(view->audioAnimation->pixmap().isNull());
  EXPECT_EQ(view->currentFrame(), 0);
}

}  // namespace
