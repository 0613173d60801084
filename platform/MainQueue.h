// The main queue: tasks that must run on the application's main thread.
//
// In the application it is the Qt event loop of the QCoreApplication (tasks
// run in submission order as queued events). Tests install a DrainableQueue
// instead and run its tasks where and when they choose with drain().
#pragma once

#include <deque>
#include <memory>
#include <mutex>

#include "platform/DispatchQueue.h"

namespace jv {

class MainQueue {
 public:
  // The queue in force: the installed one, else the Qt event loop.
  static DispatchQueue& shared();
  // Tests: installs `queue` as the main queue; nullptr restores the Qt loop.
  static void install(std::shared_ptr<DispatchQueue> queue);
};

// Posts each task as a queued call to the QCoreApplication object. A task
// submitted while no QCoreApplication exists is dropped with a warning.
class QtMainQueue : public DispatchQueue {
 public:
  void async(Task task) override;
};

// A queue that runs nothing by itself: drain() runs the queued tasks on the
// calling thread, including those that they queue in turn.
class DrainableQueue : public DispatchQueue {
 public:
  void async(Task task) override;
  // Runs tasks until the queue is empty; returns how many ran.
  int drain();
  bool empty() const;

 private:
  mutable std::mutex mutex_;
  std::deque<Task> tasks_;
};

}  // namespace jv
