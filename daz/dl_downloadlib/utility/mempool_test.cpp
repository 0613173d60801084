#include "utility/mempool.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(SlabTest, SlipsAreIndependentBlocksOfTheSlipSize) {
  SLAB* slab = nullptr;
  ASSERT_EQ(mpool_create_slab_impl_new(24, 16, 0, &slab, __FILE__, __LINE__), 0);
  ASSERT_NE(slab, nullptr);
  EXPECT_EQ(slab->slip_size, 24u);

  void* a = nullptr;
  void* b = nullptr;
  ASSERT_EQ(mpool_get_slip_impl_new(slab, __FILE__, __LINE__, &a), 0);
  ASSERT_EQ(mpool_get_slip_impl_new(slab, __FILE__, __LINE__, &b), 0);
  ASSERT_NE(a, b);
  // Every byte of both slips is usable (the sanitizer build checks the bounds).
  std::memset(a, 0xAB, 24);
  std::memset(b, 0xCD, 24);
  EXPECT_EQ(static_cast<unsigned char*>(a)[23], 0xAB);

  // Slips do not depend on their slab: one may outlive it.
  EXPECT_EQ(mpool_free_slip_impl_new(slab, a, __FILE__, __LINE__), 0);
  EXPECT_EQ(mpool_destory_slab(slab), 0);
  EXPECT_EQ(static_cast<unsigned char*>(b)[0], 0xCD);
  EXPECT_EQ(pal_free(b), 0);
}

}  // namespace
