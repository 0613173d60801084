#include "PlayList/PlaylistStrip.h"

#include <gtest/gtest.h>

#include <QList>

namespace {

using controlbar::Rect;

class FakeStripHost : public PlaylistStripHost {
 public:
  Rect window{100, 300, 980, 500};
  bool fullScreen = false;
  Rect container{0, 0, 980, 500};
  double bottomOffset = -88;
  double floatingY = 43;
  QList<bool> floatingUpdates;
  QList<bool> refreshed;

  Rect windowFrame() const override { return window; }
  void setWindowFrame(const Rect& f) override { window = f; }
  bool isFullScreen() const override { return fullScreen; }
  void setContainerFrames(const Rect& f) override { container = f; }
  void setStripBottomOffset(double o) override { bottomOffset = o; }
  void moveFloatingBarBy(double dy) override { floatingY += dy; }
  void updateControlFloatingPosition(bool shown) override { floatingUpdates << shown; }
  void refreshViewsWithShow(bool shown) override { refreshed << shown; }
};

TEST(PlaylistStripTest, ExpandGrowsDownwardsAndCollapseRestores) {
  FakeStripHost host;
  PlaylistStrip strip(host);
  strip.showPlaylist();
  EXPECT_TRUE(strip.isShow());
  EXPECT_EQ(host.window, (Rect{100, 212, 980, 588}));
  EXPECT_EQ(host.window.top(), 800);  // the top edge stays
  EXPECT_EQ(host.container, (Rect{0, 88, 980, 500}));
  EXPECT_EQ(host.bottomOffset, 0);
  EXPECT_EQ(host.floatingY, 131);
  EXPECT_EQ(host.floatingUpdates, QList<bool>{true});

  // A second expand changes nothing.
  strip.showPlaylist();
  EXPECT_EQ(host.window, (Rect{100, 212, 980, 588}));
  EXPECT_EQ(host.refreshed, QList<bool>{true});

  strip.hiddenPlaylist();
  EXPECT_EQ(host.window, (Rect{100, 300, 980, 500}));
  EXPECT_EQ(host.container, (Rect{0, 0, 980, 500}));
  EXPECT_EQ(host.bottomOffset, -88);
  EXPECT_EQ(host.floatingY, 43);
  strip.hiddenPlaylist();
  EXPECT_EQ(host.refreshed, (QList<bool>{true, false}));
}

TEST(PlaylistStripTest, InFullScreenOnlyTheContainersMove) {
  FakeStripHost host;
  host.fullScreen = true;
  host.window = Rect{0, 0, 1920, 1080};
  PlaylistStrip strip(host);
  strip.showPlaylist();
  EXPECT_EQ(host.window, (Rect{0, 0, 1920, 1080}));
  EXPECT_EQ(host.container, (Rect{0, 88, 1920, 992}));
  EXPECT_EQ(host.floatingY, 43);
  strip.hiddenPlaylist();
  EXPECT_EQ(host.container, (Rect{0, 0, 1920, 1080}));
}

TEST(PlaylistStripTest, ANewListNeverGrowsTheWindowAgain) {
  FakeStripHost host;
  PlaylistStrip strip(host);
  strip.updatePlaylistLayout(false);
  EXPECT_EQ(host.window, (Rect{100, 300, 980, 500}));
  strip.showPlaylist();
  strip.updatePlaylistLayout(true);
  strip.updatePlaylistLayout(true);
  EXPECT_EQ(host.window, (Rect{100, 212, 980, 588}));
  EXPECT_EQ(host.container, (Rect{0, 88, 980, 500}));
  EXPECT_EQ(host.floatingUpdates, (QList<bool>{false, true, true, true}));
}

TEST(PlaylistStripTest, IndexLabel) {
  EXPECT_EQ(PlaylistStrip::indexLabel(0, 1), "1 / 1");
  EXPECT_EQ(PlaylistStrip::indexLabel(2, 12), "3 / 12");
}

}  // namespace
