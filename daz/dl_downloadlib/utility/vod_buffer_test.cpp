#include "utility/vod_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(VodBufferTest, NeverSizedBufferIsEmpty) {
  VodBuffer b;
  EXPECT_EQ(b.length(), 0u);
  EXPECT_EQ(b.cstr(), nullptr);
  EXPECT_TRUE(b.resize(0, true));
  EXPECT_EQ(b.length(), 0u);
}

TEST(VodBufferTest, GrowingKeepsBytesOnlyWhenAsked) {
  VodBuffer b;
  ASSERT_TRUE(b.resize(5, false));
  std::memcpy(b.buff(), "hello", 5);
  ASSERT_TRUE(b.resize(11, true));
  EXPECT_EQ(std::string(b.cstr(), 5), "hello");
  EXPECT_EQ(b.length(), 11u);

  // Without keep the new block need not hold the old bytes, but lengths and
  // room follow the request.
  ASSERT_TRUE(b.resize(100, false));
  EXPECT_EQ(b.length(), 100u);
  EXPECT_EQ(b.room(), 100u);
}

TEST(VodBufferTest, ShrinkingKeepsRoomAndBytes) {
  VodBuffer b;
  ASSERT_TRUE(b.resize(64, false));
  std::memset(b.buff(), 'x', 64);
  const char* block = b.cstr();
  ASSERT_TRUE(b.resize(8, false));
  EXPECT_EQ(b.length(), 8u);
  EXPECT_EQ(b.room(), 64u);
  ASSERT_TRUE(b.resize(64, false));  // fits the room: no new block
  EXPECT_EQ(b.cstr(), block);
  EXPECT_EQ(b.cstr()[63], 'x');
}

}  // namespace
