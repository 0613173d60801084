/*
 * Runs a table of picture sizes and frame rates through orb::scalerThreadsFor and checks the
 * thread setting returned for each.
 */
#include "platform/orbplayer/OrbScalerThreads.h"

#include <gtest/gtest.h>

namespace {

TEST(OrbScalerThreadsTest, OneThreadUpTo1080pAt30FramesElseLibmpvsChoice) {
  struct Case {
    const char* name;
    QSize source;
    QSize target;
    double fps;
    const char* threads;
  };
  // The larger area times the rate is held against 62,208,000 pixels a second: 720p60 gives
  // 55,296,000 and stays at one thread, while 720p30 drawn at 3840x2160 gives 248,832,000 and does
  // not.
  const Case cases[] = {
      {"1080p30 drawn smaller", {1920, 1080}, {1788, 1006}, 30, "1"},
      {"1080p at 29.97", {1920, 1080}, {1920, 1080}, 30000.0 / 1001, "1"},
      {"720p60", {1280, 720}, {1280, 720}, 60, "1"},
      {"small picture, target not known yet", {320, 240}, {}, 25, "1"},
      {"1080p60", {1920, 1080}, {1788, 1006}, 60, "auto"},
      {"4K at 30", {3840, 2160}, {1920, 1080}, 30, "auto"},
      {"720p30 drawn on a 4K screen", {1280, 720}, {3840, 2160}, 30, "auto"},
      {"frame rate not known", {1920, 1080}, {1788, 1006}, 0, "auto"},
      {"picture not known", {}, {1788, 1006}, 30, "auto"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(orb::scalerThreadsFor(c.source, c.target, c.fps).toStdString(), c.threads);
  }
}

}  // namespace
