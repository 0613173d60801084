#include "JVBasicService/NSColor.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

struct PackedCase {
  const char* name;
  qint64 rgb;
  qreal alpha;
  QRgb expected;  // the bytes, alpha included
};

class NSColorTest : public ::testing::TestWithParam<PackedCase> {};

TEST_P(NSColorTest, ChannelsComeFromTheLow24Bits) {
  const PackedCase& c = GetParam();
  const QColor color = NSColor::color(c.rgb, c.alpha);
  EXPECT_EQ(color.spec(), QColor::Rgb);
  EXPECT_EQ(color.rgba(), c.expected) << std::hex << color.rgba();
  EXPECT_NEAR(color.alphaF(), std::clamp<qreal>(c.alpha, 0, 1), 1.0 / 65535);
}

INSTANTIATE_TEST_SUITE_P(
    Values, NSColorTest,
    ::testing::Values(PackedCase{"Black", 0, 0.5, qRgba(0, 0, 0, 128)},
                      PackedCase{"White", 0xFFFFFF, 1, qRgba(255, 255, 255, 255)},
                      PackedCase{"Blue", 0x457CFF, 1, qRgba(0x45, 0x7C, 0xFF, 255)},
                      PackedCase{"Grey", 0xD8D8D8, 0.15, qRgba(0xD8, 0xD8, 0xD8, 38)},
                      PackedCase{"HighBitsIgnored", 0x7F457CFF, 1, qRgba(0x45, 0x7C, 0xFF, 255)},
                      PackedCase{"NegativeUsesLowBits", -1, 1, qRgba(255, 255, 255, 255)},
                      PackedCase{"AlphaAboveOneClamped", 0x010203, 3, qRgba(1, 2, 3, 255)},
                      PackedCase{"AlphaBelowZeroClamped", 0x010203, -1, qRgba(1, 2, 3, 0)}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
