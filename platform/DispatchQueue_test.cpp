#include "platform/DispatchQueue.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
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

// The threads of this process, as the kernel lists them.
size_t ThreadCount() {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                           std::filesystem::directory_iterator()));
}

TEST(SerialQueueTest, AnUnusedQueueStartsNoThread) {
  const size_t before = ThreadCount();
  {
    SerialQueue idle("com.jivcloud.idle");  // destroyed without a join to wait for
    EXPECT_EQ(ThreadCount(), before);
  }
  EXPECT_EQ(ThreadCount(), before);
  // The count sees a queue's thread: one used has started it.
  SerialQueue used("com.jivcloud.used");
  used.sync([] {});
  EXPECT_EQ(ThreadCount(), before + 1);
}

}  // namespace
}  // namespace jv
