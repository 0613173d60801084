/*
 * Checks when BufferHelper keeps or replaces its block, and who frees it after Clear() and
 * Release().
 */
#include "data_manager/buffer_helper.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(BufferHelperTest, GrowsOnlyWhenTheCapacityIsTooSmall) {
  BufferHelper b;
  EXPECT_EQ(b.GetData(), nullptr);
  char* first = b.Alloc(100);
  ASSERT_NE(first, nullptr);
  std::memset(first, 'x', 100);
  EXPECT_EQ(b.GetSize(), 100);
  EXPECT_EQ(b.Alloc(10), first) << "a smaller size keeps the block";
  EXPECT_EQ(b.GetSize(), 10);
  EXPECT_EQ(b.GetCapacity(), 100);
  // 1000 exceeds the capacity of 100, so the old block is freed and `first` dangles from here on.
  char* second = b.Alloc(1000);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(b.GetCapacity(), 1000);
  // A negative size is refused before anything is released, so the 1000-byte block stays for the
  // destructor to free.
  EXPECT_EQ(b.Alloc(-1), nullptr);
}

TEST(BufferHelperTest, ClearHandsTheBlockOverAndReleaseFreesIt) {
  BufferHelper b;
  char* block = b.Alloc(64);
  ASSERT_NE(block, nullptr);
  b.Clear();
  EXPECT_EQ(b.GetData(), nullptr);
  EXPECT_EQ(b.GetSize(), 0);
  pal_free(block);  // the taker frees it
  ASSERT_NE(b.Alloc(8), nullptr);
  b.Release();
  EXPECT_EQ(b.GetData(), nullptr);
  EXPECT_EQ(b.GetCapacity(), 0);
}

}  // namespace
