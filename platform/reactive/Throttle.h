// Throttling a stream to at most one value per window, latest kept.
//
// The first value passes at once and opens a window of `windowMs`. Values
// that arrive while the window is open are not passed; only the latest of
// them is kept, and when the window runs out it passes (on the scheduler)
// and opens the next window. A window that runs out with nothing kept
// closes, and the next value passes at once again.
#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "platform/reactive/Reactive.h"
#include "platform/reactive/Scheduler.h"

namespace jv::rx {

template <class T>
Disposable subscribeThrottled(PublishSubject<T>& source, qint64 windowMs, Scheduler& scheduler,
                              std::function<void(const T&)> sink) {
  struct State {
    std::mutex mutex;
    bool windowOpen = false;
    bool disposed = false;
    std::optional<T> kept;
    Disposable timer;
    std::function<void(const T&)> sink;
  };
  auto state = std::make_shared<State>();
  state->sink = std::move(sink);

  // Opens a window; called with the state's lock held.
  auto openWindow = std::make_shared<std::function<void()>>();
  std::weak_ptr<std::function<void()>> weakOpen = openWindow;
  *openWindow = [state, weakOpen, windowMs, &scheduler] {
    state->windowOpen = true;
    state->timer = scheduler.schedule(windowMs, [state, weakOpen] {
      std::optional<T> value;
      {
        std::lock_guard<std::mutex> guard(state->mutex);
        if (state->disposed) return;
        value.swap(state->kept);
        if (!value) {
          state->windowOpen = false;
          return;
        }
        if (auto open = weakOpen.lock()) (*open)();
      }
      state->sink(*value);
    });
  };

  Disposable upstream = source.subscribe([state, openWindow](const T& value) {
    {
      std::lock_guard<std::mutex> guard(state->mutex);
      if (state->disposed) return;
      if (state->windowOpen) {
        state->kept = value;
        return;
      }
      (*openWindow)();
    }
    state->sink(value);
  });

  return Disposable([state, upstream, openWindow] {
    upstream.dispose();
    Disposable timer;
    {
      std::lock_guard<std::mutex> guard(state->mutex);
      state->disposed = true;
      state->kept.reset();
      timer = state->timer;
    }
    timer.dispose();
  });
}

}  // namespace jv::rx
