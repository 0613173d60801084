// The resource's cookie jar against servers that set cookies without end:
// many new names per response, one name whose value changes every time,
// oversized values, and many domains.
#include "http_pipe/http_resource.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

Uri Parse(const std::string& url) {
  Uri uri;
  EXPECT_TRUE(Uri::ParseUrl(url, uri)) << url;
  return uri;
}

// The cookies one Set-Cookie-heavy response hands to the resource.
std::vector<HttpCookie> Response(const std::string& domain, size_t count,
                                 const std::string& prefix) {
  std::vector<HttpCookie> cookies;
  cookies.reserve(count);
  for (size_t i = 0; i < count; ++i)
    cookies.emplace_back(domain, prefix + std::to_string(i), "v" + std::to_string(i));
  return cookies;
}

size_t Count(const std::string& field, char c) {
  size_t n = 0;
  for (char x : field) n += x == c;
  return n;
}

TEST(HttpResourceCookieTest, ElevenThousandNewCookiesPerResponseStayBounded) {
  const Uri uri = Parse("http://files.example.test/a.bin");
  HttpResource resource(nullptr, nullptr, nullptr, uri, nullptr);
  resource.SetCookie("task=1");
  for (int response = 0; response < 8; ++response) {
    resource.OnGetCookies(Response(uri.domain(), 11000, "r" + std::to_string(response) + "_"), uri);
    ASSERT_LE(resource.cookies().size(), HttpResource::kMaxCookiesPerDomain + 1) << response;
  }
  std::string field;
  resource.GetCookie(uri, field);
  EXPECT_LE(field.size(), HttpResource::kMaxCookieFieldBytes);
  // The task's cookie and the first cookies the server set are kept.
  EXPECT_EQ(field.rfind("task=1;r0_0=v0;r0_1=v1;", 0), 0u) << field.substr(0, 80);
  EXPECT_EQ(Count(field, '='), resource.cookies().size());
}

TEST(HttpResourceCookieTest, AChangedValueReplacesTheCookie) {
  const Uri uri = Parse("http://files.example.test/a.bin");
  HttpResource resource(nullptr, nullptr, nullptr, uri, nullptr);
  resource.OnGetCookies({HttpCookie(uri.domain(), "keep", "1")}, uri);
  for (int response = 0; response < 1000; ++response) {
    HttpCookie session(uri.domain(), "");
    ASSERT_TRUE(
        HttpCookie::ConvertStringToCookie("sid=" + std::to_string(response) + "; Path=/", session));
    resource.OnGetCookies({session}, uri);
  }
  std::string field;
  resource.GetCookie(uri, field);
  EXPECT_EQ(field, "keep=1;sid=999");
  // Another path is another cookie.
  HttpCookie other(uri.domain(), "");
  ASSERT_TRUE(HttpCookie::ConvertStringToCookie("sid=x; Path=/other", other));
  resource.OnGetCookies({other}, uri);
  EXPECT_EQ(resource.cookies().size(), 3u);
}

TEST(HttpResourceCookieTest, LineBreaksNeverReachTheCookieField) {
  const Uri uri = Parse("http://files.example.test/a.bin");
  HttpResource resource(nullptr, nullptr, nullptr, uri, nullptr);
  struct Case {
    std::string name, value;
    bool stored;
  };
  for (const Case& c : {Case{"ok", "1", true}, Case{"e", std::string("a\rX-Injected: 1"), false},
                        Case{"e\r", "", false}, Case{"n", std::string("a\nb"), false},
                        Case{"z", std::string("a\0b", 3), false}}) {
    EXPECT_EQ(resource.SetCookie(HttpCookie(uri.domain(), c.name, c.value)), c.stored)
        << c.name << c.value;
  }
  std::string field;
  resource.GetCookie(uri, field);
  EXPECT_EQ(field, "ok=1");
}

TEST(HttpResourceCookieTest, SizeAndCountLimits) {
  const Uri uri = Parse("http://files.example.test/a.bin");
  HttpResource resource(nullptr, nullptr, nullptr, uri, nullptr);
  struct Case {
    size_t valueBytes;
    bool stored;
  };
  for (const Case& c : {Case{HttpResource::kMaxCookieBytes - 2, true},
                        Case{HttpResource::kMaxCookieBytes - 1, false}, Case{1 << 20, false}}) {
    const size_t before = resource.cookies().size();
    // Name "n0" or "n1" plus the value: 4096 bytes in all is the largest kept.
    EXPECT_EQ(resource.SetCookie(HttpCookie(uri.domain(), "n" + std::to_string(before),
                                            std::string(c.valueBytes, 'x'))),
              c.stored)
        << c.valueBytes;
    EXPECT_EQ(resource.cookies().size(), before + (c.stored ? 1 : 0));
  }
  // 3000 in all, whatever the number of domains.
  for (int d = 0; d < 200; ++d) {
    for (const HttpCookie& c : Response("h" + std::to_string(d) + ".example.test", 60, "c"))
      resource.SetCookie(c);
  }
  EXPECT_EQ(resource.cookies().size(), HttpResource::kMaxCookies);
  // A stored cookie can still change when the jar is full.
  EXPECT_TRUE(resource.SetCookie(HttpCookie("h0.example.test", "c0", "new")));
  EXPECT_FALSE(resource.SetCookie(HttpCookie("h0.example.test", "c99", "new")));
  // Every field built from a full jar stays bounded.
  std::string field;
  resource.GetCookie(Parse("http://h0.example.test/"), field);
  EXPECT_NE(field.find("c0=new"), std::string::npos);
  EXPECT_LE(field.size(), HttpResource::kMaxCookieFieldBytes);
  // A cleared jar takes cookies again.
  resource.ResetDownloadInfo();
  EXPECT_TRUE(resource.SetCookie(HttpCookie("h0.example.test", "c99", "new")));
}

}  // namespace
