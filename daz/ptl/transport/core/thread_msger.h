// The one thread-safe door into the transport loop: closures posted from
// any thread run on the loop thread, in posting order. The loop is woken
// only when the queue turns non-empty; libuv merges wake-ups, so one
// wake-up serves any number of posts. DoWork runs outside the mutex; a post
// made inside it runs in a later batch.
#pragma once

#include <uv.h>

#include <mutex>
#include <tuple>
#include <type_traits>
#include <utility>

namespace PTL {

class MsgElem {
 public:
  virtual ~MsgElem() = default;
  virtual void DoWork() = 0;
  MsgElem* next = nullptr;
};

class MsgQueue {
 public:
  // True when the queue was empty before.
  bool Enqueue(MsgElem* elem);
  MsgElem* Drain();

 private:
  std::mutex m_mutex;
  MsgElem* m_head = nullptr;
  MsgElem* m_tail = nullptr;
};

class ThreadMsger {
 public:
  template <class F, class... Args>
  class ConcreteMsg : public MsgElem {
   public:
    ConcreteMsg(F f, Args... a) : m_callable(std::move(f)), m_args(std::move(a)...) {}
    void DoWork() override { std::apply(m_callable, m_args); }

   private:
    F m_callable;
    std::tuple<Args...> m_args;
  };

  template <class F, class... Args>
  static MsgElem* MakeMsg(F&& f, Args&&... args) {
    return new ConcreteMsg<std::decay_t<F>, std::decay_t<Args>...>(std::forward<F>(f),
                                                                   std::forward<Args>(args)...);
  }

  ThreadMsger() { m_async.data = this; }
  ThreadMsger(const ThreadMsger&) = delete;
  ThreadMsger& operator=(const ThreadMsger&) = delete;

  int Init(uv_loop_t* loop);
  // Any thread. The message belongs to the messenger from then on.
  int PostMsg(MsgElem* msg);
  template <class F, class... Args>
  int Post(F&& f, Args&&... args) {
    return PostMsg(MakeMsg(std::forward<F>(f), std::forward<Args>(args)...));
  }
  void HandleMsg();
  void Release();

 private:
  friend struct ThreadMsgerCreator;
  friend struct ThreadMsgerDestroy;
  ~ThreadMsger();
  static void OnAsync(uv_async_t* handle) { static_cast<ThreadMsger*>(handle->data)->HandleMsg(); }

  int m_refCount = 1;
  uv_async_t m_async{};
  MsgQueue m_queue;
};

struct ThreadMsgerCreator {
  static ThreadMsger* Create(uv_loop_t* loop, int& err);
};

}  // namespace PTL
