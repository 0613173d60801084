/*
 * Runs a table of links through the parser and compares each return code, and for accepted links
 * the URL too. Good links wrap one shared URL, so a single expected value serves them all.
 */
#include "task_manager/sbase64_url.h"

#include <gtest/gtest.h>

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
    // A fresh record for each case keeps a URL decoded earlier from satisfying a later check.
    TAG_SBASE64_URL_INFO info;
    EXPECT_EQ(
        GetReallyUrlFromSBase64Url(c.link.data(), static_cast<uint32_t>(c.link.size()), &info),
        c.code)
        << c.what;
    // A refused link leaves the record untouched, so its URL is compared only on success.
    if (c.code == 9000) {
      EXPECT_EQ(info.strRealUrl, url) << c.what;
    }
  }
}

}  // namespace
