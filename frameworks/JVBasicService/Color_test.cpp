/*
 * Checks that 0xFF8000 gives red 255, green 128 and blue 0, and that bit 24 changes nothing.
 */
#include "JVBasicService/Color.h"

#include <gtest/gtest.h>

namespace {

TEST(ColorTest, ChannelsFromThePackedInteger) {
  QColor color = Color(0xFF8000);
  EXPECT_EQ(color.spec(), QColor::Rgb);
  EXPECT_FLOAT_EQ(color.redF(), 1.0f);
  EXPECT_FLOAT_EQ(color.greenF(), 128.0f / 255.0f);
  EXPECT_FLOAT_EQ(color.blueF(), 0.0f);
  EXPECT_FLOAT_EQ(color.alphaF(), 1.0f);
  EXPECT_EQ(Color(0xFF8000 + (qint64{1} << 24)), color);  // high bits ignored
}

}  // namespace
