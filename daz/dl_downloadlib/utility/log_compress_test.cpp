/*
 * Checks the log block codec by running text through a writer object and a separate reader object,
 * as a log file's producer and consumer would. Stream tests keep one object per side across many
 * blocks, because each block may refer back to earlier ones. Other tests look at the unscrambled
 * header bytes, damage them, or pass wrong lengths to see what is refused and what stays
 * untouched. Random input comes from fixed seeds, so runs repeat exactly.
 */
#include "utility/log_compress.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Copies by length, so NUL bytes in a block or line survive. The codec must have produced a result
// first, since out is null before that.
std::string Out(const QuicklzCompress& codec) {
  return std::string(codec.out->cstr(), codec.out->length());
}

// Builds a line of exactly `length` bytes, newline included; length must be at least 1. The prefix
// has 24 characters, so Line(100) adds 75 fill characters and the newline, while Line(24) loses
// the prefix's last blank to make room for it.
std::string Line(size_t length, char fill = 'x') {
  std::string s = "2024-06-11 10:00:00:000 ";
  while (s.size() + 1 < length) s += fill;
  s.resize(length - 1);
  return s + "\n";
}

std::string Unscrambled(std::string block) {
  QuicklzCompress::easy_trans(block.data(), static_cast<uint32_t>(block.size()));
  return block;
}

TEST(LogCompressTest, RoundTripsLinesThroughOneStream) {
  std::mt19937 rng(5);
  std::string binary(400, '\0');
  for (char& c : binary) c = static_cast<char>(rng());
  // The order is part of the test, as all cases share one stream: SameAgain can draw on Typical,
  // and AfterRestart shows that both sides still agree after the 150000-byte line. 215 and 216
  // bytes lie on either side of the switch from short to long header. NulBytes gives its length
  // explicitly so the text does not end at the first NUL; the 34 bytes include the literal's own
  // terminator.
  struct Case {
    const char* name;
    std::string line;
  } cases[] = {
      {"Typical", "2024-06-11 10:00:00:123 [INFO][http_pipe][OnRecv:88] pipe=0x55d0 recv=16384\n"},
      {"SameAgain",
       "2024-06-11 10:00:00:123 [INFO][http_pipe][OnRecv:88] pipe=0x55d0 recv=16384\n"},
      {"ShortestLine", "2024-06-11 10:00:00:12\n"},
      {"ShortHeaderLimit", Line(215)},
      {"LongHeader", Line(216)},
      {"ChineseText", "2024-06-11 10:00:00:123 文件名：测试视频.mp4 下载完成\n"},
      {"BinaryBytes", binary},
      {"NulBytes", std::string("2024-06-11 10:00:00:123 \0\0\0\0 end\n", 34)},
      {"Run", Line(5000, 'z')},
      {"LargerThanStreamBuffer", Line(150000, 'k')},
      {"AfterRestart", "2024-06-11 10:00:00:123 [INFO][http_pipe][OnRecv:88] pipe=0x55d0 recv=1\n"},
  };
  QuicklzCompress writer;
  QuicklzCompress reader;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(writer.compress_qlz(c.line.data(), static_cast<uint32_t>(c.line.size()),
                                    QuicklzCompress::easy_trans));
    std::string block = Out(writer);
    // The reader refuses blocks under 10 bytes, so even the shortest line must reach that size.
    ASSERT_GE(block.size(), 10u);
    ASSERT_TRUE(reader.decompress_qlz(block.data(), static_cast<uint32_t>(block.size()),
                                      QuicklzCompress::easy_trans));
    EXPECT_EQ(Out(reader), c.line);
  }
}

TEST(LogCompressTest, HeaderFormFollowsLineLength) {
  QuicklzCompress codec;
  ASSERT_TRUE(codec.compress_qlz(Line(100).data(), 100, QuicklzCompress::easy_trans));
  std::string head = Unscrambled(Out(codec));
  // The mask drops bit 0, which tells compressed from raw, so the check holds for either. Bit 1
  // marks the long header, hence 0x54 here and 0x56 below.
  EXPECT_EQ(static_cast<unsigned char>(head[0]) & 0xFE, 0x54);  // 3-byte header
  EXPECT_EQ(static_cast<unsigned char>(head[1]), head.size());
  EXPECT_EQ(static_cast<unsigned char>(head[2]), 100);

  ASSERT_TRUE(codec.compress_qlz(Line(300).data(), 300, QuicklzCompress::easy_trans));
  head = Unscrambled(Out(codec));
  EXPECT_EQ(static_cast<unsigned char>(head[0]) & 0xFE, 0x56);  // 9-byte header
  uint32_t total = 0;
  uint32_t source = 0;
  // Ten bytes are enough to cover the 9-byte header. The temporary string lives until the call
  // returns, and the sizes are copied out.
  ASSERT_TRUE(
      codec.decompress_size(Out(codec).data(), 10, &total, &source, QuicklzCompress::easy_trans));
  EXPECT_EQ(total, Out(codec).size());
  EXPECT_EQ(source, 300u);
}

TEST(LogCompressTest, StreamHistoryShortensRepeatsUntilReset) {
  // A line that compresses on its own: a block stored raw (no gain) also
  // drops the history, as the decoder does not index raw blocks.
  const std::string line =
      "2024-06-11 10:00:00:123 [WARN][dns_cache][Vote:140] host=cdn.example.invalid "
      "fail=3 last_host=cdn.example.invalid last_fail=3 next_host=cdn.example.invalid\n";
  QuicklzCompress codec;
  // No transform here, so the flag bit can be read straight from the block.
  ASSERT_TRUE(codec.compress_qlz(line.data(), static_cast<uint32_t>(line.size()), nullptr));
  ASSERT_EQ(codec.out->cstr()[0] & 1, 1);  // compressed
  size_t first = codec.out->length();
  ASSERT_TRUE(codec.compress_qlz(line.data(), static_cast<uint32_t>(line.size()), nullptr));
  EXPECT_LT(codec.out->length(), first);
  codec.reset();
  EXPECT_EQ(codec.out, nullptr);
  ASSERT_TRUE(codec.compress_qlz(line.data(), static_cast<uint32_t>(line.size()), nullptr));
  // The zeroed state has no history to refer to, so the line costs as much as it did the first
  // time.
  EXPECT_EQ(codec.out->length(), first);
}

TEST(LogCompressTest, RejectsWrongLengthsAndLeavesCallerBytesAlone) {
  QuicklzCompress writer;
  std::string line = Line(120);
  ASSERT_TRUE(writer.compress_qlz(line.data(), 120, QuicklzCompress::easy_trans));
  std::string block = Out(writer);
  const std::string original = block;

  QuicklzCompress reader;
  // The header still gives the original total, one less than the length passed, so the size
  // comparison fails.
  std::string longer = block + "?";
  EXPECT_FALSE(reader.decompress_qlz(longer.data(), static_cast<uint32_t>(longer.size()),
                                     QuicklzCompress::easy_trans));
  EXPECT_FALSE(reader.decompress_qlz(block.data(), 9, QuicklzCompress::easy_trans));
  uint32_t total = 7;
  uint32_t source = 7;
  EXPECT_FALSE(
      reader.decompress_size(block.data(), 9, &total, &source, QuicklzCompress::easy_trans));
  EXPECT_EQ(total, 7u);
  // The refusals above happen before the codec runs, so the reader's stream has not advanced and
  // this still decodes as its first block.
  EXPECT_TRUE(reader.decompress_qlz(block.data(), static_cast<uint32_t>(block.size()),
                                    QuicklzCompress::easy_trans));
  EXPECT_EQ(Out(reader), line);
  EXPECT_EQ(block, original);  // decoded from a copy
}

TEST(LogCompressTest, HeaderClaimingAHugeSourceIsRejected) {
  QuicklzCompress writer;
  std::string line = Line(300);
  ASSERT_TRUE(writer.compress_qlz(line.data(), 300, nullptr));
  std::string block = Out(writer);
  ASSERT_EQ(block[0] & 2, 2);  // long header
  for (uint32_t claimed : {0x7FFFFFFFu, 0xFFFFFFFFu, 0u}) {
    SCOPED_TRACE(claimed);
    std::string bad = block;
    // Bytes 5 to 8 of the long header hold the source size, lowest byte first: 0x7FFFFFFF is
    // written as FF FF FF 7F. The total size stays correct, so the refusal must come from the
    // source size: the two large values exceed the 85-to-1 limit and 0 is refused outright.
    for (int k = 0; k < 4; ++k) bad[5 + k] = static_cast<char>(claimed >> (8 * k));
    QuicklzCompress reader;
    EXPECT_FALSE(reader.decompress_qlz(bad.data(), static_cast<uint32_t>(bad.size()), nullptr));
    EXPECT_EQ(reader.out->length(), 0u);
  }
}

TEST(LogCompressTest, EmptyInputGivesEmptyBlock) {
  QuicklzCompress codec;
  ASSERT_TRUE(codec.compress_qlz("", 0, QuicklzCompress::easy_trans));
  EXPECT_EQ(codec.out->length(), 0u);
}

TEST(LogCompressTest, ScrambleIsItsOwnInverse) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  std::string twice = bytes;
  QuicklzCompress::easy_trans(twice.data(), static_cast<uint32_t>(twice.size()));
  EXPECT_NE(twice, bytes);
  QuicklzCompress::easy_trans(twice.data(), static_cast<uint32_t>(twice.size()));
  EXPECT_EQ(twice, bytes);
}

// A release log file is blocks back to back; a reader walks it with the
// header sizes, one object per file.
TEST(LogCompressTest, ReaderWalksAFileOfBlocks) {
  std::mt19937 rng(3);
  std::vector<std::string> lines;
  std::string file;
  QuicklzCompress writer;
  for (int n = 0; n < 3000; ++n) {
    // Lengths run from 24 to 423, so short and long headers mix within the file.
    std::string line = Line(24 + rng() % 400, static_cast<char>('a' + n % 7));
    lines.push_back(line);
    ASSERT_TRUE(writer.compress_qlz(line.data(), static_cast<uint32_t>(line.size()),
                                    QuicklzCompress::easy_trans));
    file += Out(writer);
  }

  QuicklzCompress reader;
  size_t at = 0;
  size_t count = 0;
  while (file.size() - at >= 10) {
    uint32_t total = 0;
    uint32_t source = 0;
    ASSERT_TRUE(
        reader.decompress_size(file.data() + at, 10, &total, &source, QuicklzCompress::easy_trans));
    // Keeps the decode below from reading past the end of the file.
    ASSERT_LE(total, file.size() - at);
    ASSERT_TRUE(reader.decompress_qlz(file.data() + at, total, QuicklzCompress::easy_trans));
    ASSERT_EQ(Out(reader), lines[count]) << "line " << count;
    at += total;
    ++count;
  }
  // Shows that the walk ended on a block boundary, with no tail of under 10 bytes left over.
  EXPECT_EQ(at, file.size());
  EXPECT_EQ(count, lines.size());
}

}  // namespace
