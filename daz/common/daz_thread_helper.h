// dazThreadHelper: a worker thread with its own libuv loop and a queue of
// messages. Every object of the daz task layer lives on one such thread and
// is touched only there; other threads hand work over as messages and either
// wait until the message ran (SEND) or return at once (POST).
//
// Contract:
//  - messages from other threads run in the order they were handed over;
//    messages that the worker posts to itself run in a later pass;
//  - every message queued before uninit() still runs before the thread ends;
//  - a caller of SEND always returns: with the message id when its exec()
//    ran, or with a negative code when it did not (-200 not initialised,
//    -203 called on the worker thread); a SEND released unrun at thread end
//    returns -200;
//  - init() returns only once the worker's loop is ready (0) or failed to set
//    up (-202);
//  - a process may exit (exit(), static destructors) with the thread still
//    running, as a host that never stops the engine does: the first exit
//    handler parks every running worker between two messages and closes its
//    queues, and the destructor of a parked helper neither joins nor frees
//    what the worker may still hold, so nothing runs on it once the rest of
//    the process is being torn down.
#pragma once

#include <pthread.h>
#include <uv.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

// Shared owner of an object with a mutex-guarded count and an optional
// deleter that replaces the virtual destructor.
template <class T>
class dazSharedPtr {
 public:
  typedef void (*Deleter)(T* object, void* user_data);

  dazSharedPtr() = default;
  explicit dazSharedPtr(T* object, Deleter deleter = nullptr, void* user_data = nullptr) {
    if (object) m_block = new Block{object, 1, deleter, user_data, {}};
  }
  dazSharedPtr(const dazSharedPtr& other) : m_block(other.m_block) { incRefCount(); }
  dazSharedPtr(dazSharedPtr&& other) noexcept : m_block(std::exchange(other.m_block, nullptr)) {}
  dazSharedPtr& operator=(dazSharedPtr other) noexcept {
    std::swap(m_block, other.m_block);
    return *this;
  }
  ~dazSharedPtr() { decRefCount(); }

  T* get() const { return m_block ? m_block->object : nullptr; }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return get() != nullptr; }
  int32_t useCount() const {
    if (!m_block) return 0;
    std::lock_guard<std::mutex> lock(m_block->mutex);
    return m_block->count;
  }

  // Drops this owner's reference; the last one destroys the object.
  void decRefCount() {
    Block* block = std::exchange(m_block, nullptr);
    if (!block) return;
    int32_t before;
    {
      std::lock_guard<std::mutex> lock(block->mutex);
      before = block->count--;
    }
    if (before != 1) return;
    if (block->deleter)
      block->deleter(block->object, block->user_data);
    else
      delete block->object;
    block->object = nullptr;
    delete block;
  }

 private:
  struct Block {
    T* object;
    int32_t count;
    Deleter deleter;
    void* user_data;
    std::mutex mutex;
  };
  void incRefCount() {
    if (!m_block) return;
    std::lock_guard<std::mutex> lock(m_block->mutex);
    ++m_block->count;
  }
  Block* m_block = nullptr;
};

class dazThreadHelper {
 public:
  enum : int32_t {
    kNotInit = -200,
    kAlreadyInit = -201,
    kCreateFailed = -202,
    kSameThread = -203,
    kNoSuchMsg = -204,
    kHandlerDiffThread = -205,
    kWaitFailed = -206,
    kWouldWait = -207,
    kWaitTimeout = -208,
  };

  enum MsgKind : int32_t { kPost = 0, kSend = 1, kExit = 2 };

  class Msg {
   public:
    Msg() = default;
    Msg(const Msg&) = delete;
    Msg& operator=(const Msg&) = delete;
    virtual void exec() = 0;
    virtual ~Msg();

    int32_t m_kind = kPost;
    const char* m_file = "";
    int32_t m_line = -1;
    int64_t m_id = 0;

   private:
    friend class dazThreadHelper;
    // Reply of a SEND: kWaiting until the worker ran the message (kRan) or
    // released it unrun (kUnrun). The sender waits on the word itself: the
    // worker stores the answer and wakes it, and holds its own reference to
    // the message until it has.
    enum Reply : int { kWaiting = 0, kRan = 1, kUnrun = 2 };
    std::atomic<int> m_reply{kWaiting};
  };
  typedef dazSharedPtr<Msg> MsgPtr;

  // Posts messages to its thread from the worker thread itself and cancels
  // them together.
  class Handler {
   public:
    explicit Handler(dazThreadHelper* thread) : m_thread(thread) {}
    ~Handler();
    int64_t post(const MsgPtr& msg);
    void clear();
    const std::vector<int64_t>& ids() const { return m_ids; }

   private:
    dazThreadHelper* m_thread;
    std::vector<int64_t> m_ids;
  };

  dazThreadHelper();
  virtual ~dazThreadHelper();
  dazThreadHelper(const dazThreadHelper&) = delete;
  dazThreadHelper& operator=(const dazThreadHelper&) = delete;

  int32_t init();
  int32_t uninit();
  bool isInit() const { return m_initialised.load(std::memory_order_acquire); }
  static int64_t NewMsgId();

  int64_t SEND(const MsgPtr& msg, const char* file, int32_t line);
  int64_t POST(const MsgPtr& msg, const char* file, int32_t line);
  int32_t CANCEL(int64_t id, int32_t wait_ms);
  uv_loop_t* getUvLoop() { return &m_loop; }
  // True on the worker thread of this object.
  bool onWorkerThread() const;

  // Test seam: makes the next thread set-up fail as if uv_loop_init failed.
  static void failNextLoopInitForTest() { s_failNextLoopInit.store(true); }

  // Parks every running worker for good, waiting up to `wait_ms` for each to
  // reach its parking place; their queues take nothing more (SEND and POST
  // answer -200). Run by the exit handler that init() installs; public for
  // tests, which call it in a child process that then exits.
  static void parkAllForExit(int32_t wait_ms);
  // True once the worker was parked (or left busy) at exit.
  bool parkedForExit() const { return m_parked.load(std::memory_order_acquire); }

 protected:
  // Runs on the worker thread after its last pass.
  virtual void uninitOnThread();

 private:
  static void* threadProc(void* self);
  bool onePass();
  // Shortly after answering a SEND: true once another thread has queued a
  // message the worker's last pass did not find, false when none comes
  // within the spin time (see onePass).
  bool nextMessageSoon();
  void procOtherThreadMsg();
  // Under the queue mutex: queues a message of another thread and wakes
  // the worker.
  void enqueueLocked(const MsgPtr& msg);
  void releaseQueues();
  static void releaseUnrun(MsgPtr& msg);
  // The worker's answer to a SEND, and its sender's wait for it.
  static void answer(Msg& msg, Msg::Reply reply);
  static int awaitReply(Msg& msg);
  class ParkMsg;
  // Under the queue mutex: stops taking messages and queues `last` as the
  // final one. False when the helper was not taking messages.
  bool closeWith(const MsgPtr& last, MsgKind kind, int32_t line);
  void parkForExit(int32_t wait_ms);
  static void track(dazThreadHelper* helper, bool running);

  bool m_exit = false;
  pthread_t m_thread{};
  bool m_hasThread = false;
  // The worker's id for callers on other threads; 0 while no thread runs.
  std::atomic<pthread_t> m_workerId{0};
  std::atomic<bool> m_initialised{false};
  std::map<int64_t, MsgPtr> m_sameThreadQueue;
  std::map<int64_t, MsgPtr> m_otherThreadQueue;
  // Messages other threads ever queued, and how many of them were queued
  // when the worker's last pass began: it looks for the next message until
  // the first passes the second.
  std::atomic<uint64_t> m_queued{0};
  uint64_t m_taken = 0;
  // When the worker last answered a SEND, and whether the SEND it ran last
  // came within the spin time of the answer before it (worker only).
  int64_t m_lastAnswerNs = 0;
  bool m_inRun = false;
  int64_t m_executingId = 0;
  pthread_mutex_t m_queueMutex;
  pthread_cond_t m_queueCond;
  pthread_mutex_t m_startMutex;
  pthread_cond_t m_startCond;
  int32_t m_startState = 0;  // 0 pending, 1 ready, -1 set-up failed
  uv_loop_t m_loop;
  uv_async_t m_async;
  bool m_asyncActive = false;
  // Exit parking: the worker sets m_atParkingPlace under m_parkMutex and
  // waits on m_parkCond, which nobody signals.
  std::atomic<bool> m_parked{false};
  bool m_atParkingPlace = false;
  pthread_mutex_t m_parkMutex;
  pthread_cond_t m_parkCond;

  static std::mutex ms_msgIdlock;
  static int64_t ms_llMsgTotal;
  static std::atomic<bool> s_failNextLoopInit;
};

// A message that runs a function: its arguments are the function's
// captures (owned copies), its results go through captured pointers into the
// caller's frame.
class dazFuncMsg : public dazThreadHelper::Msg {
 public:
  explicit dazFuncMsg(std::function<void()> fn) : m_fn(std::move(fn)) {}
  void exec() override { m_fn(); }

 private:
  std::function<void()> m_fn;
};

// The daz thread and the query thread.
extern dazThreadHelper g_dazThreadHelper;
extern dazThreadHelper g_queryDazThreadHelper;
