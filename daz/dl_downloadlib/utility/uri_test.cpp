#include "utility/uri.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

struct ParseCase {
  const char* name;
  const char* url;
  const char* schema;
  const char* user;
  const char* password;
  const char* host;
  uint16_t port;
  const char* full_path;
};

class UriParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(UriParseTest, SplitsIntoFields) {
  const ParseCase& c = GetParam();
  Uri uri;
  ASSERT_TRUE(Uri::ParseUrl(c.url, uri));
  EXPECT_EQ(uri.schema(), c.schema);
  EXPECT_EQ(uri.user(), c.user);
  EXPECT_EQ(uri.password(), c.password);
  EXPECT_EQ(uri.host(), c.host);
  EXPECT_EQ(uri.port(), c.port);
  EXPECT_EQ(uri.full_path(), c.full_path);
}

INSTANTIATE_TEST_SUITE_P(
    Urls, UriParseTest,
    ::testing::Values(
        ParseCase{"UpperSchemeAuthPortFragmentBlanks", " \t HTTP://us:pw@H:8080/a?b=1#frag \r\n",
                  "http://", "us", "pw", "H", 8080, "/a?b=1"},
        ParseCase{"NothingAfterHost", "http://h", "http://", "", "", "h", 80, "/"},
        ParseCase{"QueryRightAfterHost", "http://h?x=1", "http://", "", "", "h", 80, "?x=1"},
        ParseCase{"FragmentRightAfterHost", "http://h#f", "http://", "", "", "h", 80, ""},
        ParseCase{"Ipv6WithPort", "http://[::1]:8080/x", "http://", "", "", "[::1]", 8080, "/x"},
        ParseCase{"Ipv6WithoutPort", "https://[::1]/", "https://", "", "", "[::1]", 443, "/"},
        ParseCase{"PortWraps", "http://h:70000/", "http://", "", "", "h", 4464, "/"},
        ParseCase{"FtpsDefaultPort", "ftps://h/f", "ftps://", "", "", "h", 990, "/f"},
        ParseCase{"FtpDefaultPort", "ftp://h/f", "ftp://", "", "", "h", 21, "/f"},
        ParseCase{"UnknownSchemeGets80", "rtsp://h/f", "rtsp://", "", "", "h", 80, "/f"},
        ParseCase{"PasswordHoldsAt", "http://u:p@ss@h/", "http://", "u", "p@ss", "h", 80, "/"},
        ParseCase{"UserWithoutPassword", "ftp://anon@h/", "ftp://", "anon", "", "h", 21, "/"},
        ParseCase{"AtInPathIsNotUserInfo", "http://h/a@b", "http://", "", "", "h", 80, "/a@b"}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

TEST(UriParse, RejectsWhatIsNotAnAbsoluteUrl) {
  const char* bad[] = {"/just/a/path", "://h/",        "ht",           "http://",
                       "http:///x",    "http://?q",    "http://[::1",  "http://[::1/x",
                       "http://h:/",   "http://h:8a/", "http://h:-1/", "x.html"};
  for (const char* text : bad) {
    Uri uri;
    EXPECT_FALSE(Uri::ParseUrl(text, uri)) << text;
  }
}

TEST(UriParse, EmptyTextGivesTheEmptyUri) {
  Uri uri;
  ASSERT_TRUE(Uri::ParseUrl("http://u:p@h:81/x", uri));
  ASSERT_TRUE(Uri::ParseUrl("", uri));
  EXPECT_EQ(uri, Uri());
  EXPECT_EQ(uri.port(), 0);
  EXPECT_EQ(uri.to_string(), "");
}

TEST(UriParse, HugePortTextDoesNotOverflow) {
  Uri uri;
  ASSERT_TRUE(Uri::ParseUrl("http://h:99999999999999999999999/", uri));
  // 10^23 - 1 modulo 65536, as python3 computes it.
  EXPECT_EQ(uri.port(), static_cast<uint16_t>(65535));
}

TEST(UriCompose, WritesPortOnlyWhenNotDefault) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"ftps://h/f", "ftps://h/f"},       {"ftp://h:990/f", "ftp://h:990/f"},
      {"HTTPS://h:443", "https://h/"},    {"http://h:8080/a?b#c", "http://h:8080/a?b"},
      {"http://u:p@h/", "http://u:p@h/"},
  };
  for (const auto& c : cases) {
    Uri uri;
    ASSERT_TRUE(Uri::ParseUrl(c.in, uri)) << c.in;
    EXPECT_EQ(uri.to_string(), c.out) << c.in;
  }
}

TEST(UriCompose, UserInformationAndNoauthForm) {
  Uri uri;
  ASSERT_TRUE(Uri::ParseUrl("http://h:8080/x", uri));
  EXPECT_FALSE(uri.set_authorize_info("", "pw"));
  EXPECT_EQ(uri.to_string(), "http://h:8080/x");
  EXPECT_TRUE(uri.set_authorize_info("u", ""));
  EXPECT_EQ(uri.to_string(), "http://u:@h:8080/x");
  EXPECT_EQ(uri.to_noauth_string(), "http://h:8080/x");

  // A password alone still writes the user information.
  Uri only_pw;
  ASSERT_TRUE(Uri::ParseUrl("http://:secret@h/", only_pw));
  EXPECT_EQ(only_pw.to_string(), "http://:secret@h/");
  EXPECT_EQ(only_pw.to_noauth_string(), "http://h/");
}

TEST(UriCompose, RoundTripsThroughParse) {
  const char* urls[] = {"http://u:p@h:81/a/b?c=d", "https://[::1]:8443/x", "ftp://h/",
                        "http://h?x=1"};
  for (const char* text : urls) {
    Uri a, b;
    ASSERT_TRUE(Uri::ParseUrl(text, a));
    ASSERT_TRUE(Uri::ParseUrl(a.to_string(), b)) << a.to_string();
    EXPECT_EQ(a, b) << text;
  }
}

TEST(UriSchema, TypesAndDefaultPorts) {
  EXPECT_EQ(Uri::schema_type_for("http://"), SCHEMA_HTTP);
  EXPECT_EQ(Uri::schema_type_for("FTP://"), SCHEMA_FTP);
  EXPECT_EQ(Uri::schema_type_for("Https://"), SCHEMA_HTTPS);
  EXPECT_EQ(Uri::schema_type_for("ftps://"), SCHEMA_FTPS);
  EXPECT_EQ(Uri::schema_type_for("http"), SCHEMA_UNKNOWN);
  EXPECT_EQ(Uri::schema_type_for(""), SCHEMA_UNKNOWN);
  EXPECT_EQ(static_cast<int>(SCHEMA_HTTP), 0);
  EXPECT_EQ(static_cast<int>(SCHEMA_FTP), 1);
  EXPECT_EQ(static_cast<int>(SCHEMA_HTTPS), 3);
  EXPECT_EQ(static_cast<int>(SCHEMA_FTPS), 8);
  EXPECT_EQ(static_cast<int>(SCHEMA_UNKNOWN), 10);
  EXPECT_EQ(Uri::default_port_for(SCHEMA_HTTP), 80);
  EXPECT_EQ(Uri::default_port_for(SCHEMA_FTP), 21);
  EXPECT_EQ(Uri::default_port_for(SCHEMA_HTTPS), 443);
  EXPECT_EQ(Uri::default_port_for(SCHEMA_FTPS), 990);
  EXPECT_EQ(Uri::default_port_for(SCHEMA_UNKNOWN), 80);

  Uri uri;
  ASSERT_TRUE(Uri::ParseUrl("https://h:443/", uri));
  EXPECT_TRUE(uri.is_default_port());
  uri.set_port(80);
  EXPECT_FALSE(uri.is_default_port());
}

TEST(UriRedirect, ResolvesAgainstBase) {
  struct {
    const char* name;
    const char* base;
    const char* location;
    const char* result;
  } cases[] = {
      {"sibling", "http://u:p@h:81/a/b/c.html", "x.html", "http://u:p@h:81/a/b/x.html"},
      {"dot", "http://h/a/b/c.html", "./x.html", "http://h/a/b/x.html"},
      {"dotdot", "http://h/a/b/c.html", "../x.html", "http://h/a/x.html"},
      {"climbs twice", "http://h/a/b/c", "../../x", "http://h/x"},
      {"climbs past root", "http://h/a/b", "../../../x", "http://h/x"},
      {"absolute path", "http://h:81/a/b", "/y?q=1", "http://h:81/y?q=1"},
      {"double slash stays a path", "http://h/a", "//h2/x", "http://h//h2/x"},
      {"absolute url", "http://h/a", "https://other:8443/z", "https://other:8443/z"},
      {"base at root", "http://h/", "x", "http://h/x"},
      {"base without path", "http://h?q", "x", "http://h/x"},
      {"query in base with slash", "http://h/d/f?u=/v/w", "x", "http://h/d/x"},
  };
  for (const auto& c : cases) {
    Uri base, out;
    ASSERT_TRUE(Uri::ParseUrl(c.base, base)) << c.name;
    Uri::RedirectTo(base, c.location, out);
    EXPECT_EQ(out.to_string(), c.result) << c.name;
  }
}

TEST(UriRedirect, OutMayBeTheBase) {
  Uri uri;
  ASSERT_TRUE(Uri::ParseUrl("http://h/a/b/c", uri));
  Uri::RedirectTo(uri, "../x", uri);
  EXPECT_EQ(uri.full_path(), "/a/x");
}

TEST(UriRedirect, EmptyLocationGivesTheEmptyUri) {
  Uri base, out;
  ASSERT_TRUE(Uri::ParseUrl("http://h/a", base));
  Uri::RedirectTo(base, "", out);
  EXPECT_EQ(out, Uri());
}

TEST(UriPaths, FilePositionPathParentAndQuery) {
  EXPECT_EQ(Uri::get_file_pos("/a/b/c.txt"), 4u);
  EXPECT_EQ(Uri::get_file_pos("/a/b?x=/y/z"), 2u);
  EXPECT_EQ(Uri::get_file_pos("\\a\\b"), 2u);
  EXPECT_EQ(Uri::get_file_pos("/get?url=http://h/f/g"), 19u);
  EXPECT_EQ(Uri::get_file_pos("noslash"), Uri::kNoPos);
  EXPECT_EQ(Uri::get_file_pos("?x=/y"), Uri::kNoPos);

  Uri uri;
  ASSERT_TRUE(Uri::ParseUrl("http://h/a/b/c.txt?k=v#frag", uri));
  EXPECT_EQ(uri.path(), "/a/b");
  EXPECT_EQ(uri.get_parent().full_path(), "/a/b");
  EXPECT_EQ(uri.get_parent().host(), "h");
  EXPECT_EQ(uri.query(), "k=v");

  uri.set_full_path("/top");
  EXPECT_EQ(uri.path(), "");
  uri.set_full_path("/p?a=1#x?y");
  EXPECT_EQ(uri.query(), "a=1");
  uri.set_full_path("/p");
  EXPECT_EQ(uri.query(), "");
}

TEST(UriPaths, QueryIntoMap) {
  Uri uri;
  ASSERT_TRUE(Uri::ParseUrl("http://h/p?a=1&b=&=3&c&d=x=y&a=2&e=%41", uri));
  std::map<std::string, std::string> out;
  uri.query(out);
  const std::map<std::string, std::string> expected = {
      {"a", "2"}, {"b", ""}, {"d", "x=y"}, {"e", "%41"}};
  EXPECT_EQ(out, expected);
}

TEST(UriDomain, RegistrableDomain) {
  struct {
    const char* host;
    const char* domain;
  } cases[] = {
      {"a.b.com", "b.com"},
      {"a.b.com.cn", "b.com.cn"},
      {"b.com.cn", "b.com.cn"},
      {"a.b.cn", "b.cn"},
      {"localhost", "localhost"},
      {"b.COM", "b.COM"},
      {"x.y.Net", "y.Net"},
      {"com.cn", "com.cn"},
      {".com", ".com"},
      {"a.", "a."},
      {"cn", "cn"},
      {"1.2.3.4", "3.4"},
      {"a.b.org.uk", "b.org.uk"},
  };
  for (const auto& c : cases) {
    Uri uri;
    uri.set_host(c.host);
    EXPECT_EQ(uri.domain(), c.domain) << c.host;
  }
  EXPECT_TRUE(is_class_top_domain("MUSEUM"));
  EXPECT_FALSE(is_class_top_domain("cn"));
  EXPECT_FALSE(is_class_top_domain("co"));
  EXPECT_FALSE(is_class_top_domain(std::string("com\0x", 5)));
}

TEST(UriHost, RelevantToSuffix) {
  Uri uri;
  uri.set_host("a.b.com");
  EXPECT_TRUE(uri.is_host_relevant_to("b.com"));
  EXPECT_TRUE(uri.is_host_relevant_to("a.b.com"));
  EXPECT_FALSE(uri.is_host_relevant_to("ab.com"));
  EXPECT_FALSE(uri.is_host_relevant_to("B.com"));
  EXPECT_FALSE(uri.is_host_relevant_to(""));
  EXPECT_FALSE(uri.is_host_relevant_to("x.a.b.com"));
  EXPECT_TRUE(uri.is_host_relevant_to("b.comXYZ", 5));
  uri.set_host("ab.com");
  EXPECT_FALSE(uri.is_host_relevant_to("b.com"));
}

TEST(UriChars, ClassesAndTrimming) {
  for (int c = 0; c < 256; ++c) {
    const bool expected =
        c < 32 || c == 127 ||
        std::string(" \"#%<>[\\]^`{|}~").find(static_cast<char>(c)) != std::string::npos;
    EXPECT_EQ(Uri::need_escape(static_cast<unsigned char>(c)), expected) << c;
    EXPECT_EQ(Uri::is_reserved(static_cast<unsigned char>(c)),
              c != 0 && std::string("$&+,/:;=?@").find(static_cast<char>(c)) != std::string::npos)
        << c;
  }
  EXPECT_TRUE(Uri::is_digit('7'));
  EXPECT_FALSE(Uri::is_digit('a'));
  EXPECT_TRUE(Uri::is_alpha('Z'));
  EXPECT_FALSE(Uri::is_alpha(0xC3));

  std::string s = " \t\n\v\f\rx y\r\n \t";
  Uri::trim_pre_space(s);
  EXPECT_EQ(s, "x y\r\n \t");
  Uri::trim_last_space(s);
  EXPECT_EQ(s, "x y");
  std::string blank = " \t ";
  Uri::trim_last_space(blank);
  EXPECT_EQ(blank, "");
}

TEST(UriEquality, ComparesAllSixFields) {
  Uri a, b;
  ASSERT_TRUE(Uri::ParseUrl("http://u:p@h:81/x", a));
  b = a;
  EXPECT_EQ(a, b);
  b.set_password("q");
  EXPECT_NE(a, b);
  b = a;
  b.set_port(82);
  EXPECT_NE(a, b);
  b = a;
  b.set_full_path("/X");
  EXPECT_NE(a, b);
}

}  // namespace
