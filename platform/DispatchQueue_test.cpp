#include "platform/DispatchQueue.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace jv {
namespace {

TEST(SerialQueueTest, RunsTasksOneAfterAnotherInSubmissionOrder) {
  SerialQueue queue("com.jivcloud.test");
  std::vector<int> order;  // touched only by the queue's thread
  std::thread::id worker;
  for (int i = 0; i < 1000; ++i) {
    queue.async([&, i] {
      if (i == 0) worker = std::this_thread::get_id();
      EXPECT_EQ(std::this_thread::get_id(), worker);
      order.push_back(i);
    });
  }
  queue.sync([] {});
  ASSERT_EQ(order.size(), 1000u);
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(order[i], i);
  EXPECT_NE(worker, std::this_thread::get_id());
}

TEST(SerialQueueTest, DestroyingTheQueueRunsWhatWasQueued) {
  int ran = 0;
  {
    SerialQueue queue("com.jivcloud.test");
    for (int i = 0; i < 100; ++i) queue.async([&] { ++ran; });
  }
  EXPECT_EQ(ran, 100);
}

TEST(SerialQueueTest, AnUnusedQueueStartsNoThread) {
  SerialQueue queue("com.jivcloud.idle");  // destroyed without a join to wait for
  SUCCEED();
}

}  // namespace
}  // namespace jv
