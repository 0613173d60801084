/*
 * Pins down how extensions map to kinds, icons, report names and MIME types. One table goes
 * through the look-up and another through kinds built directly, since the two ways differ in
 * lower-casing and in the kinds they can reach. A further test guards the extension lists
 * themselves, and the last one checks MIME types against the database Qt finds at run time.
 */
#include "JVBasicService/FileType.h"

#include <gtest/gtest.h>

#include <QSet>

namespace {

using Kind = FileType::Kind;

// Each row runs one input through the look-up and checks everything derived from it. `carried` is
// empty for kinds that drop their extension, so "MP4" expects "" while "GIF" expects the
// lower-cased "gif".
TEST(FileTypeTest, ClassificationIconAndReportName) {
  struct Case {
    const char* input;
    Kind kind;
    const char* carried;
    const char* icon;
    const char* report;
    bool canPlay;
  };
  const Case cases[] = {
      {"MP4", Kind::video, "", "filetype.video", "video", true},
      {"Mp4", Kind::video, "", "filetype.video", "video", true},
      {"ts", Kind::video, "", "filetype.video", "video", true},
      {"rm", Kind::video, "", "filetype.video", "video", true},
      {"ram", Kind::video, "", "filetype.video", "video", true},
      {"acc", Kind::audio, "", "filetype.audio", "music", true},
      {"aac", Kind::audio, "", "filetype.audio", "music", true},
      {"JPG", Kind::image, "jpg", "filetype.image", "photo", false},
      {"GIF", Kind::image, "gif", "filetype.image.gif", "photo", false},
      {"key", Kind::document, "key", "filetype.doc.keynote", "word", false},
      {"numbers", Kind::document, "numbers", "filetype.doc.numbers", "word", false},
      {"pptx", Kind::document, "pptx", "filetype.doc.default", "word", false},
      {"epub", Kind::document, "epub", "filetype.doc.default", "word", false},
      {"xlsx", Kind::document, "xlsx", "filetype.doc.xls", "word", false},
      {"DOCX", Kind::document, "docx", "filetype.doc.word", "word", false},
      {"pkg", Kind::app, "pkg", "filetype.app.default", "other", false},
      {"iso", Kind::app, "iso", "filetype.app.default", "other", false},
      {"ipsw", Kind::app, "ipsw", "filetype.app.ipsw", "other", false},
      {"zip", Kind::archive, "", "filetype.archive", "zar", false},
      {"html", Kind::web, "", "filetype.web", "other", false},
      {"srt", Kind::subtitle, "", "filetype.subtitle", "other", false},
      {"torrent", Kind::torrent, "", "filetype.bt", "other", false},
      {"", Kind::other, "", "filetype.other", "other", false},
      {"movie.mp4", Kind::other, "", "filetype.other", "other", false},
      {".mp4", Kind::other, "", "filetype.other", "other", false},
  };
  for (const Case& c : cases) {
    // Names the input in a failure message; without it a failure in this loop would not tell which
    // row it came from.
    SCOPED_TRACE(c.input);
    const FileType type = FileType::fileType(QString::fromUtf8(c.input));
    EXPECT_EQ(type.kind(), c.kind);
    EXPECT_EQ(type.extension(), QString::fromUtf8(c.carried));
    EXPECT_EQ(type.iconName(), QString::fromUtf8(c.icon));
    EXPECT_EQ(type.reportName(), QString::fromUtf8(c.report));
    EXPECT_EQ(type.canPlay(), c.canPlay);
    // The four predicates are compared with the expected kind, so each must be true for its own
    // kind and false for the other rows. `isFolder` is left to the next test, because the look-up
    // gives no folder.
    EXPECT_EQ(type.isVideo(), c.kind == Kind::video);
    EXPECT_EQ(type.isAudio(), c.kind == Kind::audio);
    EXPECT_EQ(type.isImage(), c.kind == Kind::image);
    EXPECT_EQ(type.isSubtitle(), c.kind == Kind::subtitle);
    // Equality compares kind and extension, so the free function must agree with the look-up in
    // both.
    EXPECT_EQ(fileTypeOf(QString::fromUtf8(c.input)), type);
  }
}

// Covers kinds that the look-up does not give, and objects whose extension skipped its
// lower-casing. "GIF" stays upper case here, misses the comparison with "gif" and gets
// "filetype.image".
TEST(FileTypeTest, KindsSetDirectly) {
  struct Case {
    const char* name;
    FileType type;
    const char* icon;
    const char* report;
  };
  const Case cases[] = {
      {"image with upper-case GIF: icons do not lower-case", FileType(Kind::image, "GIF"),
       "filetype.image", "photo"},
      {"folder", FileType(Kind::folder), "filetype.folder.default", "other"},
      {"keynote", FileType(Kind::keynote), "filetype.keynote", "other"},
      {"all", FileType(Kind::all), "filetype.other", "other"},
      {"app without extension", FileType(Kind::app), "filetype.app.default", "other"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.type.iconName(), c.icon);
    EXPECT_EQ(c.type.reportName(), c.report);
  }
  EXPECT_TRUE(FileType(Kind::folder).isFolder());
  EXPECT_TRUE(FileType(Kind::image, "GIF").isImage());
  EXPECT_FALSE(FileType(Kind::image, "png").image());  // the test program has no images
}

// While this holds, the order in which `fileType` searches the lists cannot change a result. An
// extension added to two lists would make that order decide.
TEST(FileTypeTest, NoExtensionStandsInTwoLists) {
  const QStringList* lists[] = {
      &FileType::documentTypes(), &FileType::compressedTypes(), &FileType::imageTypes(),
      &FileType::videoTypes(),    &FileType::audioTypes(),      &FileType::webTypes(),
      &FileType::appTypes(),      &FileType::subtitleTypes(),   &FileType::torrentTypes()};
  QStringList all;
  for (const QStringList* list : lists) all += *list;
  // The summands are the sizes of the lists in the order above, 69 in all. Adding or removing an
  // extension means changing its summand too.
  EXPECT_EQ(all.size(), 12 + 8 + 5 + 18 + 11 + 1 + 7 + 6 + 1);
  // A set keeps one copy of equal strings, so an extension found twice would make it smaller than
  // the joined list.
  EXPECT_EQ(QSet<QString>(all.begin(), all.end()).size(), all.size());
  // Compares the contents and their order, so even reordering the subtitle extensions fails here.
  EXPECT_EQ(FileType::subtitleTypes(), (QStringList{"srt", "ass", "ssa", "smi", "psb", "pjs"}));
}

// The expected names come from the MIME database and not from the lists in `FileType`, so the
// result depends on the database available where the test runs. The last three rows reach the
// fallback in different ways: an unknown extension through the database, the empty text and the
// slash through the check before it.
TEST(FileTypeTest, MimeTypeFromTheSharedDatabase) {
  struct Case {
    const char* extension;
    const char* mime;
  };
  const Case cases[] = {
      {"mp4", "video/mp4"},
      {"MP4", "video/mp4"},
      {"png", "image/png"},
      {"pdf", "application/pdf"},
      {"srt", "application/x-subrip"},
      {"no-such-extension", "application/octet-stream"},
      {"", "application/octet-stream"},
      {"a/b", "application/octet-stream"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extension);
    EXPECT_EQ(MIMEType(c.extension), c.mime);
  }
}

}  // namespace
