// A lock-guarded holder of one value, for properties that several threads
// read and write.
//
// wrappedValue() returns a copy taken under the lock, setWrappedValue()
// replaces the value under the lock (the old value is destroyed while the
// lock is held), so a read never sees a half-written value. A read followed
// by a write is two separate steps and can lose a concurrent update: an
// update that depends on the current value must go through modify(), which
// runs the change on the held value under the lock. The lock is recursive,
// so a change may read the wrapper again.
#pragma once

#include <mutex>
#include <utility>

template <class T>
class Atomic {
 public:
  explicit Atomic(T wrappedValue = T()) : value_(std::move(wrappedValue)) {}
  Atomic(const Atomic&) = delete;
  Atomic& operator=(const Atomic&) = delete;

  T wrappedValue() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return value_;
  }

  void setWrappedValue(T newValue) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    value_ = std::move(newValue);
  }

  // The wrapper itself, to hand the shared holder to others.
  Atomic& projectedValue() { return *this; }

  // Runs `change(T&)` on the held value under the lock and returns what it
  // returns. `change` must not block on other threads that use this wrapper.
  template <class Change>
  decltype(auto) modify(Change&& change) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return std::forward<Change>(change)(value_);
  }

 private:
  T value_;
  mutable std::recursive_mutex lock_;
};
