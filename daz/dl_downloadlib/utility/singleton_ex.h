// Process-wide, reference-counted instance of an engine class.
//
// CreateInstance takes a reference under the class's own lock and creates the
// instance on the first one; DestroyInstance drops a reference and deletes the
// instance at the last. GetInstance reads the pointer without the lock, so a
// caller that may race with the last DestroyInstance takes Mutex() around its
// use of the instance (the deletion happens under that lock).
//
// A class may derive from SingletonEx<Itself> or be used as SingletonEx<T>
// from outside; T needs a default constructor reachable from this template.
#pragma once

#include <atomic>
#include <mutex>
#include <new>

template <class T>
class SingletonEx {
 public:
  // Adds a reference, creating the instance on the first. Null (and no
  // reference taken) when the instance cannot be allocated.
  static T* CreateInstance() {
    std::lock_guard<std::mutex> lock(s_mutex);
    T* instance = s_instance.load(std::memory_order_acquire);
    if (instance == nullptr) {
      instance = new (std::nothrow) T();
      if (instance == nullptr) return nullptr;
      s_instance.store(instance, std::memory_order_release);
    }
    ++s_refs;
    return instance;
  }

  // Drops one reference; the last one deletes the instance. Without a
  // reference it does nothing.
  static void DestroyInstance() {
    std::lock_guard<std::mutex> lock(s_mutex);
    if (s_refs == 0) return;
    if (--s_refs > 0) return;
    T* instance = s_instance.exchange(nullptr, std::memory_order_acq_rel);
    delete instance;
  }

  // The instance, or null while none exists. Not locked.
  static T* GetInstance() { return s_instance.load(std::memory_order_acquire); }

  // References currently held.
  static int RefCount() {
    std::lock_guard<std::mutex> lock(s_mutex);
    return s_refs;
  }

  // The lock under which the instance is created and deleted.
  static std::mutex& Mutex() { return s_mutex; }

 protected:
  SingletonEx() = default;
  ~SingletonEx() = default;

 private:
  static inline std::mutex s_mutex;
  static inline std::atomic<T*> s_instance{nullptr};
  static inline int s_refs = 0;
};
