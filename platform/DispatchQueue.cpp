#include "platform/DispatchQueue.h"

#include <pthread.h>

namespace jv {

SerialQueue::SerialQueue(QString label, std::chrono::milliseconds idle)
    : label_(std::move(label)), idle_(idle) {}

SerialQueue::~SerialQueue() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void SerialQueue::async(Task task) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    tasks_.push_back(std::move(task));
    if (!running_) {
      // A thread that ended idle no longer takes the lock: joining it here
      // waits only for its last steps out.
      if (worker_.joinable()) worker_.join();
      worker_ = std::thread([this] { run(); });
      running_ = true;
    }
  }
  wake_.notify_one();
}

void SerialQueue::sync(const Task& task) {
  std::mutex doneMutex;
  std::condition_variable doneSignal;
  bool done = false;
  async([&] {
    task();
    std::lock_guard<std::mutex> guard(doneMutex);
    done = true;
    doneSignal.notify_one();
  });
  std::unique_lock<std::mutex> lock(doneMutex);
  doneSignal.wait(lock, [&] { return done; });
}

void SerialQueue::run() {
  // Thread names are limited to 15 bytes; the label's end is the telling part.
  QByteArray name = label_.toUtf8().right(15);
  pthread_setname_np(pthread_self(), name.constData());
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    const bool woken = wake_.wait_for(lock, idle_, [this] { return stopping_ || !tasks_.empty(); });
    // Idle for its time, or stopping with nothing left to run: the thread
    // ends, and a later task starts another.
    if (!woken || tasks_.empty()) {
      running_ = false;
      return;
    }
    Task task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    task();
    lock.lock();
  }
}

}  // namespace jv
