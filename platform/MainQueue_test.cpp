/*
 * Tries both kinds of main queue: the Qt one, filled from a second thread and run by processing
 * events, and the drainable one, which runs its tasks inside drain().
 */
#include "platform/MainQueue.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <thread>

#include "platform/testing/TestHome.h"

namespace jv {
namespace {

TEST(MainQueueTest, QtQueueRunsTasksOnTheMainThreadInOrder) {
  testing::TestHome home;
  std::vector<int> order;
  Qt::HANDLE mainThread = QThread::currentThreadId();
  std::thread other([&] {
    for (int i = 0; i < 10; ++i) {
      MainQueue::shared().async([&, i] {
        EXPECT_EQ(QThread::currentThreadId(), mainThread);
        order.push_back(i);
      });
    }
  });
  // After the join all ten tasks are posted. They run on this thread alone, so order needs no
  // lock.
  other.join();
  // The limit of 30 seconds turns a lost task into a failed comparison instead of an endless loop.
  QDeadlineTimer bound(30000);
  while (order.size() < 10 && !bound.hasExpired()) QCoreApplication::processEvents();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(MainQueueTest, InstalledDrainableQueueRunsOnlyWhenDrained) {
  testing::TestHome home;
  auto queue = std::make_shared<DrainableQueue>();
  MainQueue::install(queue);
  std::vector<int> order;
  MainQueue::shared().async([&] {
    order.push_back(1);
    MainQueue::shared().async([&] { order.push_back(3); });
  });
  MainQueue::shared().async([&] { order.push_back(2); });

  QCoreApplication::processEvents();
  EXPECT_TRUE(order.empty());
  // Task 2 was queued before task 1 ran and added task 3, hence the order 1, 2, 3; the nested task
  // counts too.
  EXPECT_EQ(queue->drain(), 3);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(queue->empty());
}

}  // namespace
}  // namespace jv
