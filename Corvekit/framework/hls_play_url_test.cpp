#include "Corvekit/framework/hls_play_url.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "utility/base64.h"

namespace corvekit {
namespace {

std::string PythonMd5(const std::string& text) {
  setenv("MD5_TEXT", text.c_str(), 1);
  std::string out;
  if (FILE* p = popen("python3 -c \"import "
                      "hashlib,os;print(hashlib.md5(os.environb[b'MD5_TEXT']).hexdigest())\"",
                      "r")) {
    char buf[128] = {};
    if (fgets(buf, sizeof buf, p) != nullptr) out = buf;
    pclose(p);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

const std::string kBase = "http://127.0.0.1:9000/hls/play?";

TEST(HlsPlayUrlTest, PlaylistUrlAloneGivesEmptyTextsAndTheMd5Key) {
  const std::string playlist = "http://cdn.example/v/index.m3u8?sign=1";
  ParsePlayUrlInfo info;
  ASSERT_TRUE(HlsPlayUrl::ParseVodPlayUrl(kBase + "ur=" + Base64Encode(playlist), info));
  EXPECT_EQ(info.url, playlist);
  EXPECT_EQ(info.user, "");
  EXPECT_EQ(info.password, "");
  EXPECT_EQ(info.cookie, "");
  EXPECT_EQ(info.refUrl, "");
  EXPECT_EQ(info.key, PythonMd5(playlist));
  EXPECT_EQ(info.concurrency, 3u);
}

TEST(HlsPlayUrlTest, Rules) {
  const std::string ur = "ur=" + Base64Encode("http://h/a.m3u8");
  struct Case {
    const char* name;
    std::string url;
    bool ok;
  };
  // A Base64 text of exactly 2048 bytes, and one of 2049.
  std::string longest = Base64Encode(std::string(1536, 'u'));
  const std::vector<Case> cases = {
      {"empty ur", kBase + "ur=", false},
      {"no ur", kBase + "us=" + Base64Encode("u"), false},
      {"2048 bytes", kBase + "ur=" + longest, true},
      {"2049 bytes", kBase + "ur=" + longest + "A", false},
      {"ur not base64", kBase + "ur=!!!!", false},
      {"all texts",
       kBase + ur + "&us=" + Base64Encode("me") + "&ps=" + Base64Encode("pw") +
           "&ck=" + Base64Encode("a=b") + "&ru=" + Base64Encode("http://r/"),
       true},
      {"empty user stays empty", kBase + ur + "&us=", true},
      {"bad cookie", kBase + ur + "&ck=%%%%", false},
      {"too long referrer", kBase + ur + "&ru=" + Base64Encode(std::string(10241, 'r')), false},
      {"not a url", "no url at all", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ParsePlayUrlInfo info;
    EXPECT_EQ(HlsPlayUrl::ParseVodPlayUrl(c.url, info), c.ok);
  }
  ParsePlayUrlInfo info;
  ASSERT_TRUE(HlsPlayUrl::ParseVodPlayUrl(cases[5].url, info));
  EXPECT_EQ(info.user, "me");
  EXPECT_EQ(info.password, "pw");
  EXPECT_EQ(info.cookie, "a=b");
  EXPECT_EQ(info.refUrl, "http://r/");
}

}  // namespace
}  // namespace corvekit
