#include "JVPublic/PlistFile.h"

#include <gtest/gtest.h>

#include <QByteArray>

namespace {

QByteArray nestedArrays(int depth) {
  return "<plist version=\"1.0\">" + QByteArray("<array>").repeated(depth) + QByteArray("</array>").repeated(depth) +
         "</plist>";
}

TEST(PlistFileTest, NestingIsRefusedPastTheLimitWithoutExhaustingTheStack) {
  EXPECT_TRUE(PlistFile::parse(nestedArrays(PlistFile::kMaxDepth)).has_value());
  EXPECT_FALSE(PlistFile::parse(nestedArrays(PlistFile::kMaxDepth + 1)).has_value());
  // About 31,000 levels (216 KB) overflowed the main stack of a reader that
  // recursed once per level.
  EXPECT_FALSE(PlistFile::parse(nestedArrays(31000)).has_value());
  EXPECT_FALSE(PlistFile::parseList(nestedArrays(31000)).has_value());
  QByteArray dicts = "<plist>";
  for (int i = 0; i < 5000; ++i) dicts += "<dict><key>k</key>";
  dicts += "<true/>";
  for (int i = 0; i < 5000; ++i) dicts += "</dict>";
  EXPECT_FALSE(PlistFile::parse(dicts + "</plist>").has_value());
}

TEST(PlistFileTest, MalformedDocuments) {
  const char* cases[] = {
      "",
      "<plist></plist>",
      "<plist><string>a</string><string>b</string></plist>",
      "<plist>text<string>a</string></plist>",
      "<other><string>a</string></other>",
      "<plist><dict><key>a</key></dict></plist>",
      "<plist><dict><string>a</string><true/></dict></plist>",
      "<plist><array>x</array></plist>",
      "<plist><string>a<b/></string></plist>",
      "<plist><integer>1.5</integer></plist>",
      "<plist><array><string>a</string></plist>",
  };
  for (const char* xml : cases) EXPECT_FALSE(PlistFile::parse(xml).has_value()) << xml;
  EXPECT_EQ(PlistFile::parse("<plist><dict><key>a</key><integer> 7 </integer></dict></plist>")->toMap()["a"], 7);
}

TEST(PlistFileTest, ListReadingSkipsElementsWithoutAPropertyListForm) {
  int skipped = -1;
  const auto list = PlistFile::parseList(
      "<plist><array><string>a</string><integer>x</integer><dict><key>k</key><date>never</date></dict>"
      "<unknown/><true/></array></plist>",
      &skipped);
  ASSERT_TRUE(list.has_value());
  EXPECT_EQ(*list, (QVariantList{QStringLiteral("a"), true}));
  EXPECT_EQ(skipped, 3);
  // Still malformed as a whole: broken XML, or a root that is no array.
  EXPECT_FALSE(PlistFile::parseList("<plist><array><string>a</array></plist>").has_value());
  EXPECT_FALSE(PlistFile::parseList("<plist><dict/></plist>").has_value());
}

}  // namespace
