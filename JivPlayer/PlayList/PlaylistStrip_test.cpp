/*
 * Checks the rules by which the strip expands and collapses, with no real window. PlaylistStrip
 * reads and moves everything through its host, so a fake host with plain fields is enough: each
 * test sets the fields, calls the strip, and compares the frames and flags left behind. The y axis
 * points up, so growing downwards lowers y and raises the height by the same 88.
 */
#include "PlayList/PlaylistStrip.h"

#include <gtest/gtest.h>

#include <QList>

namespace {

using controlbar::Rect;

// What setWindowFrame stores is what windowFrame returns next, so a collapse works from the frame
// the expand left, as it would with a real window.
class FakeStripHost : public PlaylistStripHost {
 public:
  Rect window{100, 300, 980, 500};
  bool fullScreen = false;
  Rect container{0, 0, 980, 500};
  // With the strip's starting offset of -88, these values describe a collapsed strip.
  double bottomOffset = -88;
  double floatingY = 43;
  QList<bool> floatingUpdates;
  QList<bool> refreshed;

  // Empty unless a test sets it; the window then grows by the full 88 with no screen edge to stop
  // it.
  std::optional<Rect> room;

  Rect windowFrame() const override { return window; }
  std::optional<Rect> screenRoom() const override { return room; }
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
  // Raised by as much as the window's bottom edge drops: 43 + 88 = 131.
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

// A window sized to fill its screen for an open grew past the screen's
// bottom when the strip expanded (1876x1143 on a 1080-line screen): the
// grown window keeps inside the room, the video above the strip keeping its
// shape.
TEST(PlaylistStripTest, TheGrownWindowStaysInsideTheScreen) {
  const Rect room{0, 0, 1920, 1060};  // a 1080-line screen less a 20-point title bar
  // Second case: 40 - 88 = -48 is below the room, so y becomes 0. Third case: the full 1060 height
  // leaves 1060 - 88 = 972 for the video, so the width scales by 972 / 1055 to about 1728.4, and
  // half of the lost width is added to x to keep the window centred.
  const struct {
    const char* name;
    Rect window;
    Rect grown;
  } cases[] = {
      {"room enough: grows downwards", {100, 300, 980, 500}, {100, 212, 980, 588}},
      {"near the bottom: moved up", {100, 40, 980, 500}, {100, 0, 980, 588}},
      {"filling the screen: shrunk, top edge kept",
       {22, 5, 1876, 1055},
       {22 + (1876 - 1876 * 972.0 / 1055) / 2, 0, 1876 * 972.0 / 1055, 1060}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Rect grown = PlaylistStrip::grownFrame(c.window, room);
    EXPECT_NEAR(grown.x, c.grown.x, 1e-6);
    EXPECT_NEAR(grown.y, c.grown.y, 1e-6);
    EXPECT_NEAR(grown.w, c.grown.w, 1e-6);
    EXPECT_NEAR(grown.h, c.grown.h, 1e-6);
    EXPECT_GE(grown.y, room.y);
    EXPECT_LE(grown.y + grown.h, room.y + room.h);
    // The video keeps its shape.
    EXPECT_NEAR(grown.w / (grown.h - PlaylistStrip::kGrowth), c.window.w / c.window.h, 1e-9);
  }
  FakeStripHost host;
  host.window = Rect{22, 5, 1876, 1055};
  host.room = room;
  PlaylistStrip strip(host);
  strip.showPlaylist();
  EXPECT_EQ(host.window.h, 1060);
  EXPECT_NEAR(host.container.h, 972, 1e-9);
}

// A full-screen window cannot grow, so the container gives up the height instead: 1080 - 88 = 992.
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
  // One update per call, in order: the collapsed layout, the expand, then the two expanded
  // layouts.
  EXPECT_EQ(host.floatingUpdates, (QList<bool>{false, true, true, true}));
}

TEST(PlaylistStripTest, IndexLabel) {
  EXPECT_EQ(PlaylistStrip::indexLabel(0, 1), "1 / 1");
  EXPECT_EQ(PlaylistStrip::indexLabel(2, 12), "3 / 12");
}

}  // namespace
