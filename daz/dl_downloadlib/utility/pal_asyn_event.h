// Deferred work on the current engine thread, intrusive reference counts and
// a waitable event.
//
// SdAsynEventManager and AsynExecutor defer work to a later loop pass of the
// calling engine thread: the deferred thing travels as a TAG_MSG through the
// thread's own queue and its id sits in the thread's pending table.
// Cancelling takes the id out of the pending table, so when the message comes
// round it is recognised as cancelled and only freed. Both are single-thread
// objects: binding, committing, cancelling and running all happen on the
// owning thread.
//
// jevent is the one cross-thread primitive here, for threads outside the
// message system: set may be called from any thread.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <tuple>
#include <utility>

#include "utility/pal_msg.h"

// An object shared by several owners, possibly on different threads. The
// count starts at 0; the creator adds the first reference, and whoever drops
// the last one deletes the object.
class RefBase {
 public:
  RefBase() = default;
  virtual ~RefBase() = default;
  RefBase(const RefBase&) = delete;
  RefBase& operator=(const RefBase&) = delete;

  void addReference();
  // Deletes the object when the count reaches 0.
  void removeReference();

 private:
  std::atomic<int32_t> m_refCount{0};
};

// A counted pointer to a RefBase object: holding it holds one reference.
// Copying adds a reference; destruction and reassignment drop the one held.
// It may hold null.
template <class T>
class RCPtr {
 public:
  RCPtr() = default;
  RCPtr(T* p) : m_p(p) {  // NOLINT: a raw pointer converts, taking a reference
    if (m_p != nullptr) m_p->addReference();
  }
  RCPtr(const RCPtr& o) : RCPtr(o.m_p) {}
  RCPtr(RCPtr&& o) noexcept : m_p(o.m_p) { o.m_p = nullptr; }
  ~RCPtr() { reset(); }

  RCPtr& operator=(const RCPtr& o) { return *this = o.m_p; }
  RCPtr& operator=(RCPtr&& o) noexcept {
    if (this != &o) {
      reset();
      m_p = o.m_p;
      o.m_p = nullptr;
    }
    return *this;
  }
  RCPtr& operator=(T* p) {
    // Take the new reference first: p may be kept alive only by this pointer.
    if (p != nullptr) p->addReference();
    T* old = m_p;
    m_p = p;
    if (old != nullptr) old->removeReference();
    return *this;
  }

  void reset() {
    T* old = m_p;
    m_p = nullptr;
    if (old != nullptr) old->removeReference();
  }

  T* get() const { return m_p; }
  T* operator->() const { return m_p; }
  T& operator*() const { return *m_p; }
  explicit operator bool() const { return m_p != nullptr; }
  bool operator==(const RCPtr& o) const { return m_p == o.m_p; }

 private:
  T* m_p = nullptr;
};

// One piece of deferred work; each user defines a small subclass holding
// what the work needs.
class IAsynEvent {
 public:
  virtual ~IAsynEvent() = default;
  virtual void do_execute() = 0;
};

// Posts events to the calling thread and owns them until they have run or
// were cancelled: every bound event is either run then deleted, or deleted
// unrun. Destroying the manager deletes the events still bound; their
// messages, still queued, are then recognised as cancelled and only freed.
class SdAsynEventManager {
 public:
  SdAsynEventManager() = default;
  ~SdAsynEventManager();
  SdAsynEventManager(const SdAsynEventManager&) = delete;
  SdAsynEventManager& operator=(const SdAsynEventManager&) = delete;

  // Takes ownership of `event` and posts it to the calling thread, where it
  // runs on a later loop pass. Returns the message id, or 0 for a null event
  // and when the event could not be posted (it is then deleted unrun).
  uint64_t BindEvent(IAsynEvent* event);

  // The message handler that runs a bound event.
  static void HandleMessage(TAG_MSG* msg);

  // Runs a bound event at once (not in the map: nothing happens).
  void HandleMessage(uint64_t msg_id);

  // Deletes one bound event unrun. 0 or an unknown id does nothing.
  void Cancel(uint64_t msg_id);

  // Deletes unrun, in id order, every bound event the predicate holds for.
  void Cancel(const std::function<bool(IAsynEvent*)>& predicate);

  // Deletes every bound event unrun.
  void Clear();

  size_t EventCount() const { return m_events.size(); }

 private:
  std::map<uint64_t, IAsynEvent*> m_events;
};

// Deferred member-function calls that are themselves message records, so a
// deferred call costs one allocation. The owner calls CancelAll before it is
// destroyed; committed nodes still queued then only delete themselves.
class AsynExecutor {
 public:
  struct LinkNode {
    LinkNode* prev = nullptr;
    LinkNode* next = nullptr;
  };

  // A message and a list node at once; Invoke() makes the stored call.
  class ExecutableNode : public TAG_MSG, public LinkNode {
   public:
    ExecutableNode() : TAG_MSG{} {}
    virtual ~ExecutableNode() = default;
    virtual void Invoke() = 0;
  };

  AsynExecutor();
  ~AsynExecutor();
  AsynExecutor(const AsynExecutor&) = delete;
  AsynExecutor& operator=(const AsynExecutor&) = delete;

  // Builds (does not commit) a node whose Invoke() calls
  // (object->*method)(copies of args...).
  template <class T, class R, class... Params, class... Args>
  static ExecutableNode* AsynExecute(R (T::*method)(Params...), T* object, Args&&... args) {
    return new Call<T, R(Params...), std::decay_t<Args>...>(method, object,
                                                            std::forward<Args>(args)...);
  }

  // Takes ownership of `node`, appends it and posts it to the calling thread;
  // committed calls run in commit order, each on a later loop pass. Returns
  // the post result; when it is not 0 the node has been deleted unrun.
  int32_t CommitAsynCallback(ExecutableNode* node);

  // The message handler of a committed node.
  static void DoCallbackAUX(TAG_MSG* msg);

  // Unlinks the node and invokes it at once; the node is not deleted.
  void DoCallback(ExecutableNode* node);

  // Unlinks the node and marks it cancelled; it is deleted, unrun, when its
  // message comes round.
  void Cancel(ExecutableNode* node);

  // Cancel for every node in the list, first to last.
  void CancelAll();

  // Appends the node without posting it.
  void PushExecutableBack(ExecutableNode* node);

  // Unlinks the node.
  void DetachExecutable(ExecutableNode* node);

 private:
  template <class T, class Sig, class... Stored>
  class Call;
  template <class T, class R, class... Params, class... Stored>
  class Call<T, R(Params...), Stored...> final : public ExecutableNode {
   public:
    template <class... Args>
    Call(R (T::*method)(Params...), T* object, Args&&... args)
        : method_(method), object_(object), args_(std::forward<Args>(args)...) {}
    void Invoke() override { InvokeWith(std::index_sequence_for<Stored...>{}); }

   private:
    template <size_t... I>
    void InvokeWith(std::index_sequence<I...>) {
      (object_->*method_)(std::get<I>(args_)...);
    }

    R (T::*method_)(Params...);
    T* object_;
    std::tuple<Stored...> args_;
  };

  static void Unlink(LinkNode* node);

  LinkNode m_head;  // circular: prev = last node, next = first node
};

// A mutex-and-condition event with auto or manual reset and a timed wait.
class jevent {
 public:
  jevent() = default;
  ~jevent();
  jevent(const jevent&) = delete;
  jevent& operator=(const jevent&) = delete;

  // Sets the reset mode and makes the event usable. True when it is (also
  // when it was initialised already).
  bool init(bool auto_reset);

  // Signals the event and wakes one waiter. Does nothing before init.
  void set();
  void reset();

  // Waits at most `ms` milliseconds (all bits set: no limit). True when the
  // event was set, false on time-out or when the clock cannot be read. An
  // event already signalled returns true at once and is cleared, in either
  // mode; after a wake-up an auto-reset event clears itself, a manual-reset
  // event stays signalled and wakes the next waiter.
  bool wait(unsigned long ms);

  void close();

  // Threads blocked in wait right now.
  int waiters();

 private:
  bool m_initialised = false;
  int m_waiters = 0;
  bool m_signalled = false;
  bool m_autoReset = true;
  pthread_condattr_t m_condAttr;
  pthread_cond_t m_cond;
  pthread_mutex_t m_mutex;
  pthread_mutexattr_t m_mutexAttr;
};
