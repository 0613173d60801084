#include "common/daz_thread_helper.h"

#include <errno.h>
#include <sched.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <cstdlib>

#include "utility/pal_path.h"
#include "utility/slog.h"
#include "utility/uv_handle_close.h"

namespace {
SLogId g_log("common");

void emptyAsync(uv_async_t*) {}

// The message that ends the worker's main loop.
class ExitMsg : public dazThreadHelper::Msg {
 public:
  void exec() override {}
};

const char* baseName(const char* file) { return file ? pal_get_file_name(file) : ""; }

// The monotonic time `ms` milliseconds from now, for timed waits on the
// helper's conditions (made on CLOCK_MONOTONIC).
struct timespec deadlineIn(int32_t ms) {
  struct timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += ms / 1000;
  deadline.tv_nsec += (long)(ms % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  return deadline;
}

int64_t monotonicNs() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (int64_t)now.tv_sec * 1000000000 + now.tv_nsec;
}

// How long a SEND's caller looks for the answer before it sleeps: most
// answers come within it (a message runs in some tens of microseconds), and
// a caller that slept paid for its sleep and its wake-up, and the worker for
// waking it, on each call. Only with another CPU to run on: alone on one,
// the caller would keep the worker from answering.
int64_t spinNs() {
  static const int64_t ns = [] {
    cpu_set_t cpus;
    const bool several = sched_getaffinity(0, sizeof(cpus), &cpus) == 0 && CPU_COUNT(&cpus) > 1;
    return several ? int64_t{100000} : int64_t{0};
  }();
  return ns;
}

int64_t spinDeadline() { return spinNs() > 0 ? monotonicNs() + spinNs() : 0; }

// True while a waiter should go on looking instead of sleeping.
bool spinning(int64_t until) {
  if (until == 0) return false;
#if defined(__x86_64__) || defined(__i386__)
  for (int i = 0; i < 16; ++i) __builtin_ia32_pause();
#endif
  return monotonicNs() < until;
}

// Helpers whose worker runs, for the exit handler. Never destroyed: static
// destructors run after that handler and may still look here.
struct RunningHelpers {
  std::mutex mutex;
  std::vector<dazThreadHelper*> helpers;
  // The queues of helpers destroyed with a parked worker, kept for good.
  std::vector<std::map<int64_t, dazThreadHelper::MsgPtr>*> kept;
};
RunningHelpers& Running() {
  static auto* running = new RunningHelpers;
  return *running;
}

// Registered once, by the first init(): later than every static object of
// the process that was made before it, so it runs before their destructors.
std::once_flag g_exitHandlerOnce;
constexpr int32_t kExitParkWaitMs = 2000;
}  // namespace

// The message a worker ends its life in at process exit: it reports that it
// got there and then waits for good, holding nothing the rest of the
// process tears down.
class dazThreadHelper::ParkMsg : public dazThreadHelper::Msg {
 public:
  explicit ParkMsg(dazThreadHelper* helper) : m_helper(helper) {}
  void exec() override {
    pthread_mutex_lock(&m_helper->m_parkMutex);
    m_helper->m_atParkingPlace = true;
    pthread_cond_broadcast(&m_helper->m_parkCond);
    for (;;) pthread_cond_wait(&m_helper->m_parkCond, &m_helper->m_parkMutex);
  }

 private:
  dazThreadHelper* m_helper;
};

std::mutex dazThreadHelper::ms_msgIdlock;
int64_t dazThreadHelper::ms_llMsgTotal = 0;
std::atomic<bool> dazThreadHelper::s_failNextLoopInit{false};

dazThreadHelper g_dazThreadHelper;
dazThreadHelper g_queryDazThreadHelper;

dazThreadHelper::Msg::~Msg() {
  SLOG_DEBUG(g_log, "%s %d", "virtual dazThreadHelper::Msg::~Msg()", 420);
}

dazThreadHelper::dazThreadHelper() {
  pthread_mutex_init(&m_queueMutex, nullptr);
  pthread_condattr_t attr;
  pthread_condattr_init(&attr);
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  pthread_cond_init(&m_queueCond, &attr);
  pthread_cond_init(&m_parkCond, &attr);
  pthread_condattr_destroy(&attr);
  pthread_mutex_init(&m_parkMutex, nullptr);
}

dazThreadHelper::~dazThreadHelper() {
  if (m_parked.load(std::memory_order_acquire)) {
    // Process exit with the worker parked (or busy past the wait): joining
    // would never return, and releasing its messages would run their
    // destructors against loggers already gone. Everything stays as it is;
    // the queues take nothing more.
    auto& r = Running();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.kept.push_back(new std::map<int64_t, MsgPtr>(std::move(m_sameThreadQueue)));
    pthread_mutex_lock(&m_queueMutex);
    r.kept.push_back(new std::map<int64_t, MsgPtr>(std::move(m_otherThreadQueue)));
    pthread_mutex_unlock(&m_queueMutex);
    return;
  }
  track(this, false);
  if (m_hasThread) uninit();
  // Messages left behind by a process that never called uninit.
  m_sameThreadQueue.clear();
  m_otherThreadQueue.clear();
  pthread_cond_destroy(&m_queueCond);
  pthread_mutex_destroy(&m_queueMutex);
  pthread_cond_destroy(&m_parkCond);
  pthread_mutex_destroy(&m_parkMutex);
}

void dazThreadHelper::track(dazThreadHelper* helper, bool running) {
  auto& r = Running();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = std::find(r.helpers.begin(), r.helpers.end(), helper);
  if (running && it == r.helpers.end()) r.helpers.push_back(helper);
  if (!running && it != r.helpers.end()) r.helpers.erase(it);
}

void dazThreadHelper::parkAllForExit(int32_t wait_ms) {
  auto& r = Running();
  std::lock_guard<std::mutex> lock(r.mutex);
  for (dazThreadHelper* helper : r.helpers) helper->parkForExit(wait_ms);
}

void dazThreadHelper::parkForExit(int32_t wait_ms) {
  if (onWorkerThread()) return;  // exit() called by a message: it runs here
  // What is queued already runs before the worker parks; what comes later
  // is refused.
  if (!closeWith(MsgPtr(new ParkMsg(this)), kPost, __LINE__)) return;
  m_parked.store(true, std::memory_order_release);

  struct timespec deadline = deadlineIn(wait_ms);
  pthread_mutex_lock(&m_parkMutex);
  while (!m_atParkingPlace) {
    if (pthread_cond_timedwait(&m_parkCond, &m_parkMutex, &deadline) == ETIMEDOUT) break;
  }
  pthread_mutex_unlock(&m_parkMutex);
}

int64_t dazThreadHelper::NewMsgId() {
  std::lock_guard<std::mutex> lock(ms_msgIdlock);
  return ++ms_llMsgTotal;
}

bool dazThreadHelper::onWorkerThread() const {
  pthread_t worker = m_workerId.load(std::memory_order_acquire);
  return worker != 0 && pthread_equal(worker, pthread_self());
}

int32_t dazThreadHelper::init() {
  if (m_initialised.load() || m_hasThread) {
    SLOG_ERROR(g_log, "thread has inited");
    return kAlreadyInit;
  }
  memset(&m_loop, 0, sizeof(m_loop));
  memset(&m_async, 0, sizeof(m_async));
  m_asyncActive = false;
  m_exit = false;
  m_executingId = 0;

  pthread_mutex_init(&m_startMutex, nullptr);
  pthread_cond_init(&m_startCond, nullptr);
  pthread_mutex_lock(&m_startMutex);
  m_startState = 0;
  int rc = pthread_create(&m_thread, nullptr, &dazThreadHelper::threadProc, this);
  if (rc != 0) {
    pthread_mutex_unlock(&m_startMutex);
    pthread_cond_destroy(&m_startCond);
    pthread_mutex_destroy(&m_startMutex);
    SLOG_ERROR(g_log, "pthreadCreate failed, nErrno=[%d]", rc);
    return kCreateFailed;
  }
  m_hasThread = true;
  m_workerId.store(m_thread, std::memory_order_release);
  // The thread reports ready or failed; either way the starter wakes up.
  while (m_startState == 0) pthread_cond_wait(&m_startCond, &m_startMutex);
  int32_t state = m_startState;
  pthread_mutex_unlock(&m_startMutex);
  pthread_cond_destroy(&m_startCond);
  pthread_mutex_destroy(&m_startMutex);
  if (state < 0) {
    pthread_join(m_thread, nullptr);
    m_hasThread = false;
    m_workerId.store(0, std::memory_order_release);
    return kCreateFailed;
  }
  pthread_mutex_lock(&m_queueMutex);
  m_initialised.store(true, std::memory_order_release);
  pthread_mutex_unlock(&m_queueMutex);
  track(this, true);
  std::call_once(g_exitHandlerOnce, [] { std::atexit([] { parkAllForExit(kExitParkWaitMs); }); });
  return 0;
}

void* dazThreadHelper::threadProc(void* arg) {
  auto* self = static_cast<dazThreadHelper*>(arg);
  self->m_exit = false;
  int rc = s_failNextLoopInit.exchange(false) ? UV_ENOMEM : uv_loop_init(&self->m_loop);
  bool ok = rc == 0;
  if (!ok) {
    SLOG_ERROR(g_log, "uv_loop_init failed, result=[%d]", rc);
  } else {
    rc = uv_async_init(&self->m_loop, &self->m_async, emptyAsync);
    if (rc != 0) {
      SLOG_ERROR(g_log, "uv_async_init failed, result=[%d]", rc);
      CloseUvLoop(&self->m_loop);
      ok = false;
    } else {
      self->m_asyncActive = true;
    }
  }
  pthread_mutex_lock(&self->m_startMutex);
  self->m_startState = ok ? 1 : -1;
  pthread_cond_signal(&self->m_startCond);
  pthread_mutex_unlock(&self->m_startMutex);
  if (!ok) return nullptr;

  while (self->onePass()) {
  }
  self->uninitOnThread();
  return nullptr;
}

bool dazThreadHelper::onePass() {
  if (!m_sameThreadQueue.empty()) {
    int64_t last = m_sameThreadQueue.rbegin()->first;
    while (!m_sameThreadQueue.empty() && m_sameThreadQueue.begin()->first <= last) {
      MsgPtr msg = std::move(m_sameThreadQueue.begin()->second);
      m_sameThreadQueue.erase(m_sameThreadQueue.begin());
      if (msg) msg->exec();
    }
  }
  // A host's calls come in runs (a loop of creations, a poll over many
  // tasks): a worker that slept after each answer would cost each next call
  // a wake-up. Shortly after a SEND that came soon after the one before it,
  // it looks for the next message instead, as a SEND's caller does for its
  // answer; the loop's handles still run (without waiting) before the
  // message does. SENDs that come one by one (a call per finished task)
  // start no look, which would only take a processor from the engine.
  const bool soon = m_sameThreadQueue.empty() && m_inRun &&
                    monotonicNs() - m_lastAnswerNs < spinNs() && nextMessageSoon();
  uv_run(&m_loop, m_sameThreadQueue.empty() && !soon ? UV_RUN_ONCE : UV_RUN_NOWAIT);
  procOtherThreadMsg();
  return !m_exit;
}

bool dazThreadHelper::nextMessageSoon() {
  for (const int64_t until = spinDeadline();;) {
    if (m_queued.load(std::memory_order_acquire) != m_taken) return true;
    if (!spinning(until)) return false;
  }
}

void dazThreadHelper::enqueueLocked(const MsgPtr& msg) {
  m_otherThreadQueue.emplace(msg->m_id, msg);
  m_queued.fetch_add(1, std::memory_order_release);
  uv_async_send(&m_async);
}

void dazThreadHelper::procOtherThreadMsg() {
  pthread_mutex_lock(&m_queueMutex);
  // Whatever is queued by now is this pass's (or was cancelled).
  m_taken = m_queued.load(std::memory_order_relaxed);
  if (m_otherThreadQueue.empty()) {
    pthread_mutex_unlock(&m_queueMutex);
    return;
  }
  int64_t last = m_otherThreadQueue.rbegin()->first;
  pthread_mutex_unlock(&m_queueMutex);

  for (;;) {
    pthread_mutex_lock(&m_queueMutex);
    pthread_cond_broadcast(&m_queueCond);
    if (m_otherThreadQueue.empty() || m_otherThreadQueue.begin()->first > last) {
      m_executingId = 0;
      pthread_mutex_unlock(&m_queueMutex);
      return;
    }
    MsgPtr msg = std::move(m_otherThreadQueue.begin()->second);
    m_executingId = m_otherThreadQueue.begin()->first;
    m_otherThreadQueue.erase(m_otherThreadQueue.begin());
    pthread_mutex_unlock(&m_queueMutex);
    if (!msg) {
      SLOG_ERROR(g_log, "Msg invalid!");
      m_exit = true;
      pthread_mutex_lock(&m_queueMutex);
      m_executingId = 0;
      pthread_cond_broadcast(&m_queueCond);
      pthread_mutex_unlock(&m_queueMutex);
      return;
    }
    if (msg->m_kind == kSend) m_inRun = monotonicNs() - m_lastAnswerNs < spinNs();
    msg->exec();
    if (msg->m_kind == kExit) m_exit = true;
    if (msg->m_kind == kSend) {
      answer(*msg, Msg::kRan);
      m_lastAnswerNs = monotonicNs();
    }
  }
}

int64_t dazThreadHelper::SEND(const MsgPtr& msg, const char* file, int32_t line) {
  if (!isInit()) return kNotInit;
  if (onWorkerThread()) {
    SLOG_ERROR(g_log, "same thread not support, file=[%s:%d]", baseName(file), line);
    return kSameThread;
  }
  if (!msg) return kNotInit;
  msg->m_kind = kSend;
  msg->m_file = baseName(file);
  msg->m_line = line;
  msg->m_reply.store(Msg::kWaiting, std::memory_order_relaxed);

  bool queued = false;
  pthread_mutex_lock(&m_queueMutex);
  // The flag is tested under the queue mutex: uninit clears it and queues
  // the exit message under the same mutex, so a message that gets in here
  // is ahead of the exit message and runs.
  if (m_initialised.load(std::memory_order_acquire)) {
    msg->m_id = NewMsgId();
    enqueueLocked(msg);
    queued = true;
  }
  pthread_mutex_unlock(&m_queueMutex);

  if (!queued) return kNotInit;
  return awaitReply(*msg) == Msg::kRan ? msg->m_id : (int64_t)kNotInit;
}

void dazThreadHelper::answer(Msg& msg, Msg::Reply reply) {
  msg.m_reply.store(reply, std::memory_order_release);
  msg.m_reply.notify_one();
}

int dazThreadHelper::awaitReply(Msg& msg) {
  int reply = msg.m_reply.load(std::memory_order_acquire);
  for (const int64_t until = spinDeadline(); reply == Msg::kWaiting && spinning(until);)
    reply = msg.m_reply.load(std::memory_order_acquire);
  while (reply == Msg::kWaiting) {
    msg.m_reply.wait(Msg::kWaiting, std::memory_order_acquire);
    reply = msg.m_reply.load(std::memory_order_acquire);
  }
  return reply;
}

int64_t dazThreadHelper::POST(const MsgPtr& msg, const char* file, int32_t line) {
  SLOG_DEBUG(g_log, "dazThreadHelper::POST %s:%d", baseName(file), line);
  if (!isInit() || !msg) return kNotInit;
  msg->m_kind = kPost;
  msg->m_file = baseName(file);
  msg->m_line = line;
  if (onWorkerThread()) {
    msg->m_id = NewMsgId();
    m_sameThreadQueue.emplace(msg->m_id, msg);
    return msg->m_id;
  }
  int64_t id = kNotInit;
  pthread_mutex_lock(&m_queueMutex);
  if (m_initialised.load(std::memory_order_acquire)) {
    id = msg->m_id = NewMsgId();
    enqueueLocked(msg);
  }
  pthread_mutex_unlock(&m_queueMutex);
  return id;
}

int32_t dazThreadHelper::CANCEL(int64_t id, int32_t wait_ms) {
  if (!isInit()) return kNotInit;
  if (onWorkerThread()) {
    auto it = m_sameThreadQueue.find(id);
    if (it == m_sameThreadQueue.end()) return kNoSuchMsg;
    m_sameThreadQueue.erase(it);
    SLOG_DEBUG(g_log, "cancelSameThreadMsg remove same thread post msg success, MsgId=[%llu]",
               (unsigned long long)id);
    return 0;
  }
  pthread_mutex_lock(&m_queueMutex);
  int32_t rc = kNoSuchMsg;
  auto it = m_otherThreadQueue.find(id);
  if (it != m_otherThreadQueue.end()) {
    MsgPtr victim = std::move(it->second);
    m_otherThreadQueue.erase(it);
    pthread_mutex_unlock(&m_queueMutex);
    return 0;  // `victim` is released outside the queue mutex
  }
  if (id != 0 && id == m_executingId) {
    if (wait_ms == 0) {
      rc = kWouldWait;
    } else if (wait_ms < 0) {
      rc = 0;
      while (m_executingId == id) {
        if (pthread_cond_wait(&m_queueCond, &m_queueMutex) != 0) {
          rc = kWaitFailed;
          break;
        }
      }
    } else {
      struct timespec deadline = deadlineIn(wait_ms);
      rc = 0;
      while (m_executingId == id) {
        int w = pthread_cond_timedwait(&m_queueCond, &m_queueMutex, &deadline);
        if (w == ETIMEDOUT) {
          rc = m_executingId == id ? kWaitTimeout : 0;
          break;
        }
        if (w != 0) {
          rc = kWaitFailed;
          break;
        }
      }
    }
  }
  pthread_mutex_unlock(&m_queueMutex);
  return rc;
}

bool dazThreadHelper::closeWith(const MsgPtr& last, MsgKind kind, int32_t line) {
  pthread_mutex_lock(&m_queueMutex);
  if (!m_initialised.load(std::memory_order_acquire)) {
    pthread_mutex_unlock(&m_queueMutex);
    return false;
  }
  m_initialised.store(false, std::memory_order_release);
  last->m_kind = kind;
  last->m_file = baseName(__FILE__);
  last->m_line = line;
  last->m_id = NewMsgId();
  enqueueLocked(last);
  pthread_mutex_unlock(&m_queueMutex);
  return true;
}

int32_t dazThreadHelper::uninit() {
  if (onWorkerThread()) {
    SLOG_ERROR(g_log, "uninit, not support same thread");
    return kSameThread;
  }
  if (!closeWith(MsgPtr(new ExitMsg()), kExit, __LINE__)) {
    SLOG_ERROR(g_log, "uninit, thread not init");
    return kNotInit;
  }

  pthread_join(m_thread, nullptr);
  m_hasThread = false;
  m_workerId.store(0, std::memory_order_release);
  track(this, false);
  return 0;
}

void dazThreadHelper::releaseUnrun(MsgPtr& msg) {
  // Its sender waits: wake it with "not run".
  if (msg && msg->m_kind == kSend) answer(*msg, Msg::kUnrun);
  msg.decRefCount();
}

void dazThreadHelper::releaseQueues() {
  std::map<int64_t, MsgPtr> same;
  same.swap(m_sameThreadQueue);
  for (auto& entry : same) releaseUnrun(entry.second);
  std::map<int64_t, MsgPtr> other;
  pthread_mutex_lock(&m_queueMutex);
  other.swap(m_otherThreadQueue);
  m_executingId = 0;
  pthread_cond_broadcast(&m_queueCond);
  pthread_mutex_unlock(&m_queueMutex);
  for (auto& entry : other) releaseUnrun(entry.second);
}

void dazThreadHelper::uninitOnThread() {
  if (m_asyncActive && !uv_is_closing((uv_handle_t*)&m_async)) {
    uv_close((uv_handle_t*)&m_async, nullptr);
  }
  m_asyncActive = false;
  uv_run(&m_loop, UV_RUN_DEFAULT);
  CloseUvLoop(&m_loop);
  releaseQueues();
}

dazThreadHelper::Handler::~Handler() { clear(); }

int64_t dazThreadHelper::Handler::post(const MsgPtr& msg) {
  if (!m_thread->onWorkerThread()) {
    SLOG_ERROR(g_log, "Handler::POST not support diff thread post");
    return kHandlerDiffThread;
  }
  int64_t id = m_thread->POST(msg, __FILE__, __LINE__);
  m_ids.push_back(id);
  return id;
}

void dazThreadHelper::Handler::clear() {
  if (m_ids.empty() || !m_thread->isInit()) return;
  for (int64_t id : m_ids) m_thread->CANCEL(id, -1);
}
