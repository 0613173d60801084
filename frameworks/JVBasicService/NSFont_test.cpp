#include "JVBasicService/NSFont.h"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontInfo>

namespace {

TEST(NSFontTest, SystemFontOfTheWeightWithoutPingFang) {
  if (QFontDatabase::hasFamily("PingFang SC")) GTEST_SKIP() << "this desktop has PingFang";
  const QFont system = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  const std::tuple<const char*, QFont, QFont::Weight> cases[] = {
      {"regular", NSFont::pingFangRegularFont(13), QFont::Normal},
      {"medium", NSFont::pingFangMediumFont(13), QFont::Medium},
      {"thin", NSFont::pingFangFont(13), QFont::Thin},
  };
  for (const auto& [name, font, weight] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(font.family(), system.family());
    EXPECT_EQ(font.weight(), weight);
    EXPECT_EQ(font.pixelSize(), 13);
  }
  EXPECT_EQ(NSFont::pingFangRegularFont(10.6).pixelSize(), 11);
}

}  // namespace
