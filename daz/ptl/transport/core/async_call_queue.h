// Calls deferred to the next loop iteration on the loop thread. A call
// pushed while a batch runs starts a new batch: it never runs in the
// running one. While calls are queued the active idle handle keeps the loop
// from blocking.
#pragma once

#include <uv.h>

#include <tuple>
#include <type_traits>
#include <utility>

namespace PTL {

struct AsynCallItem {
  void (*call)(AsynCallItem*) = nullptr;
  void (*release)(AsynCallItem*) = nullptr;
  AsynCallItem* next = nullptr;
};

template <class F, class... Args>
struct ConcreteAsynCallItem : AsynCallItem {
  ConcreteAsynCallItem(F f, Args... a) : callable(std::move(f)), args(std::move(a)...) {
    call = &OnCall;
    release = &OnRelease;
  }
  static void OnCall(AsynCallItem* item) {
    auto* self = static_cast<ConcreteAsynCallItem*>(item);
    std::apply(self->callable, self->args);
  }
  static void OnRelease(AsynCallItem* item) { delete static_cast<ConcreteAsynCallItem*>(item); }
  F callable;
  std::tuple<Args...> args;
};

class AsynCallQueue {
 public:
  AsynCallQueue() { m_idle.data = this; }
  AsynCallQueue(const AsynCallQueue&) = delete;
  AsynCallQueue& operator=(const AsynCallQueue&) = delete;

  int Init(uv_loop_t* loop) {
    int rc = uv_idle_init(loop, &m_idle);
    m_idle.data = this;
    return rc;
  }
  uv_idle_t* Handle() { return &m_idle; }

  template <class F, class... Args>
  void Push(F&& callable, Args&&... args) {
    PushToQueue(new ConcreteAsynCallItem<std::decay_t<F>, std::decay_t<Args>...>(
        std::forward<F>(callable), std::forward<Args>(args)...));
  }
  void PushToQueue(AsynCallItem* item);
  void OnCallback();

 private:
  static void OnIdle(uv_idle_t* handle) { static_cast<AsynCallQueue*>(handle->data)->OnCallback(); }

  uv_idle_t m_idle{};
  AsynCallItem* m_head = nullptr;
  AsynCallItem* m_tail = nullptr;
};

}  // namespace PTL
