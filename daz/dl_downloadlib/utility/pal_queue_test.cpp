/*
 * Checks a pointer queue through its C-style functions: entry order, node reuse, the limit on
 * spare nodes, growth and shrinking, and the codes returned on refusal. Entries are plain numbers
 * cast to pointers, which the tests compare but never dereference. The fixture brings the queue
 * allocator up before each test and takes every queue down before the allocator goes. The tests
 * read the queue's counters directly between calls, and the last one runs a producer thread
 * against the consuming test thread.
 */
#include "utility/pal_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "utility/qj_errno.h"
#include "utility/slog_capture.h"

namespace {

// Tests number their entries from 1, because Item(0) would be a null pointer and PopAll reads null
// as an empty queue.
void* Item(uintptr_t n) { return reinterpret_cast<void*>(n); }
uintptr_t Num(void* p) { return reinterpret_cast<uintptr_t>(p); }

// Capacity is the difference of two running counters, cut to 16 bits and read as signed. The cut
// keeps the result right when a counter wraps: a raw difference of -65532 still reads as 4.
int Capacity(const QUEUE& q) {
  return static_cast<int16_t>(static_cast<uint16_t>(q.cap_add - q.cap_sub));
}
int Limit(const QUEUE& q) {
  return static_cast<int16_t>(static_cast<uint16_t>(q.limit_add - q.limit_sub));
}

class QueueTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(queue_alloctor_init(), 0); }
  void TearDown() override {
    // Queues must be taken down while the allocator is still up. The QUEUE structures themselves
    // outlive this step, since holder_ frees them when the fixture is destroyed.
    for (QUEUE* q : queues_) EXPECT_EQ(queue_uninit(q), 0);
    queue_alloctor_uninit();
  }
  // The fixture keeps ownership of the returned queue, so a test must neither delete it nor call
  // queue_uninit on it.
  QUEUE* Make(uint32_t limit) {
    auto* q = new QUEUE;
    holder_.emplace_back(q);
    EXPECT_EQ(queue_init(q, limit), 0);
    queues_.push_back(q);
    return q;
  }
  // Drains the queue until a pop yields null. A null entry would end the drain early, so the test
  // that pushes one pops it directly.
  std::vector<uintptr_t> PopAll(QUEUE* q) {
    std::vector<uintptr_t> out;
    for (;;) {
      void* p = nullptr;
      EXPECT_EQ(queue_pop(q, &p), 0);
      if (p == nullptr) break;
      out.push_back(Num(p));
    }
    return out;
  }

  std::vector<QUEUE*> queues_;
  std::vector<std::unique_ptr<QUEUE>> holder_;
};

TEST_F(QueueTest, InitClampsSmallLimitsToTwo) {
  struct Case {
    const char* name;
    uint32_t asked;
    int limit;
  } cases[] = {{"zero", 0, 2}, {"two", 2, 2}, {"three", 3, 3}, {"message queue", 32767, 32767}};
  for (const auto& c : cases) {
    QUEUE* q = Make(c.asked);
    EXPECT_EQ(Limit(*q), c.limit) << c.name;
    EXPECT_EQ(queue_size(q), 0) << c.name;
    EXPECT_EQ(Capacity(*q), 0) << c.name;
  }
}

TEST_F(QueueTest, KeepsOrderAndReusesNodesUpToItsLimit) {
  QUEUE* q = Make(32767);
  for (uintptr_t i = 1; i <= 3; ++i) {
    ASSERT_EQ(queue_push(q, Item(i)), 0);
    QUEUE_NODE* tail = nullptr;
    queue_get_tail_ptr(q, &tail);
    EXPECT_EQ(tail->data, Item(i));
  }
  void* front = nullptr;
  EXPECT_EQ(queue_peek(q, &front), 0);
  EXPECT_EQ(front, Item(1));
  EXPECT_EQ(PopAll(q), (std::vector<uintptr_t>{1, 2, 3}));
  // Capacity leaves out the two permanent nodes: it is 3 here, while the ring walked below holds 5
  // nodes.
  EXPECT_EQ(Capacity(*q), 3);

  std::set<QUEUE_NODE*> chain;
  QUEUE_NODE* node = q->head;
  // The nodes form a ring, so the walk stops on returning to head. The test comes last because the
  // walk also starts there.
  do {
    chain.insert(node);
    node = node->next;
  } while (node != q->head);
  EXPECT_EQ(chain.size(), 5u);  // two permanent nodes and three kept ones

  // The next three pushes land in nodes the queue already had.
  for (uintptr_t i = 4; i <= 6; ++i) {
    ASSERT_EQ(queue_push(q, Item(i)), 0);
    QUEUE_NODE* tail = nullptr;
    queue_get_tail_ptr(q, &tail);
    EXPECT_EQ(chain.count(tail), 1u) << "push " << i << " allocated a node";
  }
  EXPECT_EQ(Capacity(*q), 3);
  EXPECT_EQ(PopAll(q), (std::vector<uintptr_t>{4, 5, 6}));
}

TEST_F(QueueTest, PopFreesNodesBeyondTheLimit) {
  QUEUE* q = Make(2);
  for (uintptr_t i = 1; i <= 5; ++i) ASSERT_EQ(queue_push(q, Item(i)), 0);
  EXPECT_EQ(Capacity(*q), 5);
  EXPECT_EQ(PopAll(q), (std::vector<uintptr_t>{1, 2, 3, 4, 5}));
  // Five nodes were allocated for a limit of 2, so draining the queue frees three of them.
  EXPECT_EQ(Capacity(*q), 2);
}

TEST_F(QueueTest, PopWithoutDeallocKeepsNodesUntilRecycled) {
  QUEUE* q = Make(2);
  for (uintptr_t i = 1; i <= 5; ++i) ASSERT_EQ(queue_push(q, Item(i)), 0);
  for (uintptr_t i = 1; i <= 5; ++i) {
    void* p = nullptr;
    ASSERT_EQ(queue_pop_without_dealloc(q, &p), 0);
    EXPECT_EQ(p, Item(i));
  }
  // This pop variant leaves all five nodes in place even though the limit is 2; trimming is left
  // to queue_recycle.
  EXPECT_EQ(Capacity(*q), 5);
  // A live entry during the recycle shows that only spare nodes are given up: capacity falls from
  // 5 to 2 and entry 9 survives.
  ASSERT_EQ(queue_push(q, Item(9)), 0);
  EXPECT_EQ(queue_recycle(q), 0);
  EXPECT_EQ(Capacity(*q), 2);
  EXPECT_EQ(PopAll(q), std::vector<uintptr_t>{9});
}

TEST_F(QueueTest, EmptyPopIsQuietButANullEntryIsLogged) {
  QUEUE* q = Make(8);
  SLogCapture capture;
  // Starting from a non-null value proves that an empty pop really writes null to the output.
  void* p = Item(77);
  EXPECT_EQ(queue_pop(q, &p), 0);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(capture.Count("queue_pop NULL"), 0);

  ASSERT_EQ(queue_push(q, nullptr), 0);
  p = Item(77);
  EXPECT_EQ(queue_pop(q, &p), 0);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(capture.Count("queue_pop NULL queue:["), 1);
  EXPECT_EQ(queue_size(q), 0);
}

TEST_F(QueueTest, PushWithoutAllocUsesOnlySpareNodes) {
  QUEUE* q = Make(32767);
  EXPECT_EQ(queue_push_without_alloc(q, Item(1)), QJ_ERR_NO_SPARE_NODE);
  EXPECT_EQ(queue_size(q), 0);

  // Reserving both allocates the four spare nodes and lowers the limit from 32767 to 4.
  ASSERT_EQ(queue_reserved(q, 4), 0);
  EXPECT_EQ(Capacity(*q), 4);
  EXPECT_EQ(Limit(*q), 4);
  for (uintptr_t i = 1; i <= 4; ++i) EXPECT_EQ(queue_push_without_alloc(q, Item(i)), 0);
  EXPECT_EQ(queue_push_without_alloc(q, Item(5)), QJ_ERR_NO_SPARE_NODE);
  EXPECT_EQ(PopAll(q), (std::vector<uintptr_t>{1, 2, 3, 4}));
}

TEST_F(QueueTest, AFullQueueRefusesFurtherEntries) {
  QUEUE* q = Make(32767);
  for (uintptr_t i = 1; i <= 32767; ++i) ASSERT_EQ(queue_push(q, Item(i)), 0);
  EXPECT_EQ(queue_push(q, Item(40000)), QJ_ERR_NO_MEMORY);
  EXPECT_EQ(queue_size(q), 32767);
  void* p = nullptr;
  EXPECT_EQ(queue_pop(q, &p), 0);
  EXPECT_EQ(p, Item(1));
  // One pop makes room for exactly one push. The queue then holds 2 to 32767 followed by 40000,
  // which is 32767 entries again.
  EXPECT_EQ(queue_push(q, Item(40000)), 0);
  std::vector<uintptr_t> rest = PopAll(q);
  ASSERT_EQ(rest.size(), 32767u);
  EXPECT_EQ(rest.front(), 2u);
  EXPECT_EQ(rest.back(), 40000u);
}

TEST_F(QueueTest, SustainedLoadGrowsCapacityByHalfWithoutDisturbingEntries) {
  QUEUE* q = Make(2);
  for (uintptr_t i = 1; i <= 4; ++i) ASSERT_EQ(queue_push(q, Item(i)), 0);
  ASSERT_EQ(Capacity(*q), 4);
  // All four nodes are in use, so each call counts as a finding of a full queue. The twelfth in a
  // row adds half the capacity, 4 + 2 = 6, and raises the limit to match.
  for (int i = 0; i < 11; ++i) ASSERT_EQ(queue_check_full(q), 0);
  EXPECT_EQ(Capacity(*q), 4) << "eleven findings must not grow the queue";
  ASSERT_EQ(queue_check_full(q), 0);
  EXPECT_EQ(Capacity(*q), 6);
  EXPECT_EQ(Limit(*q), 6);

  // The new nodes are spares: entries keep their order and two pushes reuse them.
  ASSERT_EQ(queue_push_without_alloc(q, Item(5)), 0);
  ASSERT_EQ(queue_push_without_alloc(q, Item(6)), 0);
  EXPECT_EQ(PopAll(q), (std::vector<uintptr_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(Capacity(*q), 6);
}

TEST_F(QueueTest, GrowthFromNoCapacityReachesTwo) {
  QUEUE* q = Make(2);
  // Half of a zero capacity would add nothing, so growth from an empty queue has to reach a
  // minimum of two.
  for (int i = 0; i < 12; ++i) ASSERT_EQ(queue_check_full(q), 0);
  EXPECT_EQ(Capacity(*q), 2);
  EXPECT_EQ(Limit(*q), 2);
}

TEST_F(QueueTest, SustainedLowUseHalvesTheLimitAndFreesSpares) {
  QUEUE* q = Make(2);
  ASSERT_EQ(queue_reserved(q, 8), 0);
  ASSERT_EQ(queue_push(q, Item(1)), 0);
  for (int i = 0; i < 11; ++i) ASSERT_EQ(queue_check_empty(q), 0);
  EXPECT_EQ(Capacity(*q), 8);
  // One entry in eight nodes is low use. The twelfth finding halves the limit from 8 to 4 and
  // frees four spares, leaving the entry alone.
  ASSERT_EQ(queue_check_empty(q), 0);
  EXPECT_EQ(Limit(*q), 4);
  EXPECT_EQ(Capacity(*q), 4);
  EXPECT_EQ(PopAll(q), std::vector<uintptr_t>{1});
}

TEST_F(QueueTest, AHalfFullFindingRestartsTheLowUseStreak) {
  QUEUE* q = Make(2);
  ASSERT_EQ(queue_reserved(q, 8), 0);
  for (int i = 0; i < 11; ++i) ASSERT_EQ(queue_check_empty(q), 0);
  for (uintptr_t i = 1; i <= 4; ++i) ASSERT_EQ(queue_push(q, Item(i)), 0);
  ASSERT_EQ(queue_check_empty(q), 0);  // 4 of 8 in use: not low
  EXPECT_EQ(PopAll(q).size(), 4u);
  // Without the restart these would be findings 12 to 22 and the limit would have been halved.
  for (int i = 0; i < 11; ++i) ASSERT_EQ(queue_check_empty(q), 0);
  EXPECT_EQ(Limit(*q), 8);
  EXPECT_EQ(Capacity(*q), 8);
}

TEST_F(QueueTest, OneProducerOneConsumerKeepOrder) {
  QUEUE* q = Make(32767);
  constexpr uintptr_t kCount = 100000;
  std::atomic<bool> producer_done{false};
  std::thread producer([&] {
    for (uintptr_t i = 1; i <= kCount; ++i) {
      int32_t ret;
      // A queue holds at most 32767 entries: wait for the consumer then.
      while ((ret = queue_push(q, Item(i))) == QJ_ERR_NO_MEMORY) {
        std::this_thread::yield();
      }
      if (ret != 0) {
        ADD_FAILURE() << "push " << i << " failed: " << ret;
        break;
      }
    }
    // Set on the failure path too, so that the consumer loop can end when the producer gives up
    // early.
    producer_done = true;
  });
  uintptr_t expected = 1;
  while (expected <= kCount) {
    void* p = nullptr;
    ASSERT_EQ(queue_pop(q, &p), 0);
    if (p == nullptr) {
      // The flag is read before the size: once it is set no more pushes can come, so an empty
      // queue is then final. In the other order a late push could be missed.
      if (producer_done && queue_size(q) == 0) break;
      std::this_thread::yield();
      continue;
    }
    ASSERT_EQ(Num(p), expected);
    ++expected;
  }
  producer.join();
  EXPECT_EQ(expected, kCount + 1);
  EXPECT_EQ(queue_size(q), 0);
}

}  // namespace
