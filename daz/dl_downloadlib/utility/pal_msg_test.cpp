#include "utility/pal_msg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace {

// The test thread owns the pool for the duration of each test.
class MsgPoolTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(qj_init_thread_msg_pool(kMsgPoolMax), 0); }
  void TearDown() override { qj_uninit_thread_msg_pool(); }
};

TEST_F(MsgPoolTest, OwnerGetsZeroedRecordsFreedLastFirst) {
  EXPECT_EQ(pal_msg_pool_count(), 50u);
  TAG_MSG* a = pal_msg_alloc();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(pal_msg_pool_count(), 49u);
  std::memset(a, 0x5A, sizeof(*a));
  pal_msg_free(a);
  EXPECT_EQ(pal_msg_pool_count(), 50u);

  TAG_MSG* again = pal_msg_alloc();
  EXPECT_EQ(again, a);
  TAG_MSG zero = {};
  EXPECT_EQ(std::memcmp(again, &zero, sizeof(zero)), 0) << "pooled record handed out dirty";
  pal_msg_free(again);
}

TEST_F(MsgPoolTest, PoolNeverHoldsMoreThanFifty) {
  std::vector<TAG_MSG*> taken;
  for (int i = 0; i < 60; ++i) taken.push_back(pal_msg_alloc());
  EXPECT_EQ(pal_msg_pool_count(), 0u);
  for (TAG_MSG* m : taken) pal_msg_free(m);  // the last ten go back to the system
  EXPECT_EQ(pal_msg_pool_count(), 50u);
}

TEST_F(MsgPoolTest, OtherThreadsBypassThePool) {
  TAG_MSG* from_pool = pal_msg_alloc();
  TAG_MSG* elsewhere = nullptr;
  std::thread other([&] {
    elsewhere = pal_msg_alloc();
    EXPECT_EQ(pal_msg_pool_count(), 49u);
    pal_msg_free(from_pool);  // released, not pooled
    EXPECT_EQ(pal_msg_pool_count(), 49u);
  });
  other.join();
  ASSERT_NE(elsewhere, nullptr);
  pal_msg_free(elsewhere);  // a record from another thread joins the pool
  EXPECT_EQ(pal_msg_pool_count(), 50u);
}

TEST(MsgPoolOwnerTest, UninitLeavesThePoolEmptyAndOwnerless) {
  ASSERT_EQ(qj_init_thread_msg_pool(3), 0);
  EXPECT_EQ(pal_msg_pool_count(), 3u);
  qj_uninit_thread_msg_pool();
  EXPECT_EQ(pal_msg_pool_count(), 0u);
  TAG_MSG* m = pal_msg_alloc();
  pal_msg_free(m);
  EXPECT_EQ(pal_msg_pool_count(), 0u) << "no owner: nothing is pooled";
}

}  // namespace
