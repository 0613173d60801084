/*
 * Checks the renderer_choice functions as tables of input and expected result, with no engine,
 * window or menu. The rows include the fallbacks, such as unknown titles, negative angles and
 * states outside the known range.
 */
#include "Controller/RendererChoice.h"

#include <gtest/gtest.h>

namespace {

using namespace renderer_choice;

TEST(RendererChoice, RendererOfEachConfiguration) {
  const struct {
    int config;
    bool suggested;
    int renderer;
  } cases[] = {{0, true, 0},  {0, false, 1}, {1, true, 1},
               {1, false, 1}, {2, true, 0},  {2, false, 0}};
  // The streamed values name the failing row, since one loop covers all six combinations.
  for (const auto& c : cases)
    EXPECT_EQ(rendererFor(c.config, c.suggested), c.renderer) << c.config << c.suggested;
}

TEST(RendererChoice, MenuTitles) {
  EXPECT_EQ(configForTitle(QStringLiteral("智能选择")), 0);
  EXPECT_EQ(configForTitle(QStringLiteral("OpenGL")), 1);
  EXPECT_EQ(configForTitle(QStringLiteral("Metal")), 2);
  // Matching is case-sensitive, and a null string equals none of the titles.
  EXPECT_EQ(configForTitle(QStringLiteral("metal")), std::nullopt);
  EXPECT_EQ(configForTitle(QString()), std::nullopt);
}

TEST(RendererChoice, RotationCodes) {
  // -270 and 450 both normalize to 90 and give code 2; 45 is no quarter turn, so it falls to 0.
  const std::pair<int, int> cases[] = {{0, 0},    {90, 2},  {180, 3}, {270, 1}, {-90, 1},
                                       {-180, 3}, {450, 2}, {360, 0}, {45, 0},  {-270, 2}};
  for (const auto& [degrees, code] : cases) EXPECT_EQ(rotationCode(degrees), code) << degrees;
}

TEST(RendererChoice, InactiveStates) {
  for (qint64 state = 0; state <= 6; ++state) {
    // Only 2 to 5 count as active, so the loop checks both edges of that range.
    EXPECT_EQ(isPlayerInactive(state), state == 0 || state == 1 || state == 6) << state;
  }
  EXPECT_TRUE(isPlayerInactive(100));
}

TEST(RendererChoice, DoubleTexts) {
  // The long fraction must survive digit for digit, while whole numbers gain exactly one decimal
  // place.
  const std::pair<double, const char*> cases[] = {{500, "500.0"},
                                                  {0, "0.0"},
                                                  {-250, "-250.0"},
                                                  {1.5, "1.5"},
                                                  {1.7777777777777777, "1.7777777777777777"},
                                                  {1e6, "1000000.0"},
                                                  {0.001, "0.001"}};
  for (const auto& [value, text] : cases)
    EXPECT_EQ(doubleText(value), QString::fromLatin1(text)) << value;
}

}  // namespace
