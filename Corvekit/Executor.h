// Executors of the download facade, without Qt: the serial queue on which
// the manager runs every engine call, delegate call and completion, and a
// manual executor that runs its tasks only when asked (tests, and hosts that
// pump their own main loop).
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace corvekit {

class Executor {
 public:
  using Task = std::function<void()>;
  virtual ~Executor() = default;
  // Queues `task` and returns at once.
  virtual void async(Task task) = 0;
};

// Runs its tasks one after another, in submission order, on one thread of
// its own started on the first task. Destroying the executor runs what is
// already queued; when the last owner lets go from inside one of its own
// tasks, the thread finishes the queue by itself and ends.
class SerialExecutor : public Executor {
 public:
  explicit SerialExecutor(std::string label);
  ~SerialExecutor() override;
  SerialExecutor(const SerialExecutor&) = delete;
  SerialExecutor& operator=(const SerialExecutor&) = delete;

  const std::string& label() const;
  void async(Task task) override;
  // True on the executor's own thread.
  bool isCurrent() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Runs nothing by itself: drain() runs the queued tasks on the calling
// thread, also those they queue in turn.
class ManualExecutor : public Executor {
 public:
  void async(Task task) override;
  // Runs tasks until none is left; returns how many ran.
  int drain();

 private:
  std::mutex mutex_;
  std::deque<Task> tasks_;
};

}  // namespace corvekit
