// The download library's commands and the list that carries them from the
// host's threads to the engine main thread.
//
// A command is reference counted: the caller holds one reference, the list
// another while the command waits. Its result is preset to 9000 and set by
// Execute, which runs on the engine main thread.
//
// CommandList: PostCommand queues a command and returns at once;
// SendCommand waits until the command ran. Both refuse (false) once the list
// is closed, which the engine main thread does first in its shut-down: the
// commands accepted before still run, none after. A command sent from the
// engine main thread itself runs at once.
#pragma once

#include <pthread.h>
#include <uv.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace qjdownloadlib {

class Command {
 public:
  Command() = default;
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  void AddRef() { m_refs.fetch_add(1); }
  void Release() {
    if (m_refs.fetch_sub(1) == 1) delete this;
  }
  virtual void Execute() = 0;
  virtual int32_t GetErrnoCode() const { return m_errno; }

 protected:
  virtual ~Command() = default;
  int32_t m_errno = 9000;

 private:
  friend class CommandList;
  std::atomic<int> m_refs{1};
  bool m_done = false;  // under the list's lock
};

// A command that runs a function and keeps its result.
class FunctionCommand : public Command {
 public:
  explicit FunctionCommand(std::function<int32_t()> fn) : m_fn(std::move(fn)) {}
  void Execute() override { m_errno = m_fn(); }

 private:
  std::function<int32_t()> m_fn;
};

class CommandList {
 public:
  CommandList() = default;
  ~CommandList();
  CommandList(const CommandList&) = delete;
  CommandList& operator=(const CommandList&) = delete;

  // On the engine main thread: attaches the list's wake-up handle to the
  // thread's loop and accepts commands. 0 or the handle's error.
  int32_t Open();
  // On the engine main thread: refuses further commands, runs those
  // accepted and detaches the handle.
  void Close();

  bool PostCommand(Command* command);
  bool SendCommand(Command* command);
  // On the engine main thread, between two of its own messages: runs the
  // commands waiting, so that a caller waits for the message that runs now,
  // not for every message queued behind it.
  void RunIfQueued() {
    if (m_waiting.load(std::memory_order_acquire) != 0) RunQueued();
  }

 private:
  static void OnNotice(void* arg);
  void RunQueued();

  std::mutex m_lock;
  std::condition_variable m_doneCv;
  std::deque<Command*> m_queue;
  std::atomic<size_t> m_waiting{0};  // m_queue's size, read without the lock
  bool m_open = false;
  pthread_t m_thread = 0;
  uv_loop_t* m_loop = nullptr;
  uv_async_t* m_handle = nullptr;
};

}  // namespace qjdownloadlib
