// A movable owner of a native thread. State 0 while it holds a joinable
// thread, UV_EBADF (-9) when it holds none, or the creation error. A thread
// still held at destruction, or overwritten by assignment, is detached.
#pragma once

#include <pthread.h>
#include <uv.h>

#include <tuple>
#include <type_traits>
#include <utility>

namespace PTL {

class Thread {
 public:
  template <class F, class... Args>
  explicit Thread(F&& f, Args&&... args) {
    using Closure = std::pair<std::decay_t<F>, std::tuple<std::decay_t<Args>...>>;
    auto* closure = new Closure(std::forward<F>(f), std::make_tuple(std::forward<Args>(args)...));
    m_state = uv_thread_create(
        &m_handle,
        [](void* arg) {
          auto* c = static_cast<Closure*>(arg);
          std::apply(c->first, c->second);
          delete c;
        },
        closure);
    if (m_state != 0) delete closure;
  }
  Thread(Thread&& other) noexcept : m_handle(other.m_handle), m_state(other.m_state) {
    other.m_state = UV_EBADF;
  }
  Thread& operator=(Thread&& other) noexcept {
    if (this != &other) {
      if (m_state == 0) Detach();
      m_handle = other.m_handle;
      m_state = other.m_state;
      other.m_state = UV_EBADF;
    }
    return *this;
  }
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  ~Thread() {
    if (m_state == 0) Detach();
  }

  // libuv 1.44 has no detach of its own; its thread is a pthread.
  void Detach() {
    if (m_state == 0) pthread_detach(m_handle);
    m_state = UV_EBADF;
  }
  void Join() {
    if (m_state == 0) uv_thread_join(&m_handle);
    m_state = UV_EBADF;
  }
  int State() const { return m_state; }

 private:
  uv_thread_t m_handle{};
  int m_state = UV_EBADF;
};

}  // namespace PTL
