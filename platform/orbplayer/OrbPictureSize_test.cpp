#include "platform/orbplayer/OrbPictureSize.h"

#include <gtest/gtest.h>

namespace {

TEST(OrbShownPictureSize, FollowsTheSamplesShapeAndTheRotationAsLibmpvDoes) {
  struct Case {
    qint64 width, height;
    double sampleAspect;
    qint64 rotation;
    QSize shown;
  };
  const Case cases[] = {
      {1920, 1080, 1.0, 0, QSize(1920, 1080)},
      {1920, 1080, 0.0, 0, QSize(1920, 1080)},       // shape unknown: square samples
      {720, 576, 64.0 / 45.0, 0, QSize(1024, 576)},  // wide PAL
      {1440, 1080, 4.0 / 3.0, 0, QSize(1920, 1080)},
      {720, 480, 8.0 / 9.0, 0, QSize(720, 540)},  // samples narrower than high
      {1920, 1080, 1.0, 90, QSize(1080, 1920)},   // a phone held upright
      {1920, 1080, 1.0, 270, QSize(1080, 1920)},
      {1920, 1080, 1.0, 180, QSize(1920, 1080)},
      {1920, 1080, 1.0, -90, QSize(1080, 1920)},
      {0, 1080, 1.0, 0, QSize()},  // not told yet
      {1920, -1, 1.0, 0, QSize()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(orbShownPictureSize(c.width, c.height, c.sampleAspect, c.rotation), c.shown)
        << c.width << "x" << c.height << " aspect " << c.sampleAspect << " rotation " << c.rotation;
  }
}

}  // namespace
