#include "utility/quicklz.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

std::string Bytes(std::initializer_list<int> v) {
  std::string s;
  for (int b : v) s += static_cast<char>(b);
  return s;
}

struct Encoder {
  Encoder() : state(new qlz_state_compress()) {}
  std::string Block(const std::string& src) {
    std::string out(src.size() + 400, '\0');
    size_t n = qlz_compress(src.data(), out.data(), src.size(), state.get());
    out.resize(n);
    return out;
  }
  std::unique_ptr<qlz_state_compress> state;
};

struct Decoder {
  Decoder() : state(new qlz_state_decompress()) {}
  // "<fail>" when the block is rejected.
  std::string Source(const std::string& block) {
    if (block.size() < 9 || qlz_size_compressed(block.data()) != block.size()) return "<fail>";
    std::string out(qlz_size_decompressed(block.data()), '\0');
    size_t n = qlz_decompress(block.data(), out.data(), state.get());
    if (n == 0) return "<fail>";
    out.resize(n);
    return out;
  }
  std::unique_ptr<qlz_state_decompress> state;
};

TEST(QuickLzTest, Settings) {
  const int want[][2] = {{0, 1}, {1, 169640}, {2, 136872}, {3, 100000}, {4, -1}, {5, -1},
                         {6, 1}, {7, 1},      {8, 5},      {9, 0},      {10, -1}};
  for (const auto& w : want) EXPECT_EQ(qlz_get_setting(w[0]), w[1]) << w[0];
}

// Blocks worked out by hand from the format, so that the coder's output is
// pinned: logs written by earlier builds must stay readable.
TEST(QuickLzTest, HandBuiltBlocks) {
  struct Case {
    const char* name;
    std::string source;
    std::string block;
  } cases[] = {
      // Ten literals, a 10-byte match 10 back (hash of "012" is 0x213), ten
      // literals; control word: item 10 is a match.
      {"MatchTenBack", "01234567890123456789zzzzzzzzzz",
       Bytes({0x55, 29, 30, 0x00, 0x04, 0x00, 0x80}) + "0123456789" + Bytes({0x38, 0x21}) +
           "zzzzzzzzzz"},
      // A run: four literals, then a 17-byte match one back (hash of "aaa"
      // is 0x777), which the decoder resolves three back; four literals.
      {"RunOfOneByte", std::string(25, 'a'),
       Bytes({0x55, 17, 25, 0x10, 0x00, 0x00, 0x80}) + "aaaa" + Bytes({0x7F, 0x77}) + "aaaa"},
      // Too short to gain anything: only literals, padded to 9 payload bytes.
      {"Tiny", "abc", Bytes({0x55, 12, 3, 0x00, 0x00, 0x00, 0x80}) + "abc" + Bytes({0, 0})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Encoder enc;
    EXPECT_EQ(enc.Block(c.source), c.block);
    Decoder dec;
    EXPECT_EQ(dec.Source(c.block), c.source);
  }
}

TEST(QuickLzTest, HeaderFormsAndRawBlocks) {
  std::mt19937 rng(99);
  std::string noise(300, '\0');
  for (char& c : noise) c = static_cast<char>(rng());
  Encoder enc;
  std::string block = enc.Block(noise);
  // Incompressible: stored raw with the long header.
  ASSERT_EQ(block.size(), 309u);
  EXPECT_EQ(static_cast<unsigned char>(block[0]), 0x56);
  EXPECT_EQ(qlz_size_header(block.data()), 9u);
  EXPECT_EQ(qlz_size_compressed(block.data()), 309u);
  EXPECT_EQ(qlz_size_decompressed(block.data()), 300u);
  EXPECT_EQ(block.substr(9), noise);

  std::string text(215, 'x');
  block = enc.Block(text);
  EXPECT_EQ(static_cast<unsigned char>(block[0]), 0x55);  // 215 bytes: still the short header
  block = enc.Block(text + "x");
  EXPECT_EQ(static_cast<unsigned char>(block[0]), 0x57);

  EXPECT_EQ(enc.Block(""), "");
}

std::string LogLine(std::mt19937& rng, int n) {
  static const char* kWords[] = {
      "task",        "pipe",       "range",      "speed=", "recv",
      "[INFO]",      "[DEBUG]",    "connect",    "0x7f3a", "http://example.invalid/a/b",
      "12345",       "OnRecvData", "dispatcher", " ",      ",",
      "\xE4\xB8\xAD"};
  char stamp[40];
  std::snprintf(stamp, sizeof(stamp), "2024-06-11 10:%02d:%02d.%03d ", n / 60 % 60, n % 60,
                n % 1000);
  std::string line = stamp;
  int words = static_cast<int>(rng() % 40);
  for (int w = 0; w < words; ++w) line += kWords[rng() % (sizeof(kWords) / sizeof(kWords[0]))];
  if (rng() % 10 == 0) {
    for (int k = 0; k < 50; ++k) line += static_cast<char>(rng());  // binary garbage
  }
  return line + "\n";
}

TEST(QuickLzTest, LongStreamRoundTripsAcrossBufferRestartsAndRawBlocks) {
  std::mt19937 rng(7);
  Encoder enc;
  Decoder dec;
  size_t streamed = 0;
  size_t restarts = 0;
  size_t raw = 0;
  for (int n = 0; n < 6000; ++n) {
    std::string src;
    switch (n % 500) {
      case 17:
        src = std::string(150000, 'q');
        break;  // larger than the streaming buffer
      case 18:
        src.resize(3000);
        for (char& c : src) c = static_cast<char>(rng());
        break;
      default:
        src = LogLine(rng, n);
    }
    size_t before = enc.state->stream_counter;
    std::string block = enc.Block(src);
    ASSERT_GT(block.size(), 0u);
    if (enc.state->stream_counter < before + src.size()) ++restarts;
    if ((block[0] & 1) == 0) ++raw;
    streamed += src.size();
    ASSERT_EQ(dec.Source(block), src) << "block " << n;
  }
  EXPECT_GT(streamed, 5 * QLZ_STREAMING_BUFFER);
  EXPECT_GT(restarts, 5u);
  EXPECT_GT(raw, 5u);
}

std::string Damaged(std::string block, std::mt19937& rng) {
  int flips = 1 + static_cast<int>(rng() % 4);
  for (int f = 0; f < flips; ++f) {
    size_t header = qlz_size_header(block.data());  // keep the header's sizes
    size_t at = header + rng() % (block.size() - header);
    block[at] = static_cast<char>(rng());
  }
  return block;
}

TEST(QuickLzTest, DamagedBlocksAreRejectedOrDecodedWithinBounds) {
  std::mt19937 rng(12);
  std::vector<std::string> blocks;
  Encoder enc;
  for (int n = 0; n < 40; ++n) blocks.push_back(enc.Block(LogLine(rng, n)));
  int rejected = 0;
  for (int round = 0; round < 2000; ++round) {
    // A reader that has seen a prefix of the stream, then a damaged block.
    Decoder dec;
    size_t k = static_cast<size_t>(round) % blocks.size();
    for (size_t j = 0; j < k; ++j) ASSERT_NE(dec.Source(blocks[j]), "<fail>");
    if (dec.Source(Damaged(blocks[k], rng)) == "<fail>") ++rejected;
  }

  // A block coded on its own (larger than the streaming buffer).
  std::string big;
  for (int n = 0; big.size() < 120000; ++n) big += LogLine(rng, n);
  std::string block = Encoder().Block(big);
  ASSERT_EQ(Decoder().Source(block), big);
  for (int round = 0; round < 50; ++round) {
    Decoder dec;
    if (dec.Source(Damaged(block, rng)) == "<fail>") ++rejected;
  }
  // Most damage is noticed; what is not decodes without touching memory
  // outside the block and the output (the sanitizer build checks that).
  EXPECT_GT(rejected, 0);
}

}  // namespace
