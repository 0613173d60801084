#include "data_pipe/http_cookie.h"

#include <gtest/gtest.h>

namespace {

TEST(HttpCookieTest, ParsesNameValueAndAttributes) {
  HttpCookie c("pre.set", "");
  ASSERT_TRUE(HttpCookie::ConvertStringToCookie("a=1", c));
  EXPECT_EQ(c.name(), "a");
  EXPECT_EQ(c.value(), "1");
  EXPECT_EQ(c.domain(), "pre.set");
  EXPECT_FALSE(c.secure());
  EXPECT_FALSE(c.http_only());

  HttpCookie full("", "");
  ASSERT_TRUE(HttpCookie::ConvertStringToCookie(
      " a = 1 ; Path=/x ; Secure ; HttpOnly ; Max-Age=60 ", full));
  EXPECT_EQ(full.name(), "a");
  EXPECT_EQ(full.value(), "1");
  EXPECT_EQ(full.path(), "/x");
  EXPECT_TRUE(full.secure());
  EXPECT_TRUE(full.http_only());
  EXPECT_EQ(full.attributes().Count(), 1u);
  const std::string none;
  EXPECT_EQ(full.attributes().GetValue("Max-Age", none), "60");
}

TEST(HttpCookieTest, PieceTable) {
  struct Case {
    const char* text;
    const char* name;
    const char* value;
    const char* domain;
    bool secure;
    uint64_t attrs;
  } cases[] = {
      {"k", "k", "", "d", false, 0},
      {"=v", "", "v", "d", false, 0},
      {"k=v;", "k", "v", "d", false, 0},
      {"k=v; Expires=Wed, 21 Oct 2015 07:28:00 GMT", "k", "v", "d", false, 0},
      {"k=v; Domain=Site.TEST", "k", "v", ".site.test", false, 0},
      {"k=v; domain=.x.y", "k", "v", ".x.y", false, 0},
      {"k=v; Domain=", "k", "v", ".", false, 0},
      {"k=v; DOMAIN=z", "k", "v", "d", false, 1},
      {"k=v; Domain =z", "k", "v", "d", false, 1},
      {"k=v; SECURE", "k", "v", "d", false, 0},
      {"k=v; secure; SameSite=Lax; SameSite=Strict", "k", "v", "d", true, 1},
      {"k=\"q v\"", "k", "\"q v\"", "d", false, 0},
      {"k=a=b", "k", "a=b", "d", false, 0},
  };
  for (const Case& c : cases) {
    HttpCookie cookie("d", "");
    ASSERT_TRUE(HttpCookie::ConvertStringToCookie(c.text, cookie)) << c.text;
    EXPECT_EQ(cookie.name(), c.name) << c.text;
    EXPECT_EQ(cookie.value(), c.value) << c.text;
    EXPECT_EQ(cookie.domain(), c.domain) << c.text;
    EXPECT_EQ(cookie.secure(), c.secure) << c.text;
    EXPECT_EQ(cookie.attributes().Count(), c.attrs) << c.text;
  }
  HttpCookie untouched("d", "n", "v");
  EXPECT_FALSE(HttpCookie::ConvertStringToCookie("", untouched));
  EXPECT_EQ(untouched.name(), "n");
}

TEST(HttpCookieTest, DomainMatch) {
  HttpCookie from_attr("", "");
  HttpCookie::ConvertStringToCookie("k=v; Domain=Site.TEST", from_attr);
  HttpCookie preset("site.test", "k", "v");
  HttpCookie any("", "k", "v");
  struct {
    const HttpCookie* cookie;
    const char* host;
    bool match;
  } cases[] = {
      {&from_attr, "img.site.test", true},
      {&from_attr, "IMG.Site.Test", true},
      {&from_attr, "site.test", false},
      {&preset, "site.test", true},
      {&preset, "img.site.test", true},
      {&preset, "badsite.test", false},
      {&preset, "test", false},
      {&any, "anything", true},
      {&any, "", true},
  };
  for (const auto& c : cases) EXPECT_EQ(c.cookie->DomainMatch(c.host), c.match) << c.host;
}

TEST(HttpCookieTest, EqualityIgnoresAttributes) {
  HttpCookie a("d", "");
  HttpCookie b("d", "");
  HttpCookie::ConvertStringToCookie("k=v; Max-Age=1", a);
  HttpCookie::ConvertStringToCookie("k=v; Max-Age=2", b);
  EXPECT_TRUE(a == b);
  HttpCookie c("d", "");
  HttpCookie::ConvertStringToCookie("k=v; Secure", c);
  EXPECT_FALSE(a == c);
  HttpCookie copy = c;
  EXPECT_TRUE(copy == c);
  std::string name, value;
  HttpCookie::ParseCookieNameAndValue(" n = v ", name, value);
  EXPECT_EQ(name, " n ");
  EXPECT_EQ(value, " v ");
}

}  // namespace
