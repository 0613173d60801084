#include "Main/AppFonts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QRawFont>

namespace {

TEST(AppFontsTest, TheDefaultFontsFallBackOnAnInstalledCjkFamily) {
  const QFont before = QApplication::font();
  AppFonts::installFallbacks();
  const QStringList families = QApplication::font().families();
  for (const QString& family : AppFonts::cjkFallbacks())
    EXPECT_TRUE(families.contains(family)) << family.toStdString();
  // Qt keeps substitutes in lower case.
  EXPECT_TRUE(QFont::substitutes(QStringLiteral("PingFang SC"))
                  .contains(AppFonts::cjkFallbacks().first(), Qt::CaseInsensitive));
  // The build installs the first of them: it draws the player's Chinese texts.
  ASSERT_TRUE(QFontDatabase::hasFamily(AppFonts::cjkFallbacks().first()));
  const QRawFont raw = QRawFont::fromFont(QFont(AppFonts::cjkFallbacks().first()));
  for (const char32_t c : U"播放失败") {
    if (c != 0) {
      EXPECT_TRUE(raw.supportsCharacter(static_cast<uint>(c))) << static_cast<uint>(c);
    }
  }
  QApplication::setFont(before);
}

}  // namespace
