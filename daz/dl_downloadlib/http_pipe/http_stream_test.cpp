#include "http_pipe/http_stream.h"

#include <gtest/gtest.h>

#include <string>

#include "http_pipe/http_data_pipe.h"
#include "http_pipe/http_resource.h"

namespace {

Uri Parse(const std::string& text) {
  Uri uri;
  EXPECT_TRUE(Uri::ParseUrl(text, uri)) << text;
  return uri;
}

// One resource and one pipe, as the stream sees them.
struct Fixture {
  explicit Fixture(const std::string& url)
      : resource(nullptr, nullptr, nullptr, Parse(url), nullptr) {
    resource.m_strUserAgent = "ua";
    pipe = new HttpDataPipe(&resource, nullptr, nullptr, nullptr, nullptr);
    pipe->SubOpen();
  }
  ~Fixture() { delete pipe; }
  std::string Request(const range& r) {
    std::string out;
    EXPECT_EQ(pipe->stream().CreateRequestHeader(r, out), 0);
    return out;
  }
  HttpResource resource;
  HttpDataPipe* pipe;
};

std::string Field(const std::string& request, const std::string& name) {
  size_t at = request.find("\r\n" + name + ": ");
  if (at == std::string::npos) return "<none>";
  at += name.size() + 4;
  return request.substr(at, request.find("\r\n", at) - at);
}

TEST(HttpStreamTest, RequestLineAndFields) {
  Fixture f("http://h:8080/dir/a.bin?x=1");
  EXPECT_EQ(f.Request(range(100, 100)),
            "GET /dir/a.bin?x=1 HTTP/1.1\r\nUser-Agent: ua\r\nAccept-Encoding: identity\r\nHost: "
            "h:8080\r\n"
            "Connection: Keep-Alive\r\nRange: bytes=100-199\r\n\r\n");
  struct {
    range r;
    const char* value;
  } ranges[] = {{range(0, range::nlength), "<none>"},
                {range(100, range::nlength), "bytes=100-"},
                {range(100, range::nlength - 100), "bytes=100-"},
                {range(0, 1), "bytes=0-0"},
                {range(0, 0), "<none>"}};
  for (const auto& c : ranges)
    EXPECT_EQ(Field(f.Request(c.r), "Range"), c.value) << c.r.to_string();

  Fixture plain("http://h:80/a");
  EXPECT_EQ(Field(plain.Request(range(0, 10)), "Host"), "h");
}

TEST(HttpStreamTest, CredentialsAndCustomFields) {
  Fixture f("https://user@h/a");
  f.resource.m_refererUri = Parse("http://u:p@ref.test/page?q=1");
  f.resource.SetCookie("a=1; b=2");
  f.resource.m_customHeaders = {
      {"User-Agent", "custom"}, {"Referer", ""}, {"X-Extra", "1"}, {"Cookie", "c=3"}};
  const std::string req = f.Request(range(0, 10));
  EXPECT_EQ(Field(req, "Authorization"), "Basic dXNlcjo=");
  EXPECT_EQ(req.find("User-Agent: custom\r\n"), req.find("\r\n") + 2) << "replaced in first place";
  EXPECT_EQ(Field(req, "Referer"), "<none>");
  EXPECT_EQ(Field(req, "Cookie"), "c=3") << "the custom field replaces the cookie text";
  EXPECT_EQ(Field(req, "X-Extra"), "1");

  f.resource.m_customHeaders.clear();
  EXPECT_EQ(Field(f.Request(range(0, 10)), "Cookie"), "a=1;b=2");
  EXPECT_EQ(Field(f.Request(range(0, 10)), "Referer"), "http://ref.test/page?q=1");
}

TEST(HttpStreamTest, TaskCredentialsStayWithTheInitialOrigin) {
  Fixture f("https://h/a");
  f.resource.SetCookie("task=1");
  f.resource.m_customHeaders = {{"Authorization", "Bearer t"}, {"Cookie", "c=3"}, {"X-Keep", "1"}};
  for (const char* target : {"https://other.test/b", "http://h/a", "https://h:8443/a"}) {
    f.pipe->DoRedirect(target, true);  // fails for lack of a resolver; the URI moves
    const std::string req = f.Request(range(0, 10));
    EXPECT_EQ(Field(req, "Authorization"), "<none>") << target;
    EXPECT_EQ(Field(req, "Cookie"), "<none>") << target;
    EXPECT_EQ(Field(req, "X-Keep"), "1") << target;
  }
}

TEST(HttpStreamTest, RequestTargetWithLineBreaksIsRefused) {
  Fixture f("http://h/a");
  f.resource.ClearPathEncode();
  Uri bad = Parse("http://h/a");
  bad.set_full_path("/a\r\nX-Injected: 1");
  f.resource.Init(bad);
  f.resource.ClearPathEncode();
  std::string out = "x";
  EXPECT_EQ(f.pipe->stream().CreateRequestHeader(range(0, 10), out), 119233);
  EXPECT_EQ(out, "");
}

TEST(HttpStreamTest, ConnectRequest) {
  Fixture f("https://h/a");
  f.resource.m_proxyUser = "pu";
  f.resource.m_proxyPassword = "pp";
  std::string out;
  f.pipe->stream().CreateConnectHeader(out);
  EXPECT_EQ(out,
            "CONNECT h:443 HTTP/1.1\r\nUser-Agent: ua\r\nHost: h:443\r\nConnection: Keep-Alive\r\n"
            "Proxy-Connection: Keep-Alive\r\nProxy-Authorization: Basic cHU6cHA=\r\n\r\n");
}

TEST(HttpStreamTest, HeaderPiecesAndBodyAccounting) {
  Fixture f("http://h/a");
  HttpStream& s = f.pipe->stream();
  s.Reset();
  s.set_request_range(range(100, 50));
  std::string p1 = "HTTP/1.1 206 Partial\r\nContent-Range: bytes 100-149/1000\r\n";
  std::string p2 = "\r\nBODY";
  char* body = nullptr;
  EXPECT_EQ(s.RecvHeaderData(p1.data(), p1.size(), &body), 119201);
  EXPECT_EQ(s.RecvHeaderData(p2.data(), p2.size(), &body), 0);
  EXPECT_EQ(body, p2.data() + 2);
  EXPECT_EQ(s.GetRangeSupportStatus(), RSS_RANGE_MATCHED);
  range r;
  EXPECT_EQ(s.RecvData(30, r), 0);
  EXPECT_EQ(r.pos, 100u);
  EXPECT_FALSE(s.IsDataAllRecved());
  EXPECT_EQ(s.GetUncompleteRange().pos, 130u);
  EXPECT_EQ(s.RecvData(30, r), 119202);
  EXPECT_EQ(r.len, 20u);
  EXPECT_TRUE(s.IsDataAllRecved());

  s.Reset();
  s.set_request_range(range(0, range::nlength));
  std::string lf = "HTTP/1.0 200 OK\nContent-Length: 5\nAccept-Ranges: none\n\n";
  body = nullptr;
  EXPECT_EQ(s.RecvHeaderData(lf.data(), lf.size(), &body), 0);
  EXPECT_EQ(body, nullptr);
  EXPECT_EQ(s.GetRangeSupportStatus(), RSS_NOT_SUPPORTED);
  EXPECT_EQ(s.GetUncompleteRange().len, 5u);

  s.Reset();
  std::string big(HttpStream::kMaxHeaderBytes - 1, 'a');
  EXPECT_EQ(s.RecvHeaderData(big.data(), big.size(), &body), 119201);
  EXPECT_EQ(s.RecvHeaderData("b", 1, &body), 199200);

  EXPECT_EQ(HttpStream::FindHeaderEnd(std::string("a\n\nb\r\n\r\n")), 7u) << "CR LF CR LF wins";
}

// A header fed in pieces of every size, a byte at a time included, ends
// where the whole text's header ends, and the body starts at the same byte.
TEST(HttpStreamTest, HeaderEndIsFoundWhateverThePieces) {
  const std::string texts[] = {
      "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nBODY",
      "HTTP/1.0 200 OK\nContent-Length: 4\n\nBODY",
      // LF LF first, CR LF CR LF later: the later one ends the header, when
      // both have come in the same piece.
      "HTTP/1.1 200 OK\na\n\nb\r\n\r\nBODY",
      "HTTP/1.1 200 OK\r\nX: \r\r\n\r\n",
      "HTTP/1.1 200 OK\r\n\r\n",
  };
  for (const std::string& text : texts) {
    const size_t whole = HttpStream::FindHeaderEnd(text);
    ASSERT_NE(whole, std::string::npos) << text;
    for (size_t piece = 1; piece <= text.size(); ++piece) {
      Fixture f("http://h/a");
      HttpStream& s = f.pipe->stream();
      s.Reset();
      s.set_request_range(range(0, range::nlength));
      int rc = 119201;
      size_t fed = 0;
      char* body = nullptr;
      std::string chunk;
      while (rc == 119201 && fed < text.size()) {
        chunk = text.substr(fed, piece);
        fed += chunk.size();
        rc = s.RecvHeaderData(chunk.data(), static_cast<uint32_t>(chunk.size()), &body);
      }
      ASSERT_EQ(rc, 0) << text << " in pieces of " << piece;
      // What the whole-text search gives when it sees only what has come.
      const size_t expected = HttpStream::FindHeaderEnd(text.substr(0, fed));
      ASSERT_NE(s.GetResponseHeader(), nullptr);
      const size_t surplus = fed - (expected + 1);
      if (surplus == 0) {
        EXPECT_EQ(body, nullptr) << text << " in pieces of " << piece;
      } else {
        EXPECT_EQ(body, chunk.data() + chunk.size() - surplus) << text << " in pieces of " << piece;
      }
      if (piece >= text.size()) {
        EXPECT_EQ(expected, whole) << text;
      }
    }
  }
}

// A header that never ends is refused once it reaches the limit, also when
// it comes a byte at a time.
TEST(HttpStreamTest, TrickledHeaderIsRefusedAtTheLimit) {
  Fixture f("http://h/a");
  HttpStream& s = f.pipe->stream();
  s.Reset();
  char* body = nullptr;
  const std::string start = "HTTP/1.1 200 OK\r\n";
  ASSERT_EQ(s.RecvHeaderData(start.data(), start.size(), &body), 119201);
  size_t held = start.size();
  int rc = 119201;
  while (rc == 119201) {
    // A line end every 100 bytes: never two in a row.
    const char c = held % 100 == 0 ? '\n' : 'x';
    rc = s.RecvHeaderData(&c, 1, &body);
    ++held;
  }
  EXPECT_EQ(rc, 199200);
  EXPECT_EQ(held, HttpStream::kMaxHeaderBytes);
  EXPECT_EQ(s.GetResponseHeader(), nullptr);
}

}  // namespace
