#include "utility/url_secret_parts.h"

#include <gtest/gtest.h>

namespace {

TEST(UrlSecretParts, SplitsUserInformationAndQueryAndJoinsBackExactly) {
  struct Case {
    const char* url;
    const char* userInfo;
    const char* query;
    const char* pub;
    bool hasAt, hasQuery;
  } cases[] = {
      {"http://u:p@h:8080/a/b?t=1&x=2#f", "u:p", "t=1&x=2#f", "http://h:8080/a/b", true, true},
      {"http://h/a", "", "", "http://h/a", false, false},
      {"http://@h/a?", "", "", "http://h/a", true, true},
      {"http://h/p@th?q=a@b", "", "q=a@b", "http://h/p@th", false,
       true},                                              // '@' in the path is no user information
      {"http://u@h?q", "u", "q", "http://h", true, true},  // no path
      {"http://a:b@c@h/x", "a:b@c", "", "http://h/x", true, false},  // the last '@' before the host
      {"http://h/a#frag?notquery", "", "", "http://h/a#frag?notquery", false, false},
      {"ftp://u:p@h", "u:p", "", "ftp://h", true, false},
      {"u:p@h/a?x", "u:p", "x", "h/a", true, true},  // no scheme
      {"", "", "", "", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    UrlSecretParts p = UrlSecretParts::Split(c.url);
    EXPECT_EQ(c.userInfo, p.userInfo);
    EXPECT_EQ(c.query, p.query);
    EXPECT_EQ(c.pub, p.Public());
    EXPECT_EQ(c.hasAt, p.hasAt);
    EXPECT_EQ(c.hasQuery, p.hasQuery);
    EXPECT_EQ(c.url, p.Join());
  }
}

}  // namespace
