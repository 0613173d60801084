#include "utility/url_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "utility/python_oracle_test_util.h"

namespace {

TEST(UrlDecodeTest, DecodesEscapesAndPlusesAndKeepsBrokenEscapes) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  } cases[] = {
      {"plus and escape, escape cut off at the end", "a+b%41%4", "a bA%4"},
      {"escape without hex digits", "%zz", "%zz"},
      {"lower and upper case digits", "%2f%2F%e4%B8%AD", "//\xe4\xb8\xad"},
      {"lone percent at the end", "100%", "100%"},
      {"percent with one digit before the end", "%4", "%4"},
      {"second digit invalid", "%4g41", "%4g41"},
      {"escaped percent is not decoded twice", "%2541", "%41"},
      {"escaped plus stays a plus", "%2B+", "+ "},
      {"zero byte", std::string("a%00b"), std::string("a\0b", 3)},
      {"high bytes copied as they are", "\xff%FF", "\xff\xff"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(url::UrlDecode(c.in), c.out) << c.name;
  }
}

TEST(UrlDecodeTest, EveryByteEscapeDecodesToItsByte) {
  // All 256 bytes, alternating lower- and upper-case digits.
  std::string text;
  std::string expected;
  static const char kLower[] = "0123456789abcdef";
  static const char kUpper[] = "0123456789ABCDEF";
  for (int b = 0; b < 256; ++b) {
    const char* digits = (b % 2 == 0) ? kLower : kUpper;
    text += '%';
    text += digits[b >> 4];
    text += digits[b & 15];
    expected += static_cast<char>(b);
  }
  EXPECT_EQ(url::UrlDecode(text), expected);
}

}  // namespace

namespace {

using Encoder = std::string (*)(const std::string&);

TEST(UrlEncodeTest, PartExamples) {
  EXPECT_EQ(url::UrlEncode("a b#c/d?e"), "a%20b%23c/d?e");
  EXPECT_EQ(url::EncodeUrlComponent("a~b/c"), "a%7Eb%2Fc");
  EXPECT_EQ(url::UrlEncodeArgs("a b&c"), "a+b%26c");
  EXPECT_EQ(url::UrlEncode("\x80\xff"), "%80%FF");
  EXPECT_EQ(url::PercentEncoding("a~/", "/", "a"), "%61~/");
  EXPECT_TRUE(url::NeedEncode('~', "", "~"));
  EXPECT_FALSE(url::NeedEncode('~', "", ""));
}

// Each encoder against python3's urllib.parse.quote with the encoder's safe
// set, byte by byte over all 256 values. quote never encodes '~'; the two
// encoders whose force set names it write "%7E".
TEST(UrlEncodeTest, AgreesWithPythonQuoteOnEveryByte) {
  struct Row {
    const char* name;
    Encoder encode;
    const char* python;  // expression over the one-byte bytes value b
    bool tilde_forced;
  } rows[] = {
      {"UrlEncode", url::UrlEncode, "quote(b, safe=\"/?:@()*+,;=\")", true},
      {"EncodeUrlComponent", url::EncodeUrlComponent, "quote(b, safe='')", true},
      {"UrlEncodeArgs", url::UrlEncodeArgs, "quote(b, safe=\" ~!*()'\").replace(' ', '+')", false},
      {"UrlEncodeGenericDelims", url::UrlEncodeGenericDelims, "quote(b, safe='/?:#[]@')", false},
      {"UrlEncodeSubDelims", url::UrlEncodeSubDelims, "quote(b, safe=\"/?:#[]@!$&'()*+,;=\")",
       false},
  };
  std::string script = "from urllib.parse import quote\n";
  for (const Row& row : rows) {
    script += std::string("for i in range(256):\n  b = bytes([i])\n  print(") + row.python + ")\n";
  }
  auto out = RunPythonOracle(script);
  ASSERT_TRUE(out.has_value());
  std::vector<std::string> lines = SplitOracleLines(*out);
  ASSERT_EQ(lines.size(), 5u * 256);
  for (size_t r = 0; r < 5; ++r) {
    for (int b = 0; b < 256; ++b) {
      std::string expected = lines[r * 256 + b];
      if (b == '~' && rows[r].tilde_forced) expected = "%7E";
      EXPECT_EQ(rows[r].encode(std::string(1, static_cast<char>(b))), expected)
          << rows[r].name << " byte " << b;
    }
  }
}

TEST(UrlTextTest, ChecksAndDecoding) {
  EXPECT_EQ(url::UrlDecode2Ascii("%7F%41"), "%7FA");
  EXPECT_EQ(url::UrlDecode2Ascii("%7f+%2"), "%7f %2");
  struct {
    const char* text;
    bool encoded;
  } is_encoded[] = {{"abc", false},    {"a%20", true}, {"a%2", false},
                    {"%20%G1", false}, {"", false},    {"%", false}};
  for (const auto& c : is_encoded) EXPECT_EQ(url::CheckIsEncode(c.text), c.encoded) << c.text;
  EXPECT_FALSE(url::CheckUrlValid(""));
  EXPECT_FALSE(url::CheckUrlValid("http://h/a b"));
  EXPECT_TRUE(url::CheckUrlValid("http://h/a"));
  struct {
    const char* scheme;
    int length;
    int port;
  } ports[] = {{"ws", 2, 80},     {"ftp", 3, 21},    {"wss", 3, 443}, {"http", 4, 80},
               {"https", 5, 443}, {"gopher", 6, 70}, {"HTTP", 4, -1}, {"http", 3, -1},
               {"mailto", 6, -1}, {"", 0, -1}};
  for (const auto& c : ports)
    EXPECT_EQ(url::DefaultPortForScheme(c.scheme, c.length), c.port) << c.scheme;
  const std::string mixed = "HtTp";
  EXPECT_TRUE(url::LowerCaseEqualsASCII(mixed.data(), mixed.data() + 4, "http"));
  EXPECT_FALSE(url::LowerCaseEqualsASCII(mixed.data(), mixed.data() + 3, "http"));
  const std::string lower = "http", upper = "HTTP";
  EXPECT_TRUE(
      url::LowerCaseEqualsASCII(mixed.data(), mixed.data() + 4, lower.data(), lower.data() + 4));
  EXPECT_FALSE(
      url::LowerCaseEqualsASCII(mixed.data(), mixed.data() + 4, upper.data(), upper.data() + 4));
  EXPECT_EQ(url::ToLowerASCII('Q'), 'q');
  EXPECT_EQ(url::ToLowerASCII('\xC4'), '\xC4');
  EXPECT_EQ(url::GetPathParent("/a/b\\c"), "/a/b");
  EXPECT_EQ(url::GetPathParent("c"), "");
}

TEST(UrlFileNameTest, Reliability) {
  struct {
    const char* name;
    bool reliable;
  } cases[] = {{"movie.mp4", true}, {"a.unknownext", true}, {"page.html", false},
               {"run.cgi", false},  {"noext", false},       {"", false},
               {"a?b.mp4", false},  {"a/b.mp4", false}};
  for (const auto& c : cases) EXPECT_EQ(url::IsFileNameReliable(c.name), c.reliable) << c.name;
}

TEST(UrlFileNameTest, ProposesNameAndWeight) {
  struct Case {
    const char* url;
    const char* before;
    const char* name;
    int weight;
  } cases[] = {
      {"http://h/dir/movie.mp4", "", "movie.mp4", 50},
      {"http://h/dir/movie.mp4?token=1", "", "movie.mp4", 30},
      {"https://h/dir/movie", "", "movie", 10},
      {"http://h/download?file=%2Fx%2Fmovie.mkv&t=1", "", "movie.mkv", 30},
      {"http://h/video?ext=.mp4", "", "video.mp4", 30},
      {"http://h/page.html", "", "page.html", 50},
      {"ftp://h/pub/a:b.txt", "", "a_b.txt", 50},
      {"http://h/a%3Fb.mp4", "", "a?b.mp4", 50},
      {"http://h/dir/file?u=/a/b", "", "file", -10},
      {"http://h/q?x=1/y?z", "", "q", -10},
      {"HTTP://h/A%20B.MP4", "", "A B.MP4", 50},
      {"http://host", "kept.bin", "kept.bin", 50},
      {"mailto:someone", "", "", 0},
      // Decoded separators and control bytes never reach the name; names
      // that only point at a folder propose nothing.
      {"http://h/x/..%2F..%2Fetc%2Fpasswd", "", ".._.._etc_passwd", 50},
      {"http://h/a%5Cb.txt", "", "a_b.txt", 50},
      {"http://h/a%00b%0A%7F.txt", "", "a_b__.txt", 50},
      {"http://h/%2E%2E", "", "", 0},
      {"http://h/dir/%2e", "", "", 0},
      {"http://h/dir/", "", "", 0},
      {"http://h/get?f=%252F..%252Fx.mp4", "", "_.._x.mp4", 30},
  };
  for (const Case& c : cases) {
    std::string name = c.before;
    int weight = url::GetFileNameByUrl(c.url, name);
    EXPECT_EQ(name, c.name) << c.url;
    if (!name.empty()) {
      EXPECT_EQ(weight, c.weight) << c.url;
    }
    EXPECT_EQ(name.find('/'), std::string::npos) << c.url;
  }
}

}  // namespace
