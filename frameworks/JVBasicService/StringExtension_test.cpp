#include "JVBasicService/StringExtension.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

namespace {

using S = StringExtension;

// Texts shared by the encoders and their outside oracle.
const char* const kEncodingTable[] = {
    "a-b c",
    "a-b c&d",
    "",
    "abc",
    "ab",
    "plain_Text.0~9",
    "!$&'()*+,./:=@_~",
    "-;?#%[]\"<>\\^`{|} ",
    "tab\tnew\nline",
    "路径/文件 名.mp4",
    "émoji 🎬 and e\xCC\x81",
    "https://host/p?q=1&r=a b#frag",
};

// python3's urllib.parse.quote and base64 on the same texts.
QJsonArray pythonOracle() {
  const char* script =
      "import sys, json, base64, urllib.parse\n"
      "out = []\n"
      "for s in json.load(sys.stdin):\n"
      "    out.append({\n"
      "        'urlEncode': urllib.parse.quote(s, safe=\"!$&'()*+,/:=@\").replace('-', '%2D'),\n"
      "        'encodeString': urllib.parse.quote(s, safe=''),\n"
      "        'base64': base64.urlsafe_b64encode(s.encode()).decode().rstrip('='),\n"
      "    })\n"
      "print(json.dumps(out))\n";
  QJsonArray input;
  for (const char* text : kEncodingTable) input.append(QString::fromUtf8(text));
  QProcess python;
  python.start("python3", {"-c", script});
  python.write(QJsonDocument(input).toJson());
  python.closeWriteChannel();
  EXPECT_TRUE(python.waitForFinished(60000));
  EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
  return QJsonDocument::fromJson(python.readAllStandardOutput()).array();
}

TEST(StringExtensionTest, EncodersAgreeWithPython) {
  const QJsonArray expected = pythonOracle();
  ASSERT_EQ(expected.size(), static_cast<qsizetype>(std::size(kEncodingTable)));
  for (qsizetype i = 0; i < expected.size(); ++i) {
    const QString text = QString::fromUtf8(kEncodingTable[i]);
    SCOPED_TRACE(kEncodingTable[i]);
    const QJsonObject row = expected[i].toObject();
    EXPECT_EQ(S::urlEncode(text), row["urlEncode"].toString());
    EXPECT_EQ(S::encodeString(text), row["encodeString"].toString());
    EXPECT_EQ(S::noPaddingBase64EncodeString(text), row["base64"].toString());
    // And back.
    EXPECT_EQ(S::decodeURL(S::urlEncode(text)), text);
    EXPECT_EQ(S::decodeURL(S::encodeString(text)), text);
    EXPECT_EQ(S::noPaddingBase64DecodeString(row["base64"].toString()), text);
  }
  EXPECT_EQ(S::urlEncode("a-b c"), "a%2Db%20c");
  EXPECT_EQ(S::encodeString("a-b c&d"), "a-b%20c%26d");
}

TEST(StringExtensionTest, DecodingFailures) {
  EXPECT_EQ(S::noPaddingBase64DecodeString("YWJj"), "abc");
  EXPECT_EQ(S::noPaddingBase64DecodeString("YWI"), "ab");
  EXPECT_EQ(S::noPaddingBase64DecodeData(""), QByteArray(""));
  EXPECT_FALSE(S::noPaddingBase64DecodeData("YWJjZ"));  // length 4k+1
  EXPECT_FALSE(S::noPaddingBase64DecodeData("YW Jj"));  // white space
  EXPECT_FALSE(S::noPaddingBase64DecodeData("YW=j"));   // padding inside
  EXPECT_FALSE(S::noPaddingBase64DecodeData("YWJj\xC3\xA9"));
  EXPECT_EQ(S::noPaddingBase64DecodeData("_w"), QByteArray("\xFF"));
  EXPECT_FALSE(S::noPaddingBase64DecodeString("_w"));  // not UTF-8

  EXPECT_EQ(S::decodeURL("a%20b%e5%AD%97"), QString::fromUtf8("a b字"));
  EXPECT_EQ(S::decodeURL("100%"), "100%");
  EXPECT_EQ(S::decodeURL("%zz"), "%zz");
  EXPECT_EQ(S::decodeURL("%E5%AD"), "%E5%AD");  // cut UTF-8 sequence
  const QString loneSurrogate(QChar(0xD800));
  EXPECT_EQ(S::urlEncode(loneSurrogate), loneSurrogate);
  EXPECT_FALSE(S::noPaddingBase64EncodeString(loneSurrogate));
}

TEST(StringExtensionTest, CharacterOffsetsFollowGraphemes) {
  const QString accented = QString::fromUtf8("e\xCC\x81x");         // e + combining acute, x
  const QString family = QString::fromUtf8("👨‍👩‍👧a");  // one ZWJ sequence, a
  const QString flags = QString::fromUtf8("🇫🇷🇩🇪");                  // two flags
  const QString film = QString::fromUtf8("a🎬b");
  EXPECT_EQ(S::characterCount(accented), 2);
  EXPECT_EQ(S::characterCount(family), 2);
  EXPECT_EQ(S::characterCount(flags), 2);
  EXPECT_EQ(S::character(accented, 0), QString::fromUtf8("e\xCC\x81"));
  EXPECT_EQ(S::character(family, -1), "a");
  EXPECT_EQ(S::character(flags, -1), QString::fromUtf8("🇩🇪"));
  EXPECT_EQ(S::character(flags, 2), std::nullopt);
  EXPECT_EQ(S::character("hello", -1), "o");
  EXPECT_EQ(S::character("hello", 5), std::nullopt);
  EXPECT_EQ(S::character("hello", -6), std::nullopt);
  EXPECT_EQ(S::slice(family, 0, 1), QString::fromUtf8("👨‍👩‍👧"));
  EXPECT_EQ(S::slice(film, 1, 3), QString::fromUtf8("🎬b"));
  EXPECT_EQ(S::sliceThrough(film, 0, 1), QString::fromUtf8("a🎬"));
  EXPECT_EQ(S::sliceFrom(film, 1), QString::fromUtf8("🎬b"));
  EXPECT_EQ(S::slicePrefixThrough(film, 1), QString::fromUtf8("a🎬"));
  EXPECT_EQ(S::slicePrefixUpTo(film, 1), "a");
  EXPECT_EQ(S::sliceOrEmpty("abc", 1, 5), "");
  EXPECT_EQ(S::sliceOrEmpty("abc", 1, 3), "bc");
  EXPECT_EQ(S::index(film, 2), 3);
  EXPECT_EQ(S::index(film, -1), 3);
  EXPECT_EQ(S::index(film, 3), 4);

  // UTF-16 ranges.
  EXPECT_EQ(S::substring(film, 1, 2), QString::fromUtf8("🎬"));
  EXPECT_EQ(S::substring(film, 1, 1), std::nullopt);  // half a surrogate pair
  EXPECT_EQ(S::substring(film, 3, 5), std::nullopt);
  EXPECT_EQ(S::substring(film, 4, 0), "");
}

TEST(StringExtensionTest, FirstDifferenceAndSplitting) {
  struct Case {
    const char* a;
    const char* b;
    std::optional<qsizetype> expected;
  };
  const Case cases[] = {
      {"abc", "abd", 2},
      {"ab", "abc", 2},
      {"abc", "abc", std::nullopt},
      {"", "", std::nullopt},
      {"", "a", 0},
      {"caf\xC3\xA9", "cafe\xCC\x81", std::nullopt},  // canonically equivalent
      {"e\xCC\x81"
       "a",
       "e\xCC\x81"
       "b",
       1},
      {"e", "e\xCC\x81", 0},  // the accent is part of the character
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(S::firstIndex(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.expected);
  }

  EXPECT_EQ(S::firstWithSplist("a//b", "/"), "a");
  EXPECT_EQ(S::lastWithSplist("a//b", "/"), "b");
  EXPECT_EQ(S::firstWithSplist("///", "/"), "///");
  EXPECT_EQ(S::lastWithSplist("", "/"), "");
  EXPECT_EQ(S::lastWithSplist("name", "/"), "name");
  // A decomposed separator in the text matches a composed one.
  EXPECT_EQ(S::lastWithSplist(QString::fromUtf8("xe\xCC\x81y"), QString::fromUtf8("\xC3\xA9")),
            "y");
}

TEST(StringExtensionTest, PathParts) {
  struct Case {
    const char* path;
    const char* name;
    const char* extension;
    const char* withoutExtension;
    const char* directory;
  };
  const Case cases[] = {
      {"/tmp/scratch.tiff", "scratch.tiff", "tiff", "/tmp/scratch", "/tmp"},
      {"/a//b/c.tar.gz", "c.tar.gz", "gz", "/a/b/c.tar", "/a/b"},
      {"/tmp/", "tmp", "", "/tmp", "/"},
      {"/", "/", "", "/", "/"},
      {"", "", "", "", ""},
      {"scratch", "scratch", "", "scratch", ""},
      {".bashrc", ".bashrc", "", ".bashrc", ""},
      {"dir.d/file", "file", "", "dir.d/file", "dir.d"},
      {"/tmp/a.", "a.", "", "/tmp/a", "/tmp"},
      {"movie.MKV", "movie.MKV", "MKV", "movie", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(S::pathFileName(c.path), c.name);
    EXPECT_EQ(S::fileExtension(c.path), c.extension);
    EXPECT_EQ(S::deletingPathExtension(c.path), c.withoutExtension);
    EXPECT_EQ(S::directory(c.path), c.directory);
  }
  EXPECT_EQ(S::urlFileName("%2Fmedia%2Fmovie%20one.mp4"), "movie one.mp4");
  EXPECT_EQ(S::urlFileName("/"), "/");
  EXPECT_EQ(S::urlFileName("%2F"), "%2F");
  EXPECT_EQ(S::urlFileName("%zz/a"), "%zz/a");
  EXPECT_EQ(S::urlFileName("http://h/p/%E5%AD%97.mkv"), QString::fromUtf8("字.mkv"));
}

TEST(StringExtensionTest, FilesOnDisk) {
  QTemporaryDir dir;
  const QString file = dir.filePath("file.txt");
  const QString folder = dir.filePath("folder");
  const QString link = dir.filePath("link");
  QFile(file).open(QIODevice::WriteOnly);
  QDir().mkpath(folder + "/inner");
  QFile(folder + "/inner/x").open(QIODevice::WriteOnly);
  ASSERT_TRUE(QFile::link(file, link));

  EXPECT_TRUE(S::isFileExists(file));
  EXPECT_TRUE(S::isFileExists(link));
  EXPECT_FALSE(S::isFileExists(folder));
  EXPECT_FALSE(S::isFileExists(dir.filePath("missing")));
  EXPECT_FALSE(S::isFileExists(""));

  EXPECT_TRUE(S::deleteItem(link));  // the link goes, its target stays
  EXPECT_TRUE(QFile::exists(file));
  EXPECT_TRUE(S::deleteItem(folder));
  EXPECT_FALSE(QFileInfo::exists(folder));
  EXPECT_TRUE(S::deleteItem(file));
  EXPECT_FALSE(S::deleteItem(file));
  EXPECT_FALSE(S::deleteItem(""));
}

TEST(StringExtensionTest, QueriesIntegersAndSizes) {
  using Params = S::QueryParams;
  EXPECT_EQ(S::appendUrlQuery("/p", Params{{"a", "1"}}), "/p?a=1");
  EXPECT_EQ(S::appendUrlQuery("/p?x=1&", Params{{"a", "1"}}), "/p?x=1&a=1");
  EXPECT_EQ(S::appendUrlQuery("/p&&", Params{}), "/p&");
  EXPECT_EQ(S::appendUrlQuery("/p", Params{{"a", ""}, {"b", "2"}, {"", "3"}}), "/p?b=2&=3");
  EXPECT_EQ(S::appendUrlQuery("/p", Params{{"z", "1"}, {"a", "2"}}), "/p?z=1&a=2");

  struct Case {
    const char* text;
    bool expected;
  };
  const Case integers[] = {
      {" 42 ", true},
      {"-7", true},
      {"+7", true},
      {"\n12\t", true},
      {"99999999999999999999999", true},
      {"4.2", false},
      {"12a", false},
      {"", false},
      {"-", false},
      {"- 7", false},
      {"  ", false},
  };
  for (const Case& c : integers) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(S::isPurnInt(c.text), c.expected);
  }

  EXPECT_EQ(S::fileSize_1024("1536"), "1 KB");
  EXPECT_EQ(S::fileSize_1024("1572864"), "1.5 MB");
  EXPECT_EQ(S::fileSize_1024(""), "0 KB");
}

}  // namespace
