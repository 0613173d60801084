// The content id kept in a file's extended attribute, read back by python3,
// and the content id of the playing file.
#include "Subtitle/FileExtendAttribute.h"

#include <gtest/gtest.h>

#include "JVBasicService/GCID.h"
#include "Subtitle/SubtitleService.h"
#include "Subtitle/SubtitleTestSupport_test_util.h"
#include "Subtitle/SubtitleVM.h"

namespace {

using namespace subtitle_testing;

// Asks a separate python process for the attribute, so the comparison rests on the bytes stored in
// the file and not on FileExtendAttribute's own decoder. Bytes that are no JSON object come back
// as an empty object.
QJsonObject attributeByPython(const QString& path) {
  const QByteArray raw =
      runOk("python3", {"-c",
                        "import os,sys; sys.stdout.buffer.write(os.getxattr(sys.argv[1], "
                        "'user.com.zubrek.extend'))",
                        path});
  return QJsonDocument::fromJson(raw).object();
}

void setAttributeByPython(const QString& path, const QByteArray& json) {
  runOk("python3",
        {"-c",
         "import os,sys; os.setxattr(sys.argv[1], 'user.com.zubrek.extend', sys.argv[2].encode())",
         path, QString::fromUtf8(json)});
}

class AttributeTest : public ::testing::Test {
 protected:
  // PlayInfo and the chunk hook are static and outlive the fixture. The hook set in
  // AStreamIsNeverHashed refers to a counter local to that test, so it has to be gone before
  // another test computes an id.
  void TearDown() override {
    PlayInfo::filePath.reset();
    PlayInfo::urlFrom = URLOpenFrom::local;
    PlayInfo::gcid.clear();
    GCID::setChunkHookForTesting({});
  }
  QString file(const QString& name, const QByteArray& bytes = "media bytes") {
    const QString path = home.root() + "/" + name;
    jv::testing::TestHome::writeFile(path, bytes);
    return path;
  }
  jv::testing::TestHome home;
};

TEST_F(AttributeTest, StoringAnIdWritesTwoMembersOrKeepsTheOthers) {
  const QString bare = file("bare.mkv");
  EXPECT_EQ(FileExtendAttribute::read(bare), std::nullopt);
  SubtitleService::storeGCID("abc123", bare);
  EXPECT_EQ(attributeByPython(bare), (QJsonObject{{"checked", 0}, {"gcid", "abc123"}}));

  const QString rich = file("rich.mkv");
  // This record has no "checked", and the expected one below has none either: the 0 is written
  // only when a record is created, not when one is extended.
  setAttributeByPython(
      rich,
      R"({"duration":5,"position":7,"storeId":"s","videoSize":[1920,1080],"mimeType":"video/x-matroska","gcid":"old"})");
  SubtitleService::storeGCID("new", rich);
  EXPECT_EQ(attributeByPython(rich), (QJsonObject{{"duration", 5},
                                                  {"position", 7},
                                                  {"storeId", "s"},
                                                  {"videoSize", QJsonArray{1920, 1080}},
                                                  {"mimeType", "video/x-matroska"},
                                                  {"gcid", "new"}}));
  // A missing file has no attribute and takes none.
  SubtitleService::storeGCID("x", home.root() + "/missing.mkv");
  EXPECT_FALSE(QFileInfo::exists(home.root() + "/missing.mkv"));
}

TEST_F(AttributeTest, RecordsOfTheWrongShapeReadAsNone) {
  // A good "gcid" does not rescue a record: -1 does not fit the unsigned "checked", and a single
  // number is no [width, height]. An empty object still reads, as a record with all members
  // absent.
  const struct {
    const char* json;
    bool reads;
  } cases[] = {
      {R"({"gcid":"a"})", true},
      {R"({})", true},
      {R"({"gcid":5})", false},
      {R"({"checked":-1,"gcid":"a"})", false},
      {R"({"videoSize":[1],"gcid":"a"})", false},
      {R"([1,2])", false},
      {R"(not json)", false},
      {R"({"gcid":"a")", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(FileExtendAttribute::decode(c.json).has_value(), c.reads);
  }
}

TEST_F(AttributeTest, ANumericIdIsComputedAgainAndStored) {
  const QString media = file("movie.mkv", QByteArray(300 * 1024, 'x'));
  // The number in "gcid" makes the whole record undecodable, so the file counts as having no known
  // id although the attribute exists.
  setAttributeByPython(media, R"({"gcid":5,"duration":9})");
  const QString expected = GCID::gcid(media).value().hex()->toLower();
  PlayInfo::urlFrom = URLOpenFrom::local;
  PlayInfo::filePath = media;
  SubtitleVM vm;
  EXPECT_EQ(vm.gcid(URLOpenFrom::local), std::nullopt);  // answers at once, computes for later
  // Polls the file, because the id is stored some time after the first call has returned. An
  // absent record or an absent "gcid" just keeps the wait going.
  ASSERT_TRUE(waitFor([&] {
    auto a = FileExtendAttribute::read(media);
    return a && a->gcid == expected;
  }));
  EXPECT_EQ(vm.gcid(URLOpenFrom::local), expected);

  // gcidSure waits for its own computation.
  const QString other = file("other.mkv", QByteArray(1000, 'y'));
  PlayInfo::filePath = other;
  std::optional<QString> sure;
  bool done = false;
  vm.subtitleService.gcidSure([&](std::optional<QString> r) {
    sure = r;
    done = true;
  });
  ASSERT_TRUE(waitFor([&] { return done; }));
  EXPECT_EQ(sure, GCID::gcid(other).value().hex()->toLower());
}

TEST_F(AttributeTest, AStreamIsNeverHashed) {
  std::atomic<int> chunks{0};
  GCID::setChunkHookForTesting([&](qint64) { ++chunks; });
  // The file exists and could be hashed, so a count of 0 at the end is due to urlFrom and not to a
  // missing file.
  PlayInfo::filePath = file("movie.mkv");
  SubtitleVM vm;
  for (URLOpenFrom from :
       {URLOpenFrom::onlineSite, URLOpenFrom::cloudFile, URLOpenFrom::playWhileDownloading}) {
    PlayInfo::urlFrom = from;
    bool done = false;
    // Starts with a value, so that nullopt below can only have come from the callback.
    std::optional<QString> id = "x";
    vm.subtitleService.gcidSure([&](std::optional<QString> r) {
      id = r;
      done = true;
    });
    // Checked without waiting: for these sources the callback has to run before gcidSure returns.
    EXPECT_TRUE(done);
    EXPECT_EQ(id, std::nullopt);
  }
  PlayInfo::urlFrom = URLOpenFrom::cloudFile;
  PlayInfo::gcid = "KNOWN";
  EXPECT_EQ(vm.gcid(URLOpenFrom::cloudFile), "KNOWN");
  // Lets events that are already queued run, so that a computation posted by the calls above has a
  // chance to show in the count.
  QCoreApplication::processEvents();
  EXPECT_EQ(chunks.load(), 0);
}

}  // namespace
