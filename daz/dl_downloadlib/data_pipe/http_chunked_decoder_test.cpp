#include "data_pipe/http_chunked_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "utility/python_oracle_test_util.h"
#include "utility/slog_capture.h"

namespace {

struct Outcome {
  int error = 0;  // the first negative result, 0 when none
  std::string data;
  bool finished = false;
  int extra = 0;
};

// Feeds `body` through one decoder in pieces ending at the given cut points.
Outcome Feed(const std::string& body, const std::vector<size_t>& cuts) {
  HttpChunkedDecoder decoder;
  Outcome out;
  size_t start = 0;
  std::vector<size_t> ends = cuts;
  ends.push_back(body.size());
  for (size_t end : ends) {
    std::string piece = body.substr(start, end - start);
    start = end;
    int n = decoder.FilterBuf(piece.data(), static_cast<int>(piece.size()));
    if (n < 0) {
      out.error = n;
      break;
    }
    EXPECT_LE(static_cast<size_t>(n), piece.size());
    out.data.append(piece.data(), static_cast<size_t>(n));
  }
  out.finished = decoder.finished();
  out.extra = decoder.extra_bytes();
  return out;
}

std::vector<size_t> EveryByte(size_t n) {
  std::vector<size_t> cuts;
  for (size_t i = 1; i < n; ++i) cuts.push_back(i);
  return cuts;
}

std::string Bytes(size_t n, char seed) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char>(seed + i * 7);
  return s;
}

std::string FromHex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

const char kBinaryBody[] =
    "8\r\n\r\n\0\x01"
    "ab\r\n\r\n0\r\n\r\n";

// Valid bodies; bare LF where python3's http.client also accepts it (size and
// trailer lines: it takes the two bytes after chunk data as their end
// unread).
std::vector<std::string> ValidBodies() {
  return {
      "5\r\nhello\r\n0\r\n\r\n",
      "1a;name=value\r\n" + Bytes(26, 'a') +
          "\r\n3;a;b=\"c\"\r\nxyz\r\n0\r\nTrailer: t\r\nX: y\r\n\r\n",
      "4\nwiki\r\n5\npedia\r\n0\nT: 1\n\n",
      "1A  \r\n" + Bytes(26, 'A') + "\r\n0\r\n\r\n",
      std::string(kBinaryBody, sizeof(kBinaryBody) - 1),
      "0\r\n\r\n",
      "FF\r\n" + Bytes(255, '\x80') + "\r\n000\r\n\r\n",
      "2;\r\nab\r\n0;last\r\n\r\n",
  };
}

TEST(HttpChunkedDecoderTest, AgreesWithPythonAtEveryCut) {
  const std::vector<std::string> bodies = ValidBodies();
  std::string script =
      "import http.client, io\n"
      "class S:\n"
      "  def __init__(self, b): self.b = b\n"
      "  def makefile(self, *a, **k): return io.BytesIO(self.b)\n"
      "for body in [";
  for (const std::string& b : bodies) script += PythonBytesLiteral(b) + ",";
  script +=
      "]:\n"
      "  r = http.client.HTTPResponse(S(b'HTTP/1.1 200 OK\\r\\nTransfer-Encoding: "
      "chunked\\r\\n\\r\\n' + body))\n"
      "  r.begin()\n"
      "  print(r.read().hex())\n";
  auto out = RunPythonOracle(script);
  ASSERT_TRUE(out.has_value());
  std::vector<std::string> lines = SplitOracleLines(*out);
  ASSERT_EQ(lines.size(), bodies.size());
  for (size_t i = 0; i < bodies.size(); ++i) {
    const std::string& body = bodies[i];
    const std::string expected = FromHex(lines[i]);
    std::vector<std::vector<size_t>> feeds = {{}, EveryByte(body.size())};
    for (size_t cut = 1; cut < body.size(); ++cut) feeds.push_back({cut});
    for (const auto& cuts : feeds) {
      Outcome o = Feed(body, cuts);
      EXPECT_EQ(o.error, 0) << "body " << i << " pieces " << cuts.size() + 1;
      EXPECT_EQ(o.data, expected) << "body " << i << " pieces " << cuts.size() + 1;
      EXPECT_TRUE(o.finished) << "body " << i;
    }
  }
}

TEST(HttpChunkedDecoderTest, OneBytePiecesAndTheEnd) {
  const std::string body = "5\r\nhello\r\n0\r\n\r\n";
  HttpChunkedDecoder decoder;
  int total = 0;
  for (size_t i = 0; i < body.size(); ++i) {
    EXPECT_FALSE(decoder.finished()) << i;
    char c = body[i];
    int n = decoder.FilterBuf(&c, 1);
    ASSERT_TRUE(n == 0 || n == 1) << i;
    total += n;
  }
  EXPECT_EQ(total, 5);
  EXPECT_TRUE(decoder.finished());

  SLogCapture capture;
  Outcome o = Feed("5\r\nhello\r\n0\r\nA: b\r\n\r\nafter", {});
  EXPECT_EQ(o.data, "hello");
  EXPECT_TRUE(o.finished);
  EXPECT_EQ(o.extra, 5);
  EXPECT_EQ(capture.Count("ignoring http trailer"), 1);

  // Bare LF after chunk data too.
  EXPECT_EQ(Feed("3\nabc\n0\n\n", {}).data, "abc");
}

// A fast pipe hands over pieces of up to 2 MiB; a server answering in 1-byte
// chunks makes such a piece almost all control lines. The piece decodes in one
// pass with every data byte in order, and a cut anywhere in it carries over.
TEST(HttpChunkedDecoderTest, TwoMebibytePieceOfOneByteChunks) {
  constexpr size_t kPiece = 2 * 1024 * 1024;
  std::string body;
  std::string expected;
  body.reserve(kPiece + 16);
  for (size_t i = 0; body.size() + 6 <= kPiece; ++i) {
    const char c = static_cast<char>('a' + i % 26);
    body += "1\r\n";
    body += c;
    body += "\r\n";
    expected += c;
  }
  const size_t chunks = expected.size();
  body += "0\r\n\r\n";
  Outcome whole = Feed(body, {});
  EXPECT_EQ(whole.error, 0);
  EXPECT_EQ(whole.data.size(), chunks);
  EXPECT_TRUE(whole.data == expected);
  EXPECT_TRUE(whole.finished);
  // Cut in the middle of a size line, of a line end and after a data byte.
  for (size_t cut : {kPiece / 2, kPiece / 2 + 1, kPiece / 2 + 3}) {
    Outcome split = Feed(body, {cut});
    EXPECT_EQ(split.error, 0) << cut;
    EXPECT_TRUE(split.data == expected) << cut;
    EXPECT_TRUE(split.finished) << cut;
  }
}

TEST(HttpChunkedDecoderTest, Errors) {
  const std::string long_line(16385, '1');
  struct Case {
    const char* name;
    std::string body;
    std::vector<size_t> cuts;
    int error;
    const char* log;
  } cases[] = {
      {"data not terminated", "5\r\nhelloX\r\n", {}, -119213, "chunk data not terminated properly"},
      {"blank before size", " 1a\r\n", {}, -119214, "Failed parsing HEX from:  1a"},
      {"not hex", "zz\r\n", {}, -119214, "Failed parsing HEX from: zz"},
      {"sign", "-1\r\n", {}, -119214, "Failed parsing HEX from: -1"},
      {"2^31", "80000000\r\n", {}, -119214, "Failed parsing HEX from: 80000000"},
      {"2^32 and more", "100000000\r\n", {}, -119214, "Failed parsing HEX"},
      {"missing size", "\r\n", {}, -119215, "missing chunk-size"},
      {"missing size after data", "1\r\na\r\n\r\n", {}, -119215, "missing chunk-size"},
      {"line too long in pieces",
       long_line,
       {8000, 16000},
       -119216,
       "Chunked line length too long"},
  };
  for (const Case& c : cases) {
    SLogCapture capture;
    Outcome o = Feed(c.body, c.cuts);
    EXPECT_EQ(o.error, c.error) << c.name;
    EXPECT_EQ(capture.Count(c.log), 1) << c.name;
  }
  // The largest chunk that fits is accepted.
  HttpChunkedDecoder decoder;
  std::string size_line = "7fffffff\r\n";
  EXPECT_EQ(decoder.FilterBuf(size_line.data(), static_cast<int>(size_line.size())), 0);
  EXPECT_EQ(decoder.m_chunkRemain, 0x7fffffff);
  // 16384 bytes of an open line are still allowed.
  EXPECT_EQ(Feed(std::string(16384, '0'), {}).error, 0);
}

TEST(HttpChunkedDecoderTest, ParseChunkSize) {
  struct Case {
    const char* text;
    bool ok;
    int size;
  } cases[] = {{"1a", true, 26},      {"1A  ", true, 26}, {"", true, 0},
               {"  ", true, 0},       {" 1", false, 0},   {"\t1", false, 0},
               {"+1", false, 0},      {"1\t", false, 0},  {"7FFFFFFF", true, 0x7fffffff},
               {"80000000", false, 0}};
  for (const Case& c : cases) {
    int size = -7;
    EXPECT_EQ(HttpChunkedDecoder::ParseChunkSize(
                  c.text, static_cast<int>(std::string(c.text).size()), &size),
              c.ok)
        << c.text;
    if (c.ok) {
      EXPECT_EQ(size, c.size) << c.text;
    }
  }
}

}  // namespace
