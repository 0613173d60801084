// The readable blocks: bytes come out as they went in, whatever the sizes
// of what is appended and taken (across block edges, a block exactly, one
// byte), the size follows, and a stream that keeps moving reuses its
// blocks instead of making one per append.
#include "ptl/transport/udt/udt_readable_bytes.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace PTL {
namespace {

constexpr uint32_t kB = UdtReadableBytes::kBlockBytes;

std::string Stream(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 977) & 0xFF);
  return s;
}

TEST(PtlUdtReadableBytesTest, BytesComeOutAsTheyWentIn) {
  const std::string stream = Stream(40 * kB);
  struct Row {
    const char* name;
    uint32_t appendMin, appendSpan, takeMin, takeSpan;
  };
  for (const Row& r :
       {Row{"datagrams, small reads", 1, 1427, 1, 1000},
        Row{"datagrams, large reads", 1000, 428, 60000, 10000}, Row{"whole blocks", kB, 1, kB, 1},
        Row{"more than a block", kB + 1, 3 * kB, 1, 5 * kB}, Row{"bytes", 1, 1, 1, 2}}) {
    SCOPED_TRACE(r.name);
    std::mt19937 rng(11);
    UdtReadableBytes q;
    size_t in = 0;
    std::string out;
    std::vector<uint8_t> buf(8 * kB);
    while (out.size() < stream.size()) {
      // A few appends, then a take: the queue grows and shrinks.
      for (int k = rng() % 4; k >= 0 && in < stream.size(); --k) {
        const uint32_t n = static_cast<uint32_t>(
            std::min<size_t>(r.appendMin + rng() % r.appendSpan, stream.size() - in));
        PayloadSource src(reinterpret_cast<const uint8_t*>(stream.data()) + in);
        q.Append(src, n);
        in += n;
      }
      ASSERT_EQ(q.Size(), in - out.size());
      const uint32_t want = r.takeMin + rng() % r.takeSpan;
      const uint32_t got = q.Take(buf.data(), want);
      ASSERT_EQ(got, std::min<size_t>(want, in - out.size()));
      out.append(reinterpret_cast<char*>(buf.data()), got);
      ASSERT_EQ(q.Empty(), in == out.size());
    }
    EXPECT_TRUE(out == stream);
    EXPECT_EQ(q.Take(buf.data(), 10), 0u);
    EXPECT_LE(q.BlocksHeld(), UdtReadableBytes::kSpareBlocks);
  }
}

// A stream of datagrams read in 64 KiB pieces, as a download runs: a few
// blocks carry all of it. Many held at once are freed down to the spares
// once read.
TEST(PtlUdtReadableBytesTest, AMovingStreamReusesItsBlocks) {
  const std::string stream = Stream(2 * kB);
  UdtReadableBytes q;
  std::vector<uint8_t> buf(kB);
  std::string out;
  for (int round = 0; round < 200; ++round) {
    for (uint32_t off = 0; off + 1427 <= 50 * 1427; off += 1427) {
      PayloadSource src(reinterpret_cast<const uint8_t*>(stream.data()) + off);
      q.Append(src, 1427);
    }
    while (!q.Empty()) {
      const uint32_t got = q.Take(buf.data(), kB);
      if (round == 199) out.append(reinterpret_cast<char*>(buf.data()), got);
    }
  }
  EXPECT_TRUE(out == stream.substr(0, 50 * 1427));
  EXPECT_LE(q.BlocksMade(), 3u);

  UdtReadableBytes many;
  for (uint32_t i = 0; i < 40; ++i) {
    PayloadSource src(reinterpret_cast<const uint8_t*>(stream.data()));
    many.Append(src, kB);
  }
  EXPECT_EQ(many.BlocksHeld(), 40u);
  std::vector<uint8_t> all(40 * kB);
  EXPECT_EQ(many.Take(all.data(), 40 * kB), 40 * kB);
  EXPECT_EQ(many.BlocksHeld(), UdtReadableBytes::kSpareBlocks);
}

}  // namespace
}  // namespace PTL
