// A process-wide instance that is created on first use and that tests may
// replace or drop.
//
// get() creates the instance with the factory exactly once, also when several
// threads ask at the same moment. reset() destroys the current instance and
// installs the given one (or none, so that the next get() builds a fresh one
// with the factory). Production code never calls reset(); a test that calls it
// must not keep a reference to the replaced instance.
//
// Every shared instance is listed in SharedInstances, the one seam through
// which the test programs drop them all between two tests (their main's
// listener calls resetAll() after each test), so that no test file has to
// reset the ones it touched.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace jv {

class SharedInstances {
 public:
  // Drops the instance of every shared instance, the last listed first (a
  // later one may use an earlier one while it goes). One that a destructor
  // asks for again is made afresh and stays.
  static void resetAll() {
    std::vector<Entry> entries;
    {
      std::lock_guard<std::mutex> guard(registry().mutex);
      entries = registry().entries;
    }
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) it->reset();
  }

  // Lists a shared instance that keeps a form of its own (a lock-free first
  // read, a Qt parent that takes it down with the application) rather than
  // being a SharedInstance: `reset` drops it as its own test reset does, and
  // `owner` tells its entry apart for remove(). Such an instance lists
  // itself once, the first time it is made or replaced.
  static void add(const void* owner, std::function<void()> reset) {
    std::lock_guard<std::mutex> guard(registry().mutex);
    registry().entries.push_back(Entry{owner, std::move(reset)});
  }
  static void remove(const void* owner) {
    std::lock_guard<std::mutex> guard(registry().mutex);
    auto& entries = registry().entries;
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [owner](const Entry& e) { return e.owner == owner; }),
                  entries.end());
  }

 private:
  struct Entry {
    const void* owner;
    std::function<void()> reset;
  };
  struct Registry {
    std::mutex mutex;
    std::vector<Entry> entries;
  };
  // Never destroyed: shared instances are statics that may go after it.
  static Registry& registry() {
    static Registry* registry = new Registry;
    return *registry;
  }
};

template <class T>
class SharedInstance {
 public:
  using Factory = std::function<std::unique_ptr<T>()>;

  explicit SharedInstance(Factory factory) : factory_(std::move(factory)) {
    SharedInstances::add(this, [this] { reset(); });
  }
  ~SharedInstance() { SharedInstances::remove(this); }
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
