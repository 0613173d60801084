// The strip's widgets over its model: tiles in a row, the arrows and paging
// of a long list, the title and the window's buttons after a reload, tile
// clicks and the theme.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include "PlayList/PlaylistView.h"
#include "JVTheme/ThemeColorManager.h"
#include "platform/imageloader/ImageLoader.h"
#include "platform/reactive/Scheduler.h"

namespace {

// Polls in real time with the event loop running, so widget animations can advance. The condition
// is checked once more at the end, so one met just at the deadline still counts.
bool stripWaitFor(const std::function<bool()>& done, int ms = 20000) {
  QDeadlineTimer deadline(ms);
  while (!done() && !deadline.hasExpired()) QTest::qWait(20);
  return done();
}

class PlaylistStripViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    parent.resize(670, 400);  // the scroll view between the arrows: 600
    PlaylistModel::Services s;
    s.postOpenRequest = [this](const PlayRequest& request) {
      const QVariantMap r = request.toMap();
      played << r.value("videourlKey").toString();
    };
    s.fileExists = [](const QString&) { return true; };
    strip = new PlaylistView(&parent, &clock, s);
    loader = std::make_unique<jv::ImageLoader>(dir.filePath("cache"));
    strip->imageLoader = loader.get();
    // Keeps the latest button states; the optional stays empty until the strip first reports some.
    strip->updateSkipButtons = [this](const playlist::SkipButtons& b) { buttons = b; };
    strip->setBottomOffset(0);
    parent.show();
  }
  // Advances the clock by 100 ms because the title and the window's buttons are checked right
  // after filling, and the title comes that much later than the tiles.
  void fill(int n) {
    QStringList paths;
    // The number is padded to two digits, so index 2 becomes /m/02.mkv.
    for (int i = 0; i < n; ++i)
      paths << QStringLiteral("/m/%1.mkv").arg(i, 2, 10, QLatin1Char('0'));
    strip->updatePlaylists(paths, false, QString());
    clock.advanceBy(100);
  }

  QTemporaryDir dir;
  // Declared before parent, so it outlives the strip, which parent deletes as its child.
  jv::rx::VirtualTimeScheduler clock;
  QWidget parent;
  PlaylistView* strip = nullptr;
  std::unique_ptr<jv::ImageLoader> loader;
  QStringList played;
  std::optional<playlist::SkipButtons> buttons;
};

TEST_F(PlaylistStripViewTest, ThreeTilesSitCentredWithoutArrows) {
  fill(3);
  EXPECT_EQ(strip->scrollView->width(), 600);
  EXPECT_TRUE(strip->leftArrow->isHidden());
  EXPECT_TRUE(strip->rightArrow->isHidden());
  // Three tiles of 86 make 258, and centring them in 600 leaves (600 - 258) / 2 = 171 on the left.
  EXPECT_EQ(strip->collectionView->geometry(), QRect(171, 0, 258, 88));
  ASSERT_EQ(strip->visibleCells().size(), 3u);
  EXPECT_EQ(strip->visibleCells()[1]->pos(), QPoint(86, 2));
  EXPECT_EQ(strip->topView->titleLabel->text(), "1 / 3");
  EXPECT_EQ(buttons, (playlist::SkipButtons{false, true}));
  // The current tile wears the frame.
  EXPECT_FALSE(strip->visibleCells()[0]->selectedImageView->isHidden());
  EXPECT_TRUE(strip->visibleCells()[1]->selectedImageView->isHidden());
}

TEST_F(PlaylistStripViewTest, TwentyTilesPageBetweenTheArrows) {
  fill(20);
  EXPECT_FALSE(strip->leftArrow->isHidden());
  EXPECT_FALSE(strip->rightArrow->isHidden());
  // Twenty tiles of 86 make 1720, more than the 600 that show, so the row starts at 0 and the
  // arrows appear.
  EXPECT_EQ(strip->collectionView->geometry(), QRect(0, 0, 1720, 88));
  EXPECT_EQ(strip->scrollPosition(), 0);
  EXPECT_FALSE(strip->leftArrow->isEnabled());
  EXPECT_TRUE(strip->rightArrow->isEnabled());
  strip->rightArrow->buttonAction();
  EXPECT_TRUE(strip->isPaging());
  // Paging is animated in real time, so the position is only final once isPaging is false.
  ASSERT_TRUE(stripWaitFor([&] { return !strip->isPaging(); }));
  EXPECT_EQ(strip->scrollPosition(), 600);
  EXPECT_TRUE(strip->leftArrow->isEnabled());
  // From 1000 a full page would reach 1600, but the last position is 1720 - 600 = 1120, so the
  // move stops there and the right arrow turns off. One page back gives 520.
  strip->scrollView->horizontalScrollBar()->setValue(1000);
  strip->rightArrowButtonAction();
  ASSERT_TRUE(stripWaitFor([&] { return !strip->isPaging(); }));
  EXPECT_EQ(strip->scrollPosition(), 1120);
  EXPECT_FALSE(strip->rightArrow->isEnabled());
  strip->leftArrowButtonAction();
  ASSERT_TRUE(stripWaitFor([&] { return !strip->isPaging(); }));
  EXPECT_EQ(strip->scrollPosition(), 520);
  // The tooltips come from the language tables.
  EXPECT_FALSE(strip->leftArrow->toolTip().isEmpty());
  // A tooltip equal to this key would mean that the text was never looked up.
  EXPECT_NE(strip->leftArrow->toolTip(), "player_playlist_last_page");
}

TEST_F(PlaylistStripViewTest, ClicksOnTilesAndTheTitleAfterNext) {
  fill(3);
  QTest::mouseClick(strip->visibleCells()[2], Qt::LeftButton);
  QTest::mouseClick(strip->visibleCells()[2], Qt::LeftButton);
  // The first click made the third tile current, so the second one plays nothing.
  EXPECT_EQ(played, QStringList{"/m/02.mkv"});
  clock.advanceBy(100);
  EXPECT_EQ(strip->topView->titleLabel->text(), "3 / 3");
  EXPECT_EQ(buttons, (playlist::SkipButtons{true, false}));
  // The forward button is off at the last item, yet playNext still wraps to the first.
  strip->playNext();
  clock.advanceBy(100);
  EXPECT_EQ(strip->topView->titleLabel->text(), "1 / 3");
  EXPECT_EQ(played, (QStringList{"/m/02.mkv", "/m/00.mkv"}));
  // The title waits 0.1 s after the tiles.
  strip->playNext();
  // Advancing by 0 runs only what is due now: the tiles are redrawn while the title keeps its old
  // text.
  clock.advanceBy(0);
  EXPECT_EQ(strip->topView->titleLabel->text(), "1 / 3");
  EXPECT_FALSE(strip->visibleCells()[1]->selectedImageView->isHidden());
  clock.advanceBy(100);
  EXPECT_EQ(strip->topView->titleLabel->text(), "2 / 3");
}

// Each show or fold turns the title bar's arrow from its resting place: a
// full turn when shown, half a turn when folded.
TEST_F(PlaylistStripViewTest, TheArrowTurns) {
  // Showing a second time must end at 360 again, which proves that the angle does not add up over
  // the turns.
  for (const bool show : {true, false, true}) {
    strip->refreshViewsWithShow(show);
    EXPECT_EQ(strip->isShow, show);
    clock.advanceBy(0);
    ASSERT_TRUE(stripWaitFor([&] { return !strip->topView->isTurning(); }));
    EXPECT_EQ(strip->topView->arrowAngle(), show ? 360 : 180);
    EXPECT_FALSE(strip->topView->arrow->pixmap().isNull());
  }
  // Taken after the last pass of the loop, which left the strip shown, so it can be compared with
  // the folded arrow.
  const QImage down = strip->topView->arrow->pixmap().toImage();
  strip->refreshViewsWithShow(false);
  clock.advanceBy(0);
  ASSERT_TRUE(stripWaitFor([&] { return !strip->topView->isTurning(); }));
  EXPECT_NE(strip->topView->arrow->pixmap().toImage(), down);
}

TEST_F(PlaylistStripViewTest, ThemeRecoloursAndRedrawsTheTiles) {
  ThemeColorManager& theme = ThemeColorManager::shard();
  // The theme manager is shared by the whole process, so the starting theme is set here rather
  // than assumed.
  theme.appTheme = AppTheme::dark;
  fill(2);
  const QImage darkArrow = strip->leftArrow->normalImage;
  const QColor darkContent = strip->contentView->palette().color(QPalette::Window);
  theme.appTheme = AppTheme::light;
  // The change is announced by hand. The checks follow without advancing the clock, so the
  // recolouring has to happen while the notification is delivered.
  jv::NotificationCenter::defaultCenter().post(ThemeColorManager::themeChangedNotification,
                                               QVariant::fromValue(&theme));
  // Tile 0 is current and shows the frame image; tile 1 stands for the cover placeholder.
  EXPECT_EQ(strip->visibleCells()[0]->selectedImageView->property("imageName"),
            "playlist_item_selected_light");
  EXPECT_EQ(strip->visibleCells()[1]->coverImageView->property("imageName"),
            "playlist_video_placeholder_light");
  EXPECT_NE(strip->leftArrow->normalImage, darkArrow);
  EXPECT_NE(strip->contentView->palette().color(QPalette::Window), darkContent);
  const QColor veil = strip->maskView->palette().color(QPalette::Window);
  EXPECT_EQ(veil.red(), 1);
  EXPECT_EQ(veil.blue(), 1);
  // A colour stores its alpha in limited steps, so one half is compared with a tolerance.
  EXPECT_NEAR(veil.alphaF(), 0.5, 0.01);
  // Puts the shared theme back to dark for the tests that run after this one.
  theme.appTheme = AppTheme::dark;
}

}  // namespace
