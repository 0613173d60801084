#include "Corvekit/framework/vod_buffer_data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace corvekit {
namespace {

TEST(VodBufferDataTest, GrowsKeepsAndShrinksInPlace) {
  VodBufferData b;
  EXPECT_EQ(b.data(), nullptr);
  ASSERT_TRUE(b.alloc(8, false));
  std::memcpy(b.data(), "abcdefgh", 8);
  char* first = b.data();
  // Smaller: the block stays, only the used size changes.
  ASSERT_TRUE(b.alloc(3, true));
  EXPECT_EQ(b.data(), first);
  EXPECT_EQ(b.size(), 3u);
  EXPECT_EQ(b.capacity(), 8u);
  // Larger with keep: the whole old block comes along.
  ASSERT_TRUE(b.alloc(16, true));
  EXPECT_EQ(b.size(), 16u);
  EXPECT_EQ(b.capacity(), 16u);
  EXPECT_EQ(std::string(b.data(), 8), "abcdefgh");
  // Larger without keep: a fresh block of the new size.
  ASSERT_TRUE(b.alloc(64, false));
  EXPECT_EQ(b.capacity(), 64u);
  EXPECT_FALSE(b.alloc(static_cast<size_t>(UINT32_MAX) + 1, true));
  EXPECT_EQ(b.capacity(), 64u) << "unchanged";
}

}  // namespace
}  // namespace corvekit
