/*
 * Drives the picker without widgets or the real tracker: the fixture swaps both callbacks for
 * lambdas that record their arguments, and the tests compare those records and the looks with
 * literal values. Cells are addressed by mode through indexOf, which needs initData to have filled
 * the entries.
 */
#include "Panorama/PanoramaPicker.h"

#include <gtest/gtest.h>

namespace {

using P = PanoramaMode;

class PanoramaPickerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    picker_.selectPanorama = [this](VRMode m) { selected_.push_back(m); };
    // Replaces the default trackPanoramaModeEvent, so a press in these tests sends no statistics
    // event.
    picker_.track = [this](PanoramaMode m) { tracked_.push_back(m); };
  }
  int indexOf(P mode) const {
    for (std::size_t i = 0; i < picker_.datas.size(); ++i)
      if (picker_.datas[i].mode == mode) return static_cast<int>(i);
    return -1;
  }
  // The mode must be in the grid: indexOf gives -1 for a missing one, which is no valid index.
  int look(P mode) const { return picker_.looks[indexOf(mode)]; }
  PanoramaPicker picker_;
  std::vector<VRMode> selected_;
  std::vector<P> tracked_;
};

TEST_F(PanoramaPickerTest, StoredModeFramesItsCell) {
  ASSERT_TRUE(picker_.initData(0));
  const std::vector<P> grid = {P::normal,     P::pano2d,   P::horizontal180,
                               P::horizontal, P::verticle, P::none};
  ASSERT_EQ(picker_.datas.size(), grid.size());
  for (std::size_t i = 0; i < grid.size(); ++i) EXPECT_EQ(picker_.datas[i].mode, grid[i]) << i;
  EXPECT_TRUE(picker_.datas[0].isSelected);
  EXPECT_EQ(picker_.looks, (std::vector<int>{2, 0, 0, 0, 0, 0}));

  // 6 is the engine number of verticle, not its place in the grid, which is 4.
  ASSERT_TRUE(picker_.initData(6));
  EXPECT_EQ(look(P::verticle), 2);
  EXPECT_EQ(look(P::normal), 0);
  EXPECT_TRUE(picker_.datas[indexOf(P::verticle)].isSelected);

  // A stored number that matches no entry leaves the looks as they were.
  EXPECT_FALSE(picker_.initData(42));
  EXPECT_EQ(look(P::verticle), 2);
}

TEST_F(PanoramaPickerTest, PressesAndThePlaceholder) {
  picker_.initData(0);
  const std::vector<int> before = picker_.looks;
  picker_.mouseDown(indexOf(P::none));
  EXPECT_TRUE(selected_.empty());
  EXPECT_TRUE(tracked_.empty());
  EXPECT_EQ(picker_.looks, before);

  picker_.mouseDown(indexOf(P::horizontal));
  EXPECT_EQ(selected_, std::vector<VRMode>{5});
  EXPECT_EQ(tracked_, std::vector<P>{P::horizontal});
  // The recording handler does not call showSelection, so the moved frame comes from mouseDown
  // alone.
  EXPECT_EQ(picker_.looks, (std::vector<int>{0, 0, 0, 2, 0, 0}));
  EXPECT_FALSE(picker_.datas[0].isSelected);
}

TEST_F(PanoramaPickerTest, HoverRules) {
  picker_.initData(0);
  picker_.mouseEntered(indexOf(P::normal));  // the framed cell stays framed
  EXPECT_EQ(look(P::normal), 2);
  picker_.mouseEntered(indexOf(P::pano2d));
  EXPECT_EQ(look(P::pano2d), 1);
  // There is no mouseExited in between: entering a new cell has to clear the previous hover look
  // by itself.
  picker_.mouseEntered(indexOf(P::verticle));
  EXPECT_EQ(look(P::pano2d), 0);
  EXPECT_EQ(look(P::verticle), 1);
  // The placeholder keeps look 0, and verticle already loses its hover look here, before
  // mouseExited.
  picker_.mouseEntered(indexOf(P::none));
  EXPECT_EQ(look(P::none), 0);
  picker_.mouseExited();
  EXPECT_EQ(look(P::verticle), 0);
  EXPECT_EQ(look(P::normal), 2);

  // Switched from the menu: the new cell is framed, the old entry keeps its
  // choice flag until the next rebuild, so hovering it does not restyle it.
  picker_.showSelection(4);
  EXPECT_EQ(look(P::pano2d), 2);
  EXPECT_EQ(look(P::normal), 0);
  picker_.mouseEntered(indexOf(P::normal));
  EXPECT_EQ(look(P::normal), 0);
}

TEST(PanoramaPickerTitleTest, FullScreenMovesTheTitle) {
  EXPECT_EQ(PanoramaPicker::titleTop(true), 55);
  EXPECT_EQ(PanoramaPicker::titleTop(false), 32);
}

}  // namespace
