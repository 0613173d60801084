// A fixed-seed run of mutated and random inputs through every parser of
// outside text in this module. It checks what must hold for any input (no
// data beyond what was given, no '/' in a proposed file name) and, under the
// sanitizer build, that nothing reads or writes out of bounds.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "data_pipe/http_chunked_decoder.h"
#include "data_pipe/http_cookie.h"
#include "data_pipe/http_response_header.h"
#include "data_pipe/response_header_probe.h"
#include "utility/uri.h"
#include "utility/url_util.h"

namespace {

const char* const kSeeds[] = {
    "http://us:pw@h:8080/dir/movie.mp4?token=1#frag",
    "https://[::1]:443/a/../b/./c%2F..%2Fd.mkv",
    "http://h/download?file=%2Fx%2Fmovie.mkv&t=1",
    "http://h/video?ext=.mp4",
    "ftp://h/pub/a:b.txt",
    "http://h/%2E%2E",
    "a = 1 ; Path=/x ; Secure ; HttpOnly ; Max-Age=60; Domain=Site.TEST",
    "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 100-199/1000\r\nContent-Length: 100\r\n"
    "Content-Disposition: attachment; filename*=UTF-8''a%2Fb.mp4; filename=\"=?x?B?Li4vYQ==?=\"\r\n"
    "Set-Cookie: a=1; Domain=.x\r\nTransfer-Encoding: chunked\r\nLocation: ../x\r\n\r\n",
    "HTTP/1.0 200 OK\nContent-Disposition: attachment; filename=\"=?x?Q?=2F=2E=2E?=\"\n\n",
    "1a;name=value\r\nabcdefghijklmnopqrstuvwxyz\r\n3\r\nxyz\r\n0\r\nTrailer: t\r\n\r\n",
    "4\nwiki\r\n5\npedia\r\n0\nT: 1\n\n",
};

const char* const kTokens[] = {
    "%2F",    "%2f", "/",  "..",     "\\", "%5C",      "\r\n",      "\n",         ";",
    "=",      "?",   "&",  "%",      ":",  "@",        "filename=", "filename*=", "=?u?B?",
    "=?u?Q?", "'",   "\"", "bytes ", "-",  "7fffffff", "80000000",  "\0"};

class Mutator {
 public:
  explicit Mutator(uint32_t seed) : m_rng(seed) {}

  std::string Next() {
    if (Pick(8) == 0) return RandomBytes(Pick(64));
    std::string s = kSeeds[Pick(std::size(kSeeds))];
    for (size_t n = 1 + Pick(6); n > 0; --n) Mutate(s);
    return s;
  }

  size_t Pick(size_t n) {
    return n == 0 ? 0 : std::uniform_int_distribution<size_t>(0, n - 1)(m_rng);
  }

 private:
  std::string RandomBytes(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += static_cast<char>(Pick(256));
    return s;
  }

  void Mutate(std::string& s) {
    const size_t at = Pick(s.size() + 1);
    switch (Pick(5)) {
      case 0:
        if (!s.empty()) s[Pick(s.size())] = static_cast<char>(Pick(256));
        break;
      case 1:
        s.erase(at, Pick(8));
        break;
      case 2: {
        const char* token = kTokens[Pick(std::size(kTokens))];
        s.insert(at, token[0] == '\0' ? std::string(1, '\0') : std::string(token));
        break;
      }
      case 3:
        s.insert(at, RandomBytes(1 + Pick(4)));
        break;
      default:
        if (!s.empty()) s.insert(at, s.substr(Pick(s.size()), Pick(16)));
        break;
    }
  }

  std::mt19937 m_rng;
};

void Header(const std::string& text) {
  HttpResponseHeader* h =
      new HttpResponseHeader(nullptr, text.data(), static_cast<uint32_t>(text.size()));
  h->addReference();
  const std::string name = ProbeResponseHeader(*h);
  EXPECT_EQ(name.find('/'), std::string::npos) << name;
  h->removeReference();
}

void Chunked(std::string text, Mutator& m) {
  HttpChunkedDecoder decoder;
  size_t start = 0;
  while (start < text.size()) {
    const size_t len = 1 + m.Pick(text.size() - start);
    int n = decoder.FilterBuf(&text[start], static_cast<int>(len));
    if (n < 0) break;
    ASSERT_LE(static_cast<size_t>(n), len);
    start += len;
  }
}

TEST(ProtocolRandomInputTest, FixedSeedRun) {
  Mutator m(20261217);
  for (int i = 0; i < 50000; ++i) {
    const std::string text = m.Next();
    Uri uri;
    if (Uri::ParseUrl(text, uri)) {
      (void)uri.to_string();
      (void)uri.domain();
      Uri next;
      Uri::RedirectTo(uri, m.Next(), next);
      (void)next.to_noauth_string();
    }
    std::string name;
    url::GetFileNameByUrl(text, name);
    ASSERT_EQ(name.find('/'), std::string::npos) << text;
    HttpCookie cookie("site.test", "");
    if (HttpCookie::ConvertStringToCookie(text, cookie)) (void)cookie.DomainMatch(text);
    Header(text);
    Chunked(text, m);
  }
}

}  // namespace
