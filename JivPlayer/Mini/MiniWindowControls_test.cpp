/*
 * Pins the rules for buttons, resize zones and keys to worked numbers, the last two as tables of
 * cases. Engine states are passed as bare numbers: 2 and 3 are the paused pair, 4 and 5 the
 * playing pair, and 1 stands for a state outside both. A change to the order of the checks in
 * resizeZone or keyAction shows up here as a changed row.
 */
#include "Mini/MiniWindowControls.h"

#include <gtest/gtest.h>

namespace {

using mini::Corner;

TEST(MiniWindowControlsTest, LayoutAndPlayImages) {
  // The sizes give exit x = 400 - 24 - 10 = 366, play x = (400 - 40) / 2 = 180 and arrow y = (225
  // - 40) / 2 = 92.5.
  const mini::ButtonLayout l = mini::buttonLayout(QSizeF(400, 225), 400, QSizeF(24, 24),
                                                  QSizeF(40, 40), QSizeF(24, 24), QSizeF(20, 40));
  EXPECT_EQ(l.close, QPointF(10, 191));
  EXPECT_EQ(l.play, QPointF(180, 10));
  EXPECT_EQ(l.exit, QPointF(366, 10));
  EXPECT_EQ(l.arrow, QPointF(10, 92.5));
  EXPECT_EQ(mini::playImage(3), 59);
  EXPECT_EQ(mini::playImage(5), 60);
  EXPECT_FALSE(mini::playImage(1).has_value());
  // While opening: no image and no report (the play action still runs).
  EXPECT_FALSE(mini::playClick(1).image.has_value());
  EXPECT_FALSE(mini::playClick(1).report.has_value());
  // From a paused state the click expects 60, the image playImage gives for 5, because the button
  // shows the coming state.
  EXPECT_EQ(mini::playClick(2).image, 60);
  EXPECT_EQ(mini::playClick(2).report, "play");
  EXPECT_EQ(mini::playClick(4).image, 59);
  EXPECT_EQ(mini::playClick(4).report, "pause");
}

// Covers the four anchors, each with its two fixed and two free edges, plus two corners where both
// free edges apply at once.
TEST(MiniWindowControlsTest, ResizeZonesByAnchor) {
  using mini::kBottom, mini::kLeft, mini::kRight, mini::kTop;
  const double w = 400, h = 200;
  // Each edge point lies 1 inside its edge, within the band of 2, and away from the corners, so it
  // hits one edge only. The origin is at the bottom left, hence y = 199 for the top.
  const QPointF left(1, 100), right(399, 100), top(200, 199), bottom(200, 1), inside(200, 100),
      bottomRight(399, 1), topLeft(1, 199);
  struct Case {
    Corner anchor;
    QPointF p;
    std::optional<bool> resizable;
    int edges;
  } cases[] = {
      {Corner::topleft, left, false, 0},
      {Corner::topleft, top, false, 0},
      {Corner::topleft, right, true, kRight},
      {Corner::topleft, bottom, true, kBottom},
      {Corner::topleft, bottomRight, true, kRight | kBottom},
      {Corner::topright, right, false, 0},
      {Corner::topright, top, false, 0},
      {Corner::topright, left, true, kLeft},
      {Corner::topright, bottom, true, kBottom},
      {Corner::bottomleft, left, false, 0},
      {Corner::bottomleft, bottom, false, 0},
      {Corner::bottomleft, right, true, kRight},
      {Corner::bottomleft, top, true, kTop},
      {Corner::bottomright, right, false, 0},
      {Corner::bottomright, bottom, false, 0},
      {Corner::bottomright, left, true, kLeft},
      {Corner::bottomright, top, true, kTop},
      {Corner::bottomright, topLeft, true, kLeft | kTop},
      {Corner::topright, inside, std::nullopt, 0},
  };
  int i = 0;
  for (const Case& c : cases) {
    const mini::ResizeZone z = mini::resizeZone(c.anchor, c.p, w, h);
    // Comparing the optionals keeps "in no zone" apart from "not resizable"; the inside point
    // expects the former, with no edges in either case.
    EXPECT_EQ(z.resizable, c.resizable) << "case " << i;
    EXPECT_EQ(z.edges, c.edges) << "case " << i;
    ++i;
  }
}

// After the code, a key's braces hold option and then command. The rows with command show that
// state 3 steps while 2 and 4 seek, and the live rows that volume and play/pause still work when
// seeking does not.
TEST(MiniWindowControlsTest, KeysTable) {
  using A = mini::KeyAction;
  using K = KeyCodes;
  struct Case {
    KeyCodes::Key key;
    bool live;
    qint64 state;
    A action;
  } cases[] = {
      {{K::kLeft}, false, 4, A::seekBack},
      {{K::kRight}, false, 4, A::seekForward},
      {{K::kLeft, true}, false, 4, A::none},
      {{K::kLeft, false, true}, false, 4, A::seekBack},
      {{K::kRight, false, true}, false, 3, A::stepForward},
      {{K::kLeft, false, true}, false, 3, A::stepBack},
      {{K::kLeft, false, true}, false, 2, A::seekBack},
      {{K::kLeft}, true, 4, A::none},
      {{K::kRight}, true, 4, A::none},
      {{K::kUp}, true, 4, A::volumeUp},
      {{K::kDown}, true, 4, A::volumeDown},
      {{K::kSpace}, true, 4, A::playPause},
      {{K::kEscape}, false, 4, A::none},
  };
  int i = 0;
  for (const Case& c : cases)
    EXPECT_EQ(mini::keyAction(c.key, c.live, c.state), c.action) << "case " << i++;
  EXPECT_TRUE(mini::endsKeySeek(K::kLeft));
  EXPECT_FALSE(mini::endsKeySeek(K::kUp));
}

}  // namespace
