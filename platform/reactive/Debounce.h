// Debouncing a stream: a value passes only once `dueMs` have gone by without
// a newer one, and only the latest value of such a burst passes (on the
// scheduler). Every new value starts the wait again.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/reactive/Reactive.h"
#include "platform/reactive/Scheduler.h"

namespace jv::rx {

template <class T>
Disposable subscribeDebounced(PublishSubject<T>& source, qint64 dueMs, Scheduler& scheduler,
                              std::function<void(const T&)> sink) {
  struct State {
    std::mutex mutex;
    bool disposed = false;
    std::uint64_t latest = 0;  // the number of the newest value
    Disposable timer;
    std::function<void(const T&)> sink;
  };
  auto state = std::make_shared<State>();
  state->sink = std::move(sink);

  Disposable upstream = source.subscribe([state, dueMs, &scheduler](const T& value) {
    Disposable previous;
    {
      std::lock_guard<std::mutex> guard(state->mutex);
      if (state->disposed) return;
      const std::uint64_t number = ++state->latest;
      previous = state->timer;
      state->timer = scheduler.schedule(dueMs, [state, number, value] {
        {
          std::lock_guard<std::mutex> guard(state->mutex);
          if (state->disposed || number != state->latest) return;
        }
        state->sink(value);
      });
    }
    previous.dispose();
  });

  return Disposable([state, upstream] {
    upstream.dispose();
    Disposable timer;
    {
      std::lock_guard<std::mutex> guard(state->mutex);
      state->disposed = true;
      timer = state->timer;
    }
    timer.dispose();
  });
}

}  // namespace jv::rx
