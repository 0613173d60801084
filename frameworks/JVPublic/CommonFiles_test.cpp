#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <cmath>

#include "JVPublic/Common.h"
#include "platform/testing/TestHome.h"

namespace {

using jv::testing::TestHome;

QStringList sorted(QStringList list) {
  list.sort();
  return list;
}

// A series folder: episodes, other media, an upper-case extension, a hidden
// file, a subtitle, a folder with a media extension and a sub-folder.
class SimilarFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    for (const char* name :
         {"Show.S01E01.mkv", "Show.S01E02.mkv", "Show.S01E10.mkv", "Other.mkv", "Show.S01E03.MKV",
          ".Show.S01E04.mkv", "Show.S01E01.srt", "Show.S01E05", "song.mp3", "sub/Show.S01E06.mkv",
          "sub/deeper/clip.mp4", "sub/notes.txt", "abcdef.mp4", "abcxyz.mp4", "abwxyz.mp4"}) {
      TestHome::writeFile(path(name), "x");
    }
    QDir().mkpath(path("Show.S01E07.mkv"));  // a folder
  }
  QString path(const QString& name) const { return dir_.path() + "/" + name; }
  QStringList paths(const QStringList& names) const {
    QStringList full;
    for (const QString& name : names) full.append(path(name));
    return sorted(full);
  }
  const QStringList media = Common::supportVideoExtension() + Common::supportAudioExtension();

  QTemporaryDir dir_;
  Common common_;
};

TEST_F(SimilarFilesTest, SimilarNamesOfListedExtensions) {
  EXPECT_EQ(sorted(common_.searchSimilarFiles(path("Show.S01E01.mkv"), media)),
            paths({"Show.S01E01.mkv", "Show.S01E02.mkv", "Show.S01E10.mkv", ".Show.S01E04.mkv",
                   "Show.S01E07.mkv"}));
  // Exactly 0.7 (three of ten characters differ) is similar; 0.6 is not.
  EXPECT_EQ(sorted(common_.searchSimilarFiles(path("abcdef.mp4"), {"mp4"})),
            paths({"abcdef.mp4", "abcxyz.mp4"}));
  EXPECT_EQ(common_.getSimilarity("abcdefghij", "abcdefgxyz"), 0.7);
  EXPECT_TRUE(common_.searchSimilarFiles("", media).isEmpty());
  EXPECT_TRUE(common_.searchSimilarFiles(path("missing/Show.mkv"), media).isEmpty());
}

TEST_F(SimilarFilesTest, AllEntriesOfTheFolderWithAListedExtension) {
  EXPECT_EQ(sorted(common_.searchFilesInCurrentFolder(path("Other.mkv"), {"mkv", "srt"})),
            paths({"Show.S01E01.mkv", "Show.S01E02.mkv", "Show.S01E10.mkv", "Other.mkv",
                   ".Show.S01E04.mkv", "Show.S01E01.srt", "Show.S01E07.mkv"}));
  EXPECT_TRUE(common_.searchFilesInCurrentFolder("", media).isEmpty());
}

TEST_F(SimilarFilesTest, MediaFilesAtAnyDepth) {
  EXPECT_EQ(sorted(common_.searchFilesInRecursiveFolder(path("Other.mkv"), {"mkv", "mp4", "srt"})),
            paths({"Show.S01E01.mkv", "Show.S01E02.mkv", "Show.S01E10.mkv", "Other.mkv",
                   ".Show.S01E04.mkv", "sub/Show.S01E06.mkv", "sub/deeper/clip.mp4", "abcdef.mp4",
                   "abcxyz.mp4", "abwxyz.mp4"}));
  // Only video and audio files are listed before the caller's filter.
  EXPECT_TRUE(common_.searchFilesInRecursiveFolder(path("Other.mkv"), {"srt", "txt"}).isEmpty());
  EXPECT_EQ(common_.getFilesFromPath(dir_.path(), {"txt"}), QStringList{path("sub/notes.txt")});
  EXPECT_TRUE(common_.getFilesFromPath(path("missing"), media).isEmpty());
}

TEST_F(SimilarFilesTest, DirectEntriesIncludeHiddenOnesAndFolders) {
  const QStringList names = common_.getFilesFromFloder(dir_.path());
  EXPECT_TRUE(names.contains(".Show.S01E04.mkv"));
  EXPECT_TRUE(names.contains("sub"));
  EXPECT_FALSE(names.contains("."));
  EXPECT_EQ(names.size(), 14);
  EXPECT_TRUE(common_.getFilesFromFloder(path("missing")).isEmpty());
}

TEST(CommonFilesTest, SimilarityCountsUserPerceivedCharacters) {
  Common common;
  struct Case {
    const char* name;
    QString a;
    QString b;
    double expected;
  };
  const Case cases[] = {
      {"episodes", "Show.S01E01.mkv", "Show.S01E02.mkv", 1 - 1.0 / 15},
      {"equal", "a", "a", 1},
      {"empty and text", "", "abc", 0},
      {"case differs", "abc", "ABC", 0},
      {"canonically equivalent", QString::fromUtf8("caf\xC3\xA9"),
       QString::fromUtf8("cafe\xCC\x81"), 1},
      {"emoji is one character", QString::fromUtf8("a\xF0\x9F\x98\x80"), "ab", 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(common.getSimilarity(c.a, c.b), c.expected);
  }
  EXPECT_TRUE(std::isnan(common.getSimilarity("", "")));
}

TEST(CommonFilesTest, ListsAndSort) {
  EXPECT_EQ(Common::supportVideoExtension().size(), 71);
  EXPECT_EQ(Common::supportVideoExtension().count("wm"), 2);
  EXPECT_EQ(Common::supportAudioExtension().size(), 21);
  EXPECT_EQ(Common::supportAudioExtension().last(), "m3u");
  EXPECT_EQ(Common::sortForArray({"b", "B", "a", "10", "9"}),
            (QStringList{"10", "9", "B", "a", "b"}));
  EXPECT_EQ(Common::sortForArray({"Ep2", "Ep10"}), (QStringList{"Ep10", "Ep2"}));
  // Code points, not UTF-16 units: U+1F600 sorts after U+FF01.
  const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
  const QString fullWidth = QString::fromUtf8("\xEF\xBC\x81");
  EXPECT_EQ(Common::sortForArray({emoji, fullWidth}), (QStringList{fullWidth, emoji}));
}

}  // namespace
