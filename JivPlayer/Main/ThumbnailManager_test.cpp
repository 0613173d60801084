/*
 * Uses ten one-pixel images, ten seconds apart, each carrying its index as a colour, so a test can
 * tell which entry was picked. One test covers the choice, the other the callbacks and the height.
 */
#include "Main/ThumbnailManager.h"

#include <gtest/gtest.h>

namespace {

// The index goes into the red channel, which tag() reads back; RGB32 keeps it exact.
QImage tagged(int n) {
  QImage image(1, 1, QImage::Format_RGB32);
  image.fill(QColor(n, 0, 0));
  return image;
}

class ThumbnailManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<ThumbnailManager::Entry> entries;
    for (int i = 0; i < 10; ++i) entries.push_back({tagged(i), i * 10.0});
    m.setEntries(entries);
  }
  static int tag(const std::optional<QImage>& image) { return image ? qRed(image->pixel(0, 0)) : -1; }
  ThumbnailManager m;
};

TEST_F(ThumbnailManagerTest, NearestEntryWithinThreeOfTheIndex) {
  EXPECT_EQ(tag(m.getImageByTime(5, 52)), 5);
  // 80 is nearest to 78, and entry 8 is the last one inside the window.
  EXPECT_EQ(tag(m.getImageByTime(5, 78)), 8);
  EXPECT_EQ(tag(m.getImageByTime(5, 95)), 8);  // 9 lies beyond index + 3
  EXPECT_EQ(tag(m.getImageByTime(0, 0)), 0);
  EXPECT_EQ(tag(m.getImageByTime(10, 0)), -1);
  EXPECT_EQ(tag(m.getImageByTime(-1, 0)), -1);
  EXPECT_EQ(m.thumbnailArray().size(), 10u);
}

TEST_F(ThumbnailManagerTest, ShowsThroughTheViewAndAnswersWhetherItCould) {
  QRectF shownAt;
  int hides = 0;
  EXPECT_FALSE(m.showThumbnailView(5, 50000, QRectF(1, 2, 90, 66)));  // no view yet
  m.addThumbnailView([&](const QImage&, const QRectF& r) { shownAt = r; }, [&] { ++hides; });
  EXPECT_TRUE(m.showThumbnailView(5, 50000, QRectF(1, 2, 90, 66)));
  EXPECT_EQ(shownAt, QRectF(1, 2, 90, 66));
  m.removeAll();
  EXPECT_FALSE(m.showThumbnailView(5, 50000, QRectF()));
  // Hiding does not depend on the list, so it works after removeAll().
  m.hiddenThumbnailView();
  EXPECT_EQ(hides, 1);
  EXPECT_DOUBLE_EQ(ThumbnailManager::getThumHeight(16.0 / 9), 90 * 9 / 16.0 + 16);
  EXPECT_EQ(ThumbnailManager::getThumHeight(0), 0);
}

}  // namespace
