#include "Corvekit/Executor.h"

#include <pthread.h>

namespace corvekit {

struct SerialExecutor::State {
  std::string label;
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Task> tasks;
  bool stopping = false;
  std::thread worker;
  std::thread::id workerId;

  static void run(std::shared_ptr<State> self) {
    // Thread names are cut to 15 bytes: keep the label's last part.
    const std::string& l = self->label;
    const auto dot = l.rfind('.');
    const std::string shortName = (dot == std::string::npos ? l : l.substr(dot + 1)).substr(0, 15);
    pthread_setname_np(pthread_self(), shortName.c_str());
    std::unique_lock<std::mutex> lock(self->mutex);
    for (;;) {
      self->wake.wait(lock, [&] { return self->stopping || !self->tasks.empty(); });
      if (self->tasks.empty()) return;
      Task task = std::move(self->tasks.front());
      self->tasks.pop_front();
      lock.unlock();
      task();
      task = nullptr;  // captures die here, outside the lock
      lock.lock();
    }
  }
};

SerialExecutor::SerialExecutor(std::string label) : state_(std::make_shared<State>()) {
  state_->label = std::move(label);
}

SerialExecutor::~SerialExecutor() {
  std::thread worker;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->stopping = true;
    worker = std::move(state_->worker);
  }
  state_->wake.notify_all();
  if (!worker.joinable()) return;
  if (worker.get_id() == std::this_thread::get_id())
    worker.detach();  // the thread holds the state and drains the queue itself
  else
    worker.join();
}

const std::string& SerialExecutor::label() const { return state_->label; }

void SerialExecutor::async(Task task) {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->tasks.push_back(std::move(task));
    if (!state_->worker.joinable() && !state_->stopping) {
      state_->worker = std::thread(&State::run, state_);
      state_->workerId = state_->worker.get_id();
    }
  }
  state_->wake.notify_one();
}

bool SerialExecutor::isCurrent() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->workerId == std::this_thread::get_id();
}

void ManualExecutor::async(Task task) {
  std::lock_guard<std::mutex> lock(mutex_);
  tasks_.push_back(std::move(task));
}

int ManualExecutor::drain() {
  int ran = 0;
  for (;;) {
    Task task;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (tasks_.empty()) return ran;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
    ++ran;
  }
}

}  // namespace corvekit
