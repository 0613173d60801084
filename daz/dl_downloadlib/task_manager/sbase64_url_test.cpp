#include "task_manager/sbase64_url.h"

#include <gtest/gtest.h>

#include <cstring>

#include "task_manager/qj_download_lib.h"
#include "utility/base64.h"

namespace {

TEST(SBase64UrlTest, LinksDecodeToTheirUrl) {
  const std::string url = "http://127.0.0.1:8080/dir/file.bin?x=1";
  struct Case {
    const char* what;
    std::string link;
    int32_t code;
  } cases[] = {
      {"made here", MakeSBase64Url(url), 9000},
      {"upper-case scheme", "SBASE64://" + Base64Encode("AA" + url + "ZZ"), 9000},
      {"trailing slash", MakeSBase64Url(url) + "/", 9000},
      {"no padding", "sbase64://" + Base64Encode("AA" + url + "ZZ").substr(0, 56), 9000},
      {"other scheme", "http://example/", 9112},
      {"scheme only", "sbase64://", 9305},
      {"not Base64", "sbase64://@@@@", 9305},
      {"no markers", "sbase64://" + Base64Encode(url), 9305},
      {"empty url", "sbase64://" + Base64Encode("AAZZ"), 9305},
      {"control char", "sbase64://" + Base64Encode("AAhttp://a/\nbZZ"), 9305},
  };
  for (const Case& c : cases) {
    TAG_SBASE64_URL_INFO info;
    EXPECT_EQ(GetReallyUrlFromSBase64Url(c.link.data(), static_cast<uint32_t>(c.link.size()), &info), c.code)
        << c.what;
    if (c.code == 9000) EXPECT_EQ(info.strRealUrl, url) << c.what;
  }
}

TEST(SBase64UrlTest, ParserArguments) {
  const std::string link = MakeSBase64Url("http://127.0.0.1/a");
  const std::string tooLong = MakeSBase64Url("http://127.0.0.1/" + std::string(2031, 'a'));
  const std::string longest = MakeSBase64Url("http://127.0.0.1/" + std::string(2030, 'a'));
  char buffer[2048];
  struct Case {
    const char* what;
    const char* link;
    int32_t length;
    char* out;
    int32_t code;
  } cases[] = {
      {"null link", nullptr, 5, buffer, 9112},
      {"zero length", link.c_str(), 0, buffer, 9112},
      {"negative length", link.c_str(), -1, buffer, 9112},
      {"null buffer", link.c_str(), static_cast<int32_t>(link.size()), nullptr, 9112},
      {"cut link", link.c_str(), 14, buffer, 9305},
      {"url of 2048 bytes", tooLong.c_str(), static_cast<int32_t>(tooLong.size()), buffer, 9502},
      {"url of 2047 bytes", longest.c_str(), static_cast<int32_t>(longest.size()), buffer, 9000},
      {"good", link.c_str(), static_cast<int32_t>(link.size()), buffer, 9000},
  };
  for (const Case& c : cases) {
    std::memset(buffer, 'z', sizeof(buffer));
    EXPECT_EQ(QJParserSBase64Url(c.link, c.length, c.out), c.code) << c.what;
  }
  EXPECT_STREQ(buffer, "http://127.0.0.1/a");
}

}  // namespace
