#include "ptl/transport/core/packet_buffer_pool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace packet_buffer_pool_test {

using PTL::PacketBufferPool;

TEST(PacketBufferPool, SlotsComeBackAndLargeBuffersDoNot) {
  PacketBufferPool pool;
  uint8_t* a = pool.Take(1400);
  ASSERT_NE(a, nullptr);
  std::memset(a, 0xab, PacketBufferPool::kSlotBytes);  // the whole slot is the caller's
  pool.Give(a);
  EXPECT_EQ(pool.FreeCount(), 1u);
  EXPECT_EQ(pool.Take(10), a);  // reused, whatever the size asked within a slot
  EXPECT_EQ(pool.FreeCount(), 0u);

  uint8_t* large = pool.Take(PacketBufferPool::kSlotBytes + 1);
  ASSERT_NE(large, nullptr);
  std::memset(large, 0xcd, PacketBufferPool::kSlotBytes + 1);
  pool.Give(large);  // freed, not kept
  EXPECT_EQ(pool.FreeCount(), 0u);
  pool.Give(nullptr);
  EXPECT_EQ(pool.FreeCount(), 0u);
  pool.Give(a);
}

TEST(PacketBufferPool, KeepsAtMostItsLimit) {
  PacketBufferPool pool;
  std::vector<uint8_t*> taken;
  for (size_t i = 0; i < PacketBufferPool::kMaxFree + 10; ++i) taken.push_back(pool.Take(64));
  for (uint8_t* b : taken) pool.Give(b);
  // The rest were freed (LeakSanitizer sees to that); the pool frees the
  // kept ones when it goes.
  EXPECT_EQ(pool.FreeCount(), PacketBufferPool::kMaxFree);
}

}  // namespace packet_buffer_pool_test
