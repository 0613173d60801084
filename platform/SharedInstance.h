// A process-wide instance that is created on first use and that tests may
// replace or drop.
//
// get() creates the instance with the factory exactly once, also when several
// threads ask at the same moment. reset() destroys the current instance and
// installs the given one (or none, so that the next get() builds a fresh one
// with the factory). Production code never calls reset(); a test that calls it
// must not keep a reference to the replaced instance.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace jv {

template <class T>
class SharedInstance {
 public:
  using Factory = std::function<std::unique_ptr<T>()>;

  explicit SharedInstance(Factory factory) : factory_(std::move(factory)) {}
  SharedInstance(const SharedInstance&) = delete;
  SharedInstance& operator=(const SharedInstance&) = delete;

  T& get() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!instance_) instance_ = factory_();
    return *instance_;
  }

  void reset(std::unique_ptr<T> replacement = nullptr) {
    std::unique_ptr<T> old;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      old = std::move(instance_);
      instance_ = std::move(replacement);
    }
    // `old` is destroyed outside the lock: its destructor may need get().
  }

 private:
  std::mutex mutex_;
  Factory factory_;
  std::unique_ptr<T> instance_;
};

}  // namespace jv
