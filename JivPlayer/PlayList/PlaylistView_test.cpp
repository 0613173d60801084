// The playlist strip's views offscreen, and the strip in the main window.
#include "PlayList/PlaylistView.h"

#include <gtest/gtest.h>

#include <QMainWindow>
#include <QTest>
#include <QVBoxLayout>

#include "PlayList/WindowPlayHistoryStrip.h"
#include "PlayList/WindowStripHost.h"
#include "platform/reactive/Scheduler.h"
#include "JVTheme/ThemeColorManager.h"
#include "platform/NotificationCenter.h"
#include "platform/orbplayer/OrbScreenPut.h"

namespace {

// The tab is centred at (600 - 194) / 2 = 203. Inside it the title sits at y = (28 - 18) / 2 = 5,
// and the arrow at x = 58 + 50 + 4 = 112.
TEST(PlaylistTopViewTest, LabelLayoutAndTheme) {
  PlaylistTopView bar;
  bar.resize(600, 28);
  bar.show();
  bar.updateIndexLabel(0, 1);
  EXPECT_EQ(bar.titleLabel->text(), "1 / 1");
  EXPECT_EQ(bar.contentView->geometry(), QRect(203, 0, 194, 28));
  EXPECT_EQ(bar.titleLabel->geometry(), QRect(58, 5, 50, 18));
  EXPECT_EQ(bar.arrow->geometry(), QRect(112, 2, 24, 24));
  int clicks = 0;
  bar.clickAction = [&] { ++clicks; };
  QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(300, 14));
  EXPECT_EQ(clicks, 1);

  // The theme manager is shared with the other tests, so the theme found here is put back at the
  // end.
  ThemeColorManager& theme = ThemeColorManager::shard();
  const AppTheme before = theme.appTheme;
  theme.appTheme = AppTheme::dark;
  // The colours are read right after the post, so the test relies on the observer having run by
  // the time post returns.
  jv::NotificationCenter::defaultCenter().post(ThemeColorManager::themeChangedNotification);
  const QColor darkTitle = bar.titleLabel->palette().color(QPalette::WindowText);
  const QImage darkBg = bar.bgImageView->pixmap().toImage();
  const QImage darkArrow = bar.arrow->pixmap().toImage();
  EXPECT_EQ(darkTitle, QColor(Qt::white));
  ASSERT_FALSE(darkBg.isNull());
  ASSERT_FALSE(darkArrow.isNull());

  theme.appTheme = AppTheme::light;
  jv::NotificationCenter::defaultCenter().post(ThemeColorManager::themeChangedNotification);
  EXPECT_EQ(bar.titleLabel->palette().color(QPalette::WindowText),
            QColor::fromRgbF(0.13333334f, 0.13333334f, 0.13333334f));
  EXPECT_NE(bar.bgImageView->pixmap().toImage(), darkBg);
  EXPECT_NE(bar.arrow->pixmap().toImage(), darkArrow);
  theme.appTheme = before;
}

// Runs on a virtual clock, so the redisplays happen only when the test advances it. The strip
// starts collapsed, with 28 of its 116 points inside the parent: 572 - 116 + 88 = 544.
TEST(PlaylistViewTest, EntriesAndTheCollapsedPlace) {
  QWidget parent;
  parent.resize(980, 572);
  jv::rx::VirtualTimeScheduler clock;
  PlaylistView strip(&parent, &clock, PlaylistModel::Services{});
  parent.show();
  EXPECT_EQ(strip.geometry(), QRect(0, 572 - 116 + 88, 980, 116));
  strip.updatePlaylists({"/m/a.mkv", "/m/b.mkv", "/m/c.mkv"}, true, "/m/b.mkv");
  // Enough for both steps of a reload: the tiles at 0 and the title at 100.
  clock.advanceBy(100);
  // The first path is the current item, although the call names b.mkv.
  EXPECT_EQ(strip.topView->titleLabel->text(), "1 / 3");
  EXPECT_EQ(strip.visibleCells().size(), 3u);
  // The top bar toggles through the window's action.
  QList<bool> asked;
  strip.topBarAction = [&](bool expand) { asked << expand; };
  strip.topView->clickAction();
  // The click itself leaves isShow alone; without this call the second click would ask to expand
  // again. The clock need not advance, since isShow changes at once.
  strip.refreshViewsWithShow(true);
  strip.topView->clickAction();
  EXPECT_EQ(asked, (QList<bool>{true, false}));
  strip.setBottomOffset(0);
  EXPECT_EQ(strip.geometry(), QRect(0, 572 - 116, 980, 116));
  // Nothing on the strip is called here: it follows through its event filter on the parent.
  parent.resize(800, 500);
  EXPECT_EQ(strip.geometry(), QRect(0, 500 - 116, 800, 116));
}

// The strip as the play history service drives it: a new list with its
// selected entry, then a selection that keeps the list.
// The collapsed strip lies over the video's bottom rows: as each frame is
// put, only its tab there is drawn again, not the strip's whole width.
TEST(PlaylistViewTest, OverTheVideoOnlyTheTabCoversIt) {
  QWidget parent;
  parent.resize(980, 572);
  auto* video = new QWidget(&parent);  // under the strip, reaching 4 rows into its top bar
  // 548 high, while the strip's top edge is at 544, so the two overlap in 4 rows.
  video->setGeometry(0, 0, 980, 572 - 28 + 4);
  jv::rx::VirtualTimeScheduler clock;
  PlaylistView strip(&parent, &clock, PlaylistModel::Services{});
  parent.show();
  ASSERT_EQ(strip.geometry().top(), 572 - 28);
  const QRect tab = strip.topView->contentView->geometry();
  // The tab is at x = (980 - 194) / 2 = 393, so the region is 194 by 4 at (393, 544). The video
  // and the strip both start at the parent's left edge, so the tab's x needs no shift.
  EXPECT_EQ(orbCoveredRegion(video), QRegion(tab.x(), 572 - 28, tab.width(), 4));
}

// Drives the view through WindowPlayHistoryStrip: setting a list moves the selection to the given
// entry, and select moves it again while the three entries stay.
TEST(PlaylistViewTest, PlayHistoryListsAndSelects) {
  QWidget parent;
  parent.resize(980, 572);
  jv::rx::VirtualTimeScheduler clock;
  PlaylistView view(&parent, &clock, PlaylistModel::Services{});
  QStringList window;
  WindowPlayHistoryStrip strip(
      view, [&] { window << "show"; }, [&] { window << "layout"; });
  EXPECT_TRUE(strip.isEmpty());
  auto cloud = [](const char* id, const char* name) {
    DriveFileEntity file;
    file.id = QString::fromLatin1(id);
    // The third entry is left without a name, so that entryOf has to fall back on the id.
    if (name != nullptr) file.name = QString::fromLatin1(name);
    return FileKind{CloudFile{file, std::nullopt}};
  };
  strip.setPlaylist({cloud("f1", "One.mkv"), cloud("f2", "Two.mkv"), cloud("f3", nullptr)},
                    cloud("f2", "Two.mkv"));
  clock.advanceBy(200);
  EXPECT_FALSE(strip.isEmpty());
  ASSERT_EQ(view.datas().size(), 3u);
  EXPECT_EQ(view.model.selectedIndex(), std::optional<int>(1));
  EXPECT_EQ(view.topView->titleLabel->text(), "2 / 3");
  strip.select(cloud("f1", "One.mkv"));
  clock.advanceBy(200);
  EXPECT_EQ(view.datas().size(), 3u);
  EXPECT_EQ(view.model.selectedIndex(), std::optional<int>(0));
  EXPECT_EQ(view.topView->titleLabel->text(), "1 / 3");
  EXPECT_EQ(WindowPlayHistoryStrip::entryOf(LocalFile{"/m/a.mkv"}), "/m/a.mkv");
  EXPECT_EQ(WindowPlayHistoryStrip::entryOf(cloud("f3", nullptr)), "f3");
  // These two reach the window only through the callbacks given above, here recorded in call
  // order.
  strip.showPlaylist();
  strip.updatePlaylistLayout();
  EXPECT_EQ(window, (QStringList{"show", "layout"}));
}

// Runs the strip's rules against a real window. Qt's y axis points down, so growing downwards
// leaves y alone and adds 88 to the height; 50 + 400 + 88 = 538 still fits the 600 high screen.
TEST(PlaylistViewTest, TheWindowGrowsDownwardsByTheStrip) {
  QMainWindow window;
  auto* central = new QWidget(&window);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  window.setCentralWidget(central);
  // Inside the offscreen screen (800x600) with room below for the strip.
  window.setGeometry(50, 50, 700, 400);
  // Uses the main thread's scheduler. No event loop runs in the test, so it checks only what
  // changes at once, such as isShow, and not the arrow's turn.
  auto* strip = new PlaylistView(central, nullptr, PlaylistModel::Services{});
  QList<bool> floating;
  WindowStripHost host(window, *layout, *strip, [&](bool shown) { floating << shown; });
  PlaylistStrip layoutRules(host);
  const QRect before = window.geometry();
  layoutRules.showPlaylist();
  EXPECT_EQ(window.geometry(), QRect(before.x(), before.y(), before.width(), before.height() + 88));
  // The margin takes up exactly the height the window gained, so the layout's content keeps its
  // 400.
  EXPECT_EQ(layout->contentsMargins().bottom(), 88);
  EXPECT_TRUE(strip->isShow);
  layoutRules.hiddenPlaylist();
  EXPECT_EQ(window.geometry(), before);
  EXPECT_EQ(layout->contentsMargins().bottom(), 0);
  EXPECT_EQ(floating, (QList<bool>{true, false}));
}

}  // namespace
