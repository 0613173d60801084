// Queues that run submitted tasks one after another.
//
// DispatchQueue is what callers submit to; SerialQueue runs its tasks on one
// thread of its own, in submission order. The main queue (MainQueue.h) is
// another DispatchQueue.
#pragma once

#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace jv {

class DispatchQueue {
 public:
  using Task = std::function<void()>;
  virtual ~DispatchQueue() = default;
  // Queues `task` and returns at once.
  virtual void async(Task task) = 0;
};

// A serial queue with its own worker thread, started on the first task.
// Destroying the queue runs every task already queued, then joins the thread.
class SerialQueue : public DispatchQueue {
 public:
  explicit SerialQueue(QString label);
  ~SerialQueue() override;
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  const QString& label() const { return label_; }

  void async(Task task) override;
  // Queues `task` and waits until it has run. Must not be called from a task
  // of this queue (it would wait for itself).
  void sync(const Task& task);

 private:
  void run();

  const QString label_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> tasks_;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace jv
