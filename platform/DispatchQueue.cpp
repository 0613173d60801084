#include "platform/DispatchQueue.h"

#include <pthread.h>

namespace jv {

SerialQueue::SerialQueue(QString label) : label_(std::move(label)) {}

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
    if (!worker_.joinable()) worker_ = std::thread([this] { run(); });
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
    wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
    if (tasks_.empty()) return;  // stopping, and nothing left to run
    Task task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    task();
    lock.lock();
  }
}

}  // namespace jv
