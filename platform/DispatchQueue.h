// Queues that run submitted tasks one after another.
//
// DispatchQueue is what callers submit to; SerialQueue runs its tasks on one
// thread of its own, in submission order. The main queue (MainQueue.h) is
// another DispatchQueue.
#pragma once

#include <QString>
#include <chrono>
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
// A thread left without tasks for `idle` ends, and the next task starts a
// new one: a queue used now and then (a log, a list refreshed at times)
// holds no thread between its uses. Tasks still run one after another in
// submission order, never two at once. Destroying the queue runs every task
// already queued, then joins the thread.
class SerialQueue : public DispatchQueue {
 public:
  static constexpr std::chrono::milliseconds kIdle{2000};

  explicit SerialQueue(QString label, std::chrono::milliseconds idle = kIdle);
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
  const std::chrono::milliseconds idle_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> tasks_;
  bool stopping_ = false;
  bool running_ = false;  // worker_ takes queued tasks (it has not ended idle)
  std::thread worker_;
};

}  // namespace jv
