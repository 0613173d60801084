#include "platform/DispatchQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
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

TEST(SerialQueueTest, AnIdleQueueLetsItsThreadGoAndTheNextTaskStartsAnother) {
  const size_t before = ThreadCount();
  SerialQueue queue("com.jivcloud.idle", std::chrono::milliseconds(20));
  std::vector<int> order;  // touched only by the queue's threads
  std::thread::id first;
  queue.sync([&] {
    first = std::this_thread::get_id();
    order.push_back(0);
  });
  // Waits for the idle thread to end (bounded only as a failure guard).
  for (int i = 0; i < 30000 && ThreadCount() != before; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(ThreadCount(), before);
  // The next tasks run on a thread of their own, in order, one at a time.
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  for (int i = 1; i <= 200; ++i) {
    queue.async([&, i] {
      most = std::max(most.load(), ++running);
      order.push_back(i);
      --running;
    });
  }
  queue.sync([] {});
  EXPECT_EQ(ThreadCount(), before + 1);
  EXPECT_EQ(most.load(), 1);
  ASSERT_EQ(order.size(), 201u);
  for (int i = 0; i <= 200; ++i) EXPECT_EQ(order[i], i);
}

TEST(SerialQueueTest, DestroyingAQueueWhoseThreadEndedIdleRunsAndJoinsAsBefore) {
  int ran = 0;
  {
    SerialQueue queue("com.jivcloud.idle", std::chrono::milliseconds(1));
    queue.sync([&] { ++ran; });
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    for (int i = 0; i < 100; ++i) queue.async([&] { ++ran; });
  }
  EXPECT_EQ(ran, 101);
}

}  // namespace
}  // namespace jv
