#include "common/daz_common.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "common/daz_common_settings.h"
#include "utility/python_oracle_test_util.h"

namespace {

std::string Take(char* p, size_t n) {
  std::string s(p, n);
  free(p);
  return s;
}

TEST(DazStrTest, DupReusesOrReallocatesByRecordedLength) {
  struct Case {
    size_t have, copy;
    bool reuse;
  } cases[] = {{1000, 200, false}, {150, 100, true}, {100, 20, true}, {10, 20, false}};
  for (const Case& c : cases) {
    daz_str s{};
    ASSERT_EQ(0, daz_STR_DUP(&s, std::string(c.have, 'x').c_str()));
    char* before = s.str;
    ASSERT_EQ(0, daz_STR_DUP(&s, std::string(c.copy, 'y').c_str()));
    EXPECT_EQ(c.reuse, s.str == before) << c.have << " <- " << c.copy;
    EXPECT_EQ(c.copy, s.len);
    EXPECT_EQ(std::string(c.copy, 'y'), s.str);
    daz_str_free(&s);
    EXPECT_EQ(nullptr, s.str);
    EXPECT_EQ(0u, s.len);
  }
  daz_str empty{}, dst{};
  EXPECT_EQ(-3, daz_STR_DUP(&dst, &empty));
  EXPECT_EQ(-3, daz_STR_DUP(nullptr, "a"));
  EXPECT_EQ(-3, daz_STR_DUP(&dst, (const char*)nullptr));
  daz_str_free(nullptr);
  EXPECT_EQ(0u, daz_strlen(nullptr, 5));
  EXPECT_EQ(3u, daz_strlen("abcdef", 3));
}

TEST(DazCommonTest, FileNamesAndTextHelpers) {
  char* out = nullptr;
  uint32_t len = 0;
  const char src[] = "a/b:c\\d\te\n";
  EXPECT_EQ(8u, daz_getValidFileName(&out, &len, src));
  EXPECT_EQ("a_b_c_de", Take(out, len));
  EXPECT_EQ(255u, daz_getValidFileName(&out, &len, std::string(300, 'n').c_str()));
  free(out);
  EXPECT_EQ(0u, daz_getValidFileName(&out, &len, ""));
  EXPECT_EQ(0u, daz_getValidFileName(&out, &len, nullptr));

  struct {
    const char* name;
    bool valid;
  } names[] = {{"", false},     {"movie.mkv", true}, {"a:b", false}, {"a/b", false},
               {"a\\b", false}, {"a\tb", false},     {"a\nb", false}};
  for (auto& n : names) EXPECT_EQ(n.valid, daz_fileNameValid(n.name)) << n.name;
  EXPECT_FALSE(daz_fileNameValid(nullptr));

  uint32_t count = 9;
  uint8_t* bytes = daz_hex2Byte("abc", &count);
  ASSERT_EQ(1u, count);
  EXPECT_EQ(0xAB, bytes[0]);
  free(bytes);
  free(daz_hex2Byte("", &count));
  EXPECT_EQ(0u, count);
  EXPECT_EQ(nullptr, daz_hex2Byte(nullptr, &count));

  char buf[] = "a+b%41%zz";
  EXPECT_EQ(7u, offline_urldecode(buf, 9));
  EXPECT_STREQ("a bA%zz", buf);
  char tail[] = "x%4";
  EXPECT_EQ(3u, offline_urldecode(tail, 3));
  EXPECT_STREQ("x%4", tail);

  char dest[16] = {0};
  char movie[] = "Movie.MKV";
  EXPECT_EQ(0, offline_get_file_suffix(dest, movie));
  EXPECT_STREQ("mkv", dest);
  EXPECT_STREQ("Movie.mkv", movie);
  char other[16] = {0};
  char notes[] = "notes.xyz";
  EXPECT_EQ(0, offline_get_file_suffix(other, notes));
  EXPECT_STREQ("", other);
  char noext[] = "noext";
  EXPECT_EQ(-2, offline_get_file_suffix(other, noext));
  EXPECT_EQ(-1, offline_get_file_suffix(nullptr, noext));

  struct {
    const char* text;
    int ok;
  } utf8[] = {{"", 1},     {"\xC3\xA9", 1}, {"\xC3", 0},
              {"\x80", 0}, {"ab\xF8", 0},   {"\xE2\x82\xAC", 1}};
  for (auto& u : utf8) EXPECT_EQ(u.ok, IsUTF8(u.text)) << u.text;

  char block[64];
  char* w = block;
  putStr(&w, std::string("hello"));
  putStr(&w, 3, "ab");
  char* r = block;
  char got[8];
  EXPECT_TRUE(getStr(&r, got, sizeof(got)));
  EXPECT_STREQ("hello", got);
  EXPECT_TRUE(getStr(&r, got, sizeof(got)));
  EXPECT_STREQ("ab", got);
  EXPECT_EQ(w, r);
  char* none = nullptr;
  EXPECT_FALSE(getStr(&none, got, sizeof(got)));

  EXPECT_EQ(UINT64_MAX, daz_getAvailableSpace(nullptr));
  EXPECT_EQ(UINT64_MAX, daz_getAvailableSpace("/no/such/dir/at/all"));
  EXPECT_NE(UINT64_MAX, daz_getAvailableSpace("/tmp"));
  EXPECT_STREQ("127.0.0.1", daz_inet_ntoa(htonl(0x7F000001)));
  EXPECT_GT(daz_currentMs(), 1600000000000LL);
}

TEST(DazCommonTest, RemoveAllRemovesATree) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "daz_common_XXXXXX").string();
  ASSERT_NE(nullptr, mkdtemp(tmpl.data()));
  std::string root = tmpl;
  ASSERT_EQ(0, mkdir((root + "/a").c_str(), 0700));
  FILE* f = fopen((root + "/a/f").c_str(), "w");
  fclose(f);
  ASSERT_EQ(0, symlink("/tmp", (root + "/a/link").c_str()));
  EXPECT_EQ(0, daz_removeAll(root.c_str()));
  EXPECT_NE(0, access(root.c_str(), F_OK));
  EXPECT_EQ(0, access("/tmp", F_OK));  // the link was not followed
  EXPECT_EQ(-1, daz_removeAll(root.c_str()));
}

TEST(DazCommonTest, CidUrlsMatchPythonFromTheFormat) {
  dazCommonSettings& s = daz_common_settings();
  const dazCommonSettings saved = s;
  s.cidServerHost = "cid.example.test";
  s.tidFixed32 = -5;
  s.tidFixed64 = 0x0123456789ABCDEFull;
  struct {
    const char* name;
    const char* cid;
    const char* gcid;
    uint64_t size;
  } cases[] = {
      {"movie one.mkv", "0123456789abcdef0123456789ABCDEF01234567",
       "FFEEDDCCBBAA99887766554433221100FFEEDDCC", 0x1122334455667788ull},
      {"\xE4\xB8\xAD~a!b*(c)'+&=.txt", nullptr, nullptr, 5},
      {"x", "zz23", "01", 0},
  };
  std::string script =
      "import base64,hashlib,struct,urllib.parse\n"
      "def h(t):\n"
      "  out=bytearray(20)\n"
      "  if t is None: return bytes(out)\n"
      "  for i in range(20):\n"
      "    p=t[2*i:2*i+2]\n"
      "    if len(p)<2: break\n"
      "    try: out[i]=int(p,16)\n"
      "    except ValueError: pass\n"
      "  return bytes(out)\n"
      "def url(name,cid,gcid,size):\n"
      "  fid=base64.b64encode(h(cid)+struct.pack('<Q',size)+h(gcid)).decode()\n"
      "  "
      "tid=hashlib.md5(struct.pack('<iIQ',-5,size&0xffffffff,0x0123456789ABCDEF)).hexdigest()."
      "upper()\n"
      "  return "
      "'http://cid.example.test/%s?fid=%s&mid=666&threshold=150&tid=%s&srcid=4&verno=1&dt=1'%("
      "urllib.parse.quote_plus(name,safe='~'),fid,tid)\n";
  for (auto& c : cases) {
    auto lit = [](const char* t) {
      return t ? "bytes(" + PythonBytesLiteral(t) + ").decode()" : std::string("None");
    };
    script += "print(url(" + PythonBytesLiteral(c.name) + ".decode()," + lit(c.cid) + "," +
              lit(c.gcid) + "," + std::to_string(c.size) + "))\n";
  }
  auto out = RunPythonOracle(script);
  ASSERT_TRUE(out.has_value());
  auto lines = SplitOracleLines(*out);
  ASSERT_EQ(3u, lines.size());
  for (size_t i = 0; i < 3; ++i) {
    std::string url = daz_generateCidUrl(cases[i].name, cases[i].cid, cases[i].gcid, cases[i].size);
    EXPECT_EQ(lines[i], url);
    std::string fid = daz_getFidFromUrl(url);
    EXPECT_EQ(68u, fid.size());
    EXPECT_EQ(0u, fid.rfind("fid=", 0));
  }
  EXPECT_EQ("", daz_generateCidUrl(nullptr, "00", "00", 1));
  EXPECT_EQ("", daz_getFidFromUrl("http://h/x?a=b"));
  EXPECT_EQ("fid=abc&x=1", daz_getFidFromUrl("http://h/x?fid=abc&x=1"));
  s = saved;
}

TEST(DazCommonTest, UrlsForLogsLoseUserInfoAndQuery) {
  struct {
    const char* url;
    const char* logged;
  } cases[] = {
      {"http://user:secret@example.com/a/b.mkv?token=SIGNED#frag", "http://example.com/a/b.mkv"},
      {"https://example.com:8443/p?x=1", "https://example.com:8443/p"},
      {"ftp://u:p@host/file", "ftp://host/file"},
      {"user:pw@x?q", "x"},
      {"", ""},
  };
  for (auto& c : cases) EXPECT_EQ(c.logged, UrlForLog(std::string(c.url))) << c.url;
}

}  // namespace
