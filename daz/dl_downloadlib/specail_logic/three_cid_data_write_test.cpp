// The sample buffer: positions, cutting at a sample's end, and full
// coverage before the digest.
#include "specail_logic/three_cid_data_write.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "specail_logic/three_cid_memory_manager.h"

namespace {

char* Piece(const std::string& bytes) {
  char* p = static_cast<char*>(std::malloc(bytes.size()));
  std::memcpy(p, bytes.data(), bytes.size());
  return p;
}

TEST(ThreeCidSamples, ThreeMillionBytes) {
  const RangeQueue s = ThreeCidDataWrite::SamplesOf(3000000);
  ASSERT_EQ(s.RangeQueueSize(), 3u);
  EXPECT_EQ(s.Ranges(0), range(0, 20480));
  EXPECT_EQ(s.Ranges(1), range(1000000, 20480));
  EXPECT_EQ(s.Ranges(2), range(2979520, 20480));
}

TEST(ThreeCidDataWrite, PositionsAndGaps) {
  ThreeCidDataWrite w(ThreeCidDataWrite::SamplesOf(3000000), &ThreeCIDMemoryManager::Shared());
  uint64_t off = 0;
  EXPECT_TRUE(w.CalcDataRelativePos(1000005, off));
  EXPECT_EQ(off, 20485u);
  EXPECT_TRUE(w.CalcDataRelativePos(2979520, off));
  EXPECT_EQ(off, 40960u);
  EXPECT_FALSE(w.CalcDataRelativePos(20480, off));
  // Outside every sample: dropped.
  char* p = Piece(std::string(100, 'x'));
  w.OutputDataAndReleaseBuffer(nullptr, &p, 500000, 100);
  EXPECT_EQ(w.ReceivedBytes(), 0u);
  // A piece reaching past the head sample's end is cut there.
  p = Piece(std::string(30000, 'h'));
  w.OutputDataAndReleaseBuffer(nullptr, &p, 0, 30000);
  EXPECT_EQ(w.ReceivedBytes(), 20480u);
  // The same sample again adds nothing; a gap keeps the digest back.
  p = Piece(std::string(20480, 'h'));
  w.OutputDataAndReleaseBuffer(nullptr, &p, 0, 20480);
  p = Piece(std::string(20000, 'm'));
  w.OutputDataAndReleaseBuffer(nullptr, &p, 1000000, 20000);
  p = Piece(std::string(20480, 't'));
  w.OutputDataAndReleaseBuffer(nullptr, &p, 2979520, 20480);
  EXPECT_EQ(w.ReceivedBytes(), 20480u * 3 - 480);
  char* out = nullptr;
  uint32_t len = 0;
  EXPECT_FALSE(w.GetCIDData(&out, len, false));
  p = Piece(std::string(480, 'm'));
  w.OutputDataAndReleaseBuffer(nullptr, &p, 1020000, 480);
  ASSERT_TRUE(w.GetCIDData(&out, len, true));
  EXPECT_EQ(len, 61440u);
  EXPECT_EQ(std::string(out, 20480), std::string(20480, 'h'));
  EXPECT_EQ(std::string(out + 20480, 20480), std::string(20480, 'm'));
  EXPECT_EQ(std::string(out + 40960, 20480), std::string(20480, 't'));
  std::free(out);
  EXPECT_FALSE(w.HasBuffer());
}

}  // namespace
