#include "ScreenShot/ApngImage.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "ScreenShot/AnimatedImageWriter.h"

namespace {

TEST(ApngPlanTest, RatesAndTicks) {
  struct Case {
    std::vector<float> delays;
    float integrity;
    int rate;
    QList<int> ticks;
  } cases[] = {
      {{0.1f, 0.1f, 0.1f, 0.1f}, 1, 10, {0, 1, 2, 3}},
      // Alternating 0.1 s and 0.05 s: 12 merges two frames, 15 keeps all.
      {{0.1f, 0.05f, 0.1f, 0.05f}, 1, 15, {0, 1, 2, 3}},
      // A frame longer than one tick repeats.
      {{1.0f, 0.5f}, 1, 2, {0, 0, 1}},
      // Half the frames may go: rate 1 drops one of two.
      {{0.5f, 0.5f}, 0.5f, 1, {1}},
      {{1.0f, 1.0f}, 1, 1, {0, 1}},
      // Shorter than one tick: an empty plan.
      {{0.001f}, 1, 1, {}},
      {{}, 1, 60, {}},
  };
  for (const Case& c : cases) {
    const apng_plan::Plan plan = apng_plan::make(c.delays, c.integrity);
    EXPECT_EQ(plan.framePerSecond, c.rate);
    EXPECT_EQ(plan.displayIndex, c.ticks);
  }
}

QList<QImage> frames(int count) {
  QList<QImage> list;
  for (int i = 0; i < count; ++i) {
    QImage image(64, 36, QImage::Format_RGB32);
    image.fill(i % 2 ? Qt::white : Qt::black);
    list << image;
  }
  return list;
}

// Files the capture writers made read back as 0.1 s frames at rate 10, one
// tick per frame, and play through their passes.
TEST(ApngImageTest, WritersFilesPlay) {
  QTemporaryDir dir;
  for (auto kind : {animated_image::Kind::gif, animated_image::Kind::apng}) {
    const QString path = dir.filePath("a." + animated_image::extension(kind));
    ASSERT_TRUE(animated_image::encode(frames(5), 64, 36, kind, path));
    const auto image = ApngImage::open(path, 1, 1);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->frameCount(), 5);
    for (float d : image->delays()) EXPECT_NEAR(d, 0.1f, 1e-6);
    EXPECT_EQ(image->framePerSecond(), 10);
    EXPECT_EQ(image->displayIndex(), (QList<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(image->frame(0).size(), QSize(64, 36));
    EXPECT_LT(qGray(image->frame(0).pixel(10, 10)), 60);
    EXPECT_GT(qGray(image->frame(1).pixel(10, 10)), 200);

    ApngPlayback playback(image);
    EXPECT_EQ(playback.tick(), 0);  // paused: the position holds
    EXPECT_EQ(playback.tick(), 0);
    playback.play = true;
    QList<int> shown;
    for (int i = 0; i < 6; ++i) shown << playback.tick();
    EXPECT_EQ(shown, (QList<int>{0, 1, 2, 3, 4, 4}));  // one pass, then it stops at the last entry
    EXPECT_FALSE(playback.play);
    EXPECT_EQ(playback.indexAt(), 4);
  }
  // An endless image keeps going.
  const auto endless = ApngImage::open(dir.filePath("a.gif"), -1, 1);
  ApngPlayback playback(endless);
  playback.play = true;
  for (int i = 0; i < 23; ++i) playback.tick();
  EXPECT_TRUE(playback.play);
  EXPECT_EQ(playback.indexAt(), 23 % 5);
}

TEST(ApngImageTest, OtherFilesAreRefused) {
  QTemporaryDir dir;
  const QString jpg = dir.filePath("a.jpg");
  ASSERT_TRUE(frames(1)[0].save(jpg, "JPEG"));
  EXPECT_FALSE(ApngImage::open(jpg, -1, 1));
  EXPECT_FALSE(ApngImage::open(dir.filePath("missing.png"), -1, 1));
}

}  // namespace
