#include "utility/thread_manager.h"

#include <openssl/crypto.h>

#include <cstring>
#include <new>
#include <utility>

#include "utility/log_filter.h"
#include "utility/mempool.h"
#include "utility/pal_list.h"
#include "utility/pal_time.h"
#include "utility/qj_errno.h"
#include "utility/slog.h"
#include "utility/uv_handle_close.h"

#ifndef DAZ_ENGINE_VERSION
#define DAZ_ENGINE_VERSION "1.0.0"
#endif

namespace {
SLogId s_logId("thread_manager");

// Incoming queues never give nodes back before they are destroyed.
constexpr uint32_t kIncomingQueueLimit = 32767;
// pop_message moves on to the next sender after this many in a row.
constexpr uint32_t kRunLengthMax = 20;
// pop_message_batch's quota for its first visit, and the base of later ones.
constexpr uint32_t kBatchQuota = 20;

// Records and their queues are complete before `count` grows, so readers
// that load `count` (acquire) may use every record below it without a lock.
struct ThreadTable {
  std::atomic<pthread_t> ids[kMaxEngineThreads];
  std::atomic<TAG_THREAD*> records[kMaxEngineThreads];
  std::atomic<uint64_t> count{0};
};

ThreadTable g_table;

// Set while the thread runs its queued messages (QueuedMessageRun).
thread_local bool t_runningMessages = false;

uint32_t ThreadCount() {
  return static_cast<uint32_t>(g_table.count.load(std::memory_order_acquire));
}

struct NoticeHandle {
  uv_async_t async;
  notice_callback callback;
  void* arg;
};

void OnNotice(uv_async_t* handle) {
  auto* nh = static_cast<NoticeHandle*>(handle->data);
  if (nh->callback != nullptr) nh->callback(nh->arg);
}

// Wakes the record's loop unless the thread has already closed its handle.
void SignalRecord(TAG_THREAD* rec) {
  std::lock_guard<std::mutex> lock(rec->notice_lock);
  if (rec->notice_fd != nullptr) notice(rec->notice_fd);
}

// Takes the wake-up handle away from signalling threads, then closes it.
void CloseWakeUpHandle(TAG_THREAD* rec) {
  uv_async_t* handle;
  {
    std::lock_guard<std::mutex> lock(rec->notice_lock);
    handle = rec->notice_fd;
    rec->notice_fd = nullptr;
    rec->wait_fd = nullptr;
  }
  if (handle != nullptr) del_notice_handle(rec->loop, handle);
}

void CloseOwnLoop(TAG_THREAD* rec) {
  if (rec->loop == nullptr) return;
  CloseWakeUpHandle(rec);
  destroy_waitable_container(rec->loop);
  rec->loop = nullptr;
}

void FreeRecord(TAG_THREAD* rec) {
  if (rec->mutex != nullptr) {
    pthread_mutex_destroy(rec->mutex);
    delete rec->mutex;
  }
  if (rec->cond != nullptr) {
    pthread_cond_destroy(rec->cond);
    delete rec->cond;
  }
  for (QUEUE*& q : rec->queues) {
    if (q == nullptr) continue;
    queue_uninit(q);
    pal_free(q);
    q = nullptr;
  }
  CloseOwnLoop(rec);
  delete rec->pending;
  delete rec;
}

int32_t MakeQueue(QUEUE** out) {
  void* p = nullptr;
  int32_t ret = pal_malloc(sizeof(QUEUE), &p);
  if (ret != 0) return ret;
  ret = queue_init(static_cast<QUEUE*>(p), kIncomingQueueLimit);
  if (ret != 0) {
    pal_free(p);
    return ret;
  }
  *out = static_cast<QUEUE*>(p);
  return 0;
}

void* StartRoutine(void* arg) {
  auto* rec = static_cast<TAG_THREAD*>(arg);
  qj_register_thread(rec);

  pthread_mutex_lock(rec->mutex);
  rec->pending = new std::map<uint64_t, void*>();
  if (rec->init_func != nullptr) rec->init_func(rec->init_arg);
  rec->init_done = true;
  pthread_cond_broadcast(rec->cond);
  pthread_mutex_unlock(rec->mutex);

  if (rec->main_func != nullptr) rec->main_func(rec->main_arg);
  // The thread's crypto library state (error queue, random generators, made
  // by whatever its work hashed, encrypted or drew) goes before the stopper
  // is told it quit: it would otherwise go only when the thread exits, after
  // that, and a process ending at once could tear the library down first and
  // lose it. Nothing of the library is used on this thread after this.
  OPENSSL_thread_stop();

  if (rec->own_loop) CloseOwnLoop(rec);
  delete rec->pending;
  rec->pending = nullptr;

  // The stopper may free the record as soon as it sees `quit`: nothing below
  // the unlock touches it.
  pthread_mutex_lock(rec->mutex);
  rec->quit.store(true);
  pthread_cond_broadcast(rec->cond);
  pthread_mutex_unlock(rec->mutex);

  pal_pthread_detach();
  return nullptr;
}

void RunMessage(TAG_MSG* msg, uint32_t stopping) {
  msg->stopping = stopping;
  if (msg->handler != nullptr) msg->handler(msg);
}

}  // namespace

// --- Thread table and lifecycle ---

int32_t qj_thread_manager_init() {
  list_alloctor_init();
  queue_alloctor_init();
  for (int i = 0; i < kMaxEngineThreads; ++i) {
    g_table.ids[i].store(0);
    g_table.records[i].store(nullptr);
  }
  g_table.count.store(0);
  // Module levels from the filter's built-in text; the logger is prepared
  // (lines reach only the watcher) until a host turns the release log on.
  if (LogFilter* filter = SingletonEx<LogFilter>::CreateInstance()) filter->Init(nullptr);
  slog_release_init(nullptr, 0, 0);
  SLOG_INFO(s_logId, "qj_thread_manager_init begin.... version=%s", DAZ_ENGINE_VERSION);
  return 0;
}

int32_t qj_thread_manager_uninit() {
  uint32_t count = ThreadCount();
  for (uint32_t i = 0; i < count; ++i) {
    TAG_THREAD* rec = g_table.records[i].exchange(nullptr);
    if (rec != nullptr) FreeRecord(rec);
  }
  g_table.count.store(0);
  for (auto& id : g_table.ids) id.store(0);
  list_alloctor_uninit();
  queue_alloctor_uninit();
  if (slog_is_init()) {
    slog_finalize();
    if (LogFilter* filter = SingletonEx<LogFilter>::GetInstance()) filter->Uninit();
  }
  SingletonEx<LogFilter>::DestroyInstance();
  return 0;
}

int32_t qj_precreate_thread(bool own_loop, TAG_THREAD** record) {
  uint32_t n = ThreadCount();
  if (n >= static_cast<uint32_t>(kMaxEngineThreads)) return QJ_ERR_INVALID_ARG;
  auto* rec = new (std::nothrow) TAG_THREAD();
  if (rec == nullptr) return QJ_ERR_NO_MEMORY;
  rec->index = static_cast<int32_t>(n);
  rec->last_msg_id = 10000 + n;
  rec->own_loop = own_loop;

  int32_t ret = 0;
  if (own_loop) {
    ret = create_waitable_container(&rec->loop);
    if (ret == 0) ret = create_notice_handle(&rec->wait_fd, &rec->notice_fd, nullptr, nullptr);
    if (ret == 0) {
      ret = add_notice_handle(rec->loop, rec->notice_fd);
      if (ret != 0) {
        // Never attached to the loop, so there is no close to wait for.
        pal_free(rec->notice_fd);
        rec->notice_fd = rec->wait_fd = nullptr;
      }
    }
  }
  if (ret == 0) {
    rec->mutex = new (std::nothrow) pthread_mutex_t;
    rec->cond = new (std::nothrow) pthread_cond_t;
    if (rec->mutex == nullptr || rec->cond == nullptr) {
      delete rec->mutex;
      delete rec->cond;
      rec->mutex = nullptr;
      rec->cond = nullptr;
      ret = QJ_ERR_NO_MEMORY;
    } else {
      pthread_mutex_init(rec->mutex, nullptr);
      pthread_cond_init(rec->cond, nullptr);
    }
  }
  // The new record's queues from every sender, and every older record's queue
  // from the new sender, exist before the count makes the record visible.
  for (uint32_t i = 0; ret == 0 && i <= n; ++i) {
    TAG_THREAD* owner = i == n ? rec : g_table.records[i].load();
    for (uint32_t j = 0; ret == 0 && j <= n; ++j) {
      if (owner->queues[j] == nullptr) ret = MakeQueue(&owner->queues[j]);
    }
  }
  if (ret != 0) {
    FreeRecord(rec);
    return ret;
  }
  g_table.records[n].store(rec, std::memory_order_release);
  g_table.count.store(n + 1, std::memory_order_release);
  *record = rec;
  return 0;
}

void qj_register_thread(TAG_THREAD* record) {
  if (record->thread_id.load() != 0) return;
  pthread_t self = pthread_self();
  record->thread_id.store(self);
  g_table.ids[record->index].store(self, std::memory_order_release);
}

void qj_unregister_thread(TAG_THREAD* record) {
  record->thread_id.store(0);
  g_table.ids[record->index].store(0, std::memory_order_release);
}

int32_t qj_create_thread(qj_thread_func init, void* init_arg, qj_thread_func main, void* main_arg,
                         bool own_loop, uint32_t stack_size, pthread_t* thread_id) {
  TAG_THREAD* rec = nullptr;
  int32_t ret = qj_precreate_thread(own_loop, &rec);
  if (ret != 0) return ret;
  rec->init_func = init;
  rec->init_arg = init_arg;
  rec->main_func = main;
  rec->main_arg = main_arg;

  // Held from before the start so that the new thread's signal cannot be lost.
  pthread_mutex_lock(rec->mutex);
  pthread_t tid = 0;
  ret = pal_create_task(StartRoutine, stack_size, rec, &tid);
  if (ret != 0) {
    pthread_mutex_unlock(rec->mutex);
    return ret;
  }
  while (!rec->init_done) pthread_cond_wait(rec->cond, rec->mutex);
  pthread_mutex_unlock(rec->mutex);
  if (thread_id != nullptr) *thread_id = tid;
  return 0;
}

void qj_stop_thread(pthread_t thread_id) {
  TAG_THREAD* rec = qj_find_thread(thread_id);
  if (rec == nullptr) return;
  pthread_mutex_lock(rec->mutex);
  rec->stop_requested.store(true);
  if (rec->own_loop) SignalRecord(rec);
  while (!rec->quit.load()) pthread_cond_wait(rec->cond, rec->mutex);
  pthread_mutex_unlock(rec->mutex);
}

bool qj_need_stop_thread() {
  TAG_THREAD* rec = qj_get_thread_record();
  return rec != nullptr && rec->stop_requested.load();
}

void qj_set_thread_name(const char* name) {
  char buf[16];
  std::strncpy(buf, name != nullptr ? name : "", sizeof(buf) - 1);
  buf[sizeof(buf) - 1] = '\0';
  pthread_setname_np(pthread_self(), buf);
}

TAG_THREAD* qj_find_thread(pthread_t thread_id) {
  if (thread_id == 0) return nullptr;
  for (int i = kMaxEngineThreads - 1; i >= 0; --i) {
    if (pthread_equal(g_table.ids[i].load(std::memory_order_acquire), thread_id)) {
      return g_table.records[i].load(std::memory_order_acquire);
    }
  }
  return nullptr;
}

TAG_THREAD* qj_get_thread_record() { return qj_find_thread(pthread_self()); }

// --- Messages ---

uint64_t alloc_msg_id() {
  TAG_THREAD* rec = qj_get_thread_record();
  if (rec == nullptr) return 0;
  rec->last_msg_id += 100;
  return rec->last_msg_id;
}

int32_t post_message(pthread_t dest, TAG_MSG* msg) {
  if (msg == nullptr) return QJ_ERR_INVALID_ARG;
  TAG_THREAD* self = qj_get_thread_record();
  TAG_THREAD* target = qj_find_thread(dest);
  if (self == nullptr || target == nullptr) return QJ_ERR_INVALID_ARG;
  if (target->quit.load()) {
    SLOG_ERROR(s_logId, "post_message, dest thread had quit, msg_id:%llu",
               static_cast<unsigned long long>(msg->id));
    return QJ_ERR_THREAD_QUIT;
  }
  if (!target->own_loop) return queue_push(target->queues[self->index], msg);
  // The thread pops again before it waits (QueuedMessageRun).
  if (target == self && t_runningMessages) return queue_push(self->queues[self->index], msg);
  // The push and the closed check go under the lock the inbox is closed
  // under: a message is either in the queue before the last drain starts,
  // or refused here. The thread's own posts stay welcome while it drains
  // (it runs them before it leaves).
  std::lock_guard<std::mutex> lock(target->notice_lock);
  if (target->inbox_closed && target != self) {
    SLOG_ERROR(s_logId, "post_message, dest thread is stopping, msg_id:%llu",
               static_cast<unsigned long long>(msg->id));
    return QJ_ERR_THREAD_QUIT;
  }
  int32_t ret = queue_push(target->queues[self->index], msg);
  if (target->notice_fd != nullptr) notice(target->notice_fd);
  return ret;
}

int32_t pop_message(TAG_MSG** msg) {
  *msg = nullptr;
  TAG_THREAD* rec = qj_get_thread_record();
  if (rec == nullptr) return 0;
  uint32_t count = ThreadCount();
  for (uint32_t tried = 0; tried < count; ++tried) {
    if (rec->cursor >= count) rec->cursor = 0;
    void* p = nullptr;
    queue_pop(rec->queues[rec->cursor], &p);
    if (p != nullptr && ++rec->run_length < kRunLengthMax) {
      *msg = static_cast<TAG_MSG*>(p);
      return 0;
    }
    rec->cursor = rec->cursor + 1 < count ? rec->cursor + 1 : 0;
    rec->run_length = 0;
    if (p != nullptr) {
      *msg = static_cast<TAG_MSG*>(p);
      return 0;
    }
  }
  return 0;
}

uint32_t pop_message_batch(TAG_MSG** msgs, uint32_t capacity) {
  TAG_THREAD* rec = qj_get_thread_record();
  if (rec == nullptr || capacity == 0) return 0;
  uint32_t count = ThreadCount();
  uint32_t taken = 0;
  uint32_t quota = kBatchQuota;
  for (uint32_t visit = 0; visit + 1 < 2 * count; ++visit) {
    if (rec->cursor >= count) rec->cursor = 0;
    QUEUE* q = rec->queues[rec->cursor];
    uint32_t left = quota;
    while (taken < capacity && left > 0) {
      void* p = nullptr;
      queue_pop(q, &p);
      if (p == nullptr) break;
      msgs[taken++] = static_cast<TAG_MSG*>(p);
      --left;
    }
    if (taken == capacity) return taken;
    rec->cursor = rec->cursor + 1 < count ? rec->cursor + 1 : 0;
    quota = left / 2 + kBatchQuota;
  }
  return taken;
}

uint32_t message_queue_deep() {
  TAG_THREAD* rec = qj_get_thread_record();
  if (rec == nullptr) return 0;
  uint32_t count = ThreadCount();
  uint32_t total = 0;
  for (uint32_t j = 0; j < count; ++j) total += static_cast<uint32_t>(queue_size(rec->queues[j]));
  return total;
}

int32_t push_msg_info_to_thread(uint64_t id, void* info) {
  TAG_THREAD* rec = qj_get_thread_record();
  if (rec == nullptr || rec->pending == nullptr) return QJ_ERR_INVALID_ARG;
  try {
    (*rec->pending)[id] = info;
  } catch (const std::bad_alloc&) {
    return QJ_ERR_NO_MEMORY;
  }
  return 0;
}

int32_t pop_msg_info_from_thread(uint64_t id, void** info) {
  *info = nullptr;
  TAG_THREAD* rec = qj_get_thread_record();
  if (rec == nullptr || rec->pending == nullptr) return QJ_ERR_MSG_NOT_PENDING;
  auto it = rec->pending->find(id);
  if (it == rec->pending->end()) return QJ_ERR_MSG_NOT_PENDING;
  *info = it->second;
  rec->pending->erase(it);
  return 0;
}

// --- Loop and wake-up primitives ---

int32_t create_waitable_container(uv_loop_t** loop) {
  void* p = nullptr;
  if (pal_malloc(sizeof(uv_loop_t), &p) != 0) return -1;
  if (uv_loop_init(static_cast<uv_loop_t*>(p)) != 0) {
    pal_free(p);
    return -1;
  }
  *loop = static_cast<uv_loop_t*>(p);
  return 0;
}

int32_t destroy_waitable_container(uv_loop_t* loop) {
  uv_stop(loop);
  if (CloseUvLoop(loop) != 0) {
    // Handles left open by their owners are closed here so the loop's own
    // resources can be released; closes complete within a few passes.
    uv_walk(
        loop,
        [](uv_handle_t* handle, void*) {
          if (!uv_is_closing(handle)) uv_close(handle, nullptr);
        },
        nullptr);
    for (int pass = 0; pass < 16 && uv_run(loop, UV_RUN_NOWAIT) != 0; ++pass) {
    }
    if (CloseUvLoop(loop) != 0) {
      SLOG_ERROR(s_logId, "destroy_waitable_container loop still busy, loop=[%p]",
                 static_cast<void*>(loop));
    }
  }
  pal_free(loop);
  return 0;
}

QueuedMessageRun::QueuedMessageRun() : m_outer(t_runningMessages) { t_runningMessages = true; }

QueuedMessageRun::~QueuedMessageRun() { t_runningMessages = m_outer; }

int32_t wait_for_notice(uv_loop_t* loop, uint32_t wait, uint64_t* idle_ns) {
  int64_t start = idle_ns != nullptr ? pal_current_tick_ns() : 0;
  // Posts to itself from the loop's callbacks wake it as usual: the loop
  // may block before the thread pops its queues again.
  const bool running = std::exchange(t_runningMessages, false);
  int32_t ret = uv_run(loop, wait != 0 ? UV_RUN_ONCE : UV_RUN_NOWAIT);
  t_runningMessages = running;
  if (idle_ns != nullptr) {
    int64_t spent = pal_current_tick_ns() - start;
    if (spent > 0) {
      std::atomic_ref<uint64_t>(*idle_ns).fetch_add(static_cast<uint64_t>(spent),
                                                    std::memory_order_relaxed);
    }
  }
  return ret;
}

int32_t create_notice_handle(uv_async_t** handle, uv_async_t** handle2, notice_callback callback,
                             void* arg) {
  void* p = nullptr;
  if (pal_malloc(sizeof(NoticeHandle), &p) != 0) return -1;
  std::memset(p, 0, sizeof(NoticeHandle));
  auto* nh = static_cast<NoticeHandle*>(p);
  nh->callback = callback;
  nh->arg = arg;
  nh->async.data = nh;
  *handle = &nh->async;
  if (handle2 != nullptr) *handle2 = &nh->async;
  return 0;
}

int32_t add_notice_handle(uv_loop_t* loop, uv_async_t* handle) {
  void* data = handle->data;
  int32_t ret = uv_async_init(loop, handle, OnNotice);
  handle->data = data;
  return ret;
}

int32_t del_notice_handle(uv_loop_t* loop, uv_async_t* handle) {
  uv_close(reinterpret_cast<uv_handle_t*>(handle), [](uv_handle_t* h) { pal_free(h->data); });
  return 0;
}

int32_t notice(uv_async_t* handle) {
  uv_async_send(handle);
  return 0;
}

int32_t destroy_notice_handle(uv_async_t* handle) { return 0; }

int32_t reset_notice(uv_async_t* handle) { return 0; }

// --- Standard worker loop ---

namespace {
// Runs the loop without blocking and every queued message with stopping = 1
// until neither has anything left.
void DrainLoopAndQueues(uv_loop_t* loop) {
  bool ran;
  int32_t active;
  do {
    active = wait_for_notice(loop, 0, nullptr);
    ran = false;
    TAG_MSG* msg = nullptr;
    const QueuedMessageRun run;
    while (pop_message(&msg), msg != nullptr) {
      RunMessage(msg, 1);
      ran = true;
    }
  } while (active != 0 || ran);
}
}  // namespace

void qj_standard_thread_poll(uint64_t* idle_ns) {
  TAG_THREAD* rec = qj_get_thread_record();
  if (rec == nullptr || rec->loop == nullptr) return;
  uv_loop_t* loop = rec->loop;

  while (!rec->stop_requested.load()) {
    wait_for_notice(loop, 1, idle_ns);
    const QueuedMessageRun run;
    for (;;) {
      uint32_t stopping = rec->stop_requested.load() ? 1 : 0;
      TAG_MSG* msg = nullptr;
      pop_message(&msg);
      if (msg == nullptr) break;
      RunMessage(msg, stopping);
    }
  }

  CloseWakeUpHandle(rec);
  DrainLoopAndQueues(loop);
}

void qj_close_inbox_and_drain() {
  TAG_THREAD* rec = qj_get_thread_record();
  if (rec == nullptr || rec->loop == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(rec->notice_lock);
    rec->inbox_closed = true;
  }
  DrainLoopAndQueues(rec->loop);
}

// --- Per-thread accessors ---

uv_loop_t* get_wait_container() {
  TAG_THREAD* rec = qj_get_thread_record();
  return rec != nullptr ? rec->loop : nullptr;
}

uv_async_t* get_wait_fd() {
  TAG_THREAD* rec = qj_get_thread_record();
  return rec != nullptr ? rec->wait_fd : nullptr;
}

uv_async_t* get_notice_fd(pthread_t thread_id) {
  TAG_THREAD* rec = qj_find_thread(thread_id);
  if (rec == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(rec->notice_lock);
  return rec->notice_fd;
}

void qj_set_thread_file_system(TAG_FILE_SYSTEM* file_system) {
  TAG_THREAD* rec = qj_get_thread_record();
  if (rec != nullptr) rec->file_system = file_system;
}

TAG_FILE_SYSTEM* qj_get_thread_file_system() {
  TAG_THREAD* rec = qj_get_thread_record();
  return rec != nullptr ? rec->file_system : nullptr;
}

void** get_thread_user_data_ptr() {
  TAG_THREAD* rec = qj_get_thread_record();
  return rec != nullptr ? &rec->user_data : nullptr;
}

void* get_thread_user_data() {
  TAG_THREAD* rec = qj_get_thread_record();
  return rec != nullptr ? rec->user_data : nullptr;
}
