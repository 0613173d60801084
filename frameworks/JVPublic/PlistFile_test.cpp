#include "JVPublic/PlistFile.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <QVariantMap>
#include <functional>

namespace {

QByteArray nestedArrays(int depth) {
  return "<plist version=\"1.0\">" + QByteArray("<array>").repeated(depth) +
         QByteArray("</array>").repeated(depth) + "</plist>";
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
  EXPECT_EQ(PlistFile::parse("<plist><dict><key>a</key><integer> 7 </integer></dict></plist>")
                ->toMap()["a"],
            7);
}

TEST(PlistFileTest, ListReadingSkipsElementsWithoutAPropertyListForm) {
  int skipped = -1;
  const auto list = PlistFile::parseList(
      "<plist><array><string>a</string><integer>x</integer><dict><key>k</key><date>never</date></"
      "dict>"
      "<unknown/><true/></array></plist>",
      &skipped);
  ASSERT_TRUE(list.has_value());
  EXPECT_EQ(*list, (QVariantList{QStringLiteral("a"), true}));
  EXPECT_EQ(skipped, 3);
  // Still malformed as a whole: broken XML, or a root that is no array.
  EXPECT_FALSE(PlistFile::parseList("<plist><array><string>a</array></plist>").has_value());
  EXPECT_FALSE(PlistFile::parseList("<plist><dict/></plist>").has_value());
}

// A write that would leave the file as it is makes none: the hook that runs
// before each rename counts the writes made.
TEST(PlistFileTest, TheSameTextIsNotWrittenAgain) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString path = folder.filePath("list.plist");
  int writes = 0;
  PlistFile::beforeRename = [&writes](const QString&) { ++writes; };
  const QVariantMap first{{"volume", 40}, {"name", "a"}};
  struct Case {
    const char* what;
    std::function<void()> before;  // done to the file first
    QVariantMap root;
    bool privateFile;
    bool written;
  };
  const Case cases[] = {
      {"a new file", [] {}, first, true, true},
      {"the same text", [] {}, first, true, false},
      {"the same text, not private", [] {}, first, false, false},
      {"a changed value", [] {}, {{"volume", 41}, {"name", "a"}}, true, true},
      {"the same text, readable by others",
       [&] {
         QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
       },
       {{"volume", 41}, {"name", "a"}},
       true,
       true},
      {"the same text, the file changed by hand",
       [&] {
         QFile file(path);
         ASSERT_TRUE(file.open(QIODevice::ReadWrite));
         file.seek(file.size() - 2);
         file.write("!");
       },
       {{"volume", 41}, {"name", "a"}},
       true,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.before();
    writes = 0;
    EXPECT_TRUE(PlistFile::writeAtomically(c.root, path, c.privateFile));
    EXPECT_EQ(writes, c.written ? 1 : 0);
    EXPECT_EQ(PlistFile::read(path), QVariant(c.root));
    if (c.privateFile) {
      EXPECT_EQ(QFile::permissions(path) & (QFile::ReadOther | QFile::ReadGroup),
                QFile::Permissions());
    }
  }
  PlistFile::beforeRename = nullptr;
}

}  // namespace
