#include "platform/orbplayer/OrbPlayerFilter.h"

#include <gtest/gtest.h>

namespace {

// The blur over a cropped area: the radius shrinks to what the area's
// planes hold (chroma planes are half the size), and an area too small for
// any blur gives no filter.
TEST(OrbPlayerFilterBlur, TheGraphFitsTheArea) {
  struct {
    const char* name;
    int x, y, w, h, radius;
    const char* boxblur;  // "" for no filter
  } const cases[] = {
      {"a wide band", 0, 200, 320, 40, 8, "boxblur=8:1:8:1"},
      {"a low band", 10, 220, 300, 12, 8, "boxblur=6:1:3:1"},
      {"a sliver", 10, 10, 100, 3, 8, ""},
  };
  for (const auto& c : cases) {
    const QString graph = OrbPlayerFilter::blurFilter(c.x, c.y, c.w, c.h, c.radius);
    if (QString(c.boxblur).isEmpty()) {
      EXPECT_TRUE(graph.isEmpty()) << c.name;
      continue;
    }
    EXPECT_TRUE(graph.startsWith("@orbblur:lavfi=graph=%")) << c.name;
    EXPECT_TRUE(graph.contains(c.boxblur)) << c.name << " " << graph.toStdString();
    EXPECT_TRUE(
        graph.contains(QStringLiteral("crop=%1:%2:%3:%4").arg(c.w).arg(c.h).arg(c.x).arg(c.y)))
        << c.name;
    EXPECT_TRUE(graph.endsWith(QStringLiteral("overlay=%1:%2").arg(c.x).arg(c.y))) << c.name;
    // libmpv's length-prefixed quoting counts the graph's bytes.
    const qsizetype open = graph.indexOf('%'), close = graph.indexOf('%', open + 1);
    EXPECT_EQ(graph.mid(open + 1, close - open - 1).toInt(), graph.mid(close + 1).toUtf8().size())
        << c.name;
  }
}

// The picture values as FFmpeg's eq and hue, on libmpv's own scales; all
// neutral gives no filter at all.
TEST(OrbPlayerFilterEqualizer, ValuesBecomeTheEqAndHueFilters) {
  struct {
    std::map<std::uint32_t, double> values;
    const char* filter;
  } const cases[] = {
      {{}, ""},
      {{{VideoEqualizerTypeBrightness, 0}, {VideoEqualizerTypeHue, 0.2}}, ""},
      {{{VideoEqualizerTypeBrightness, 100}},
       "@orbeq:lavfi=[eq=brightness=1:contrast=1:saturation=1:gamma=1]"},
      {{{VideoEqualizerTypeContrast, -100}},
       "@orbeq:lavfi=[eq=brightness=0:contrast=0:saturation=0:gamma=1]"},
      {{{VideoEqualizerTypeSaturation, 50}, {VideoEqualizerTypeContrast, 20}},
       "@orbeq:lavfi=[eq=brightness=0:contrast=1.2:saturation=1.8:gamma=1]"},
      {{{VideoEqualizerTypeGamma, -100}, {VideoEqualizerTypeHue, 50}},
       "@orbeq:lavfi=[eq=brightness=0:contrast=1:saturation=1:gamma=0.125,hue=h=90]"},
      // Out of range is held at the ends.
      {{{VideoEqualizerTypeBrightness, -250}},
       "@orbeq:lavfi=[eq=brightness=-1:contrast=1:saturation=1:gamma=1]"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(OrbPlayerFilter::equalizerFilter(c.values), QString(c.filter)) << c.filter;
}

}  // namespace
