/*
 * Implements deferred calls on the current engine thread, plus reference counting and a waitable
 * event. Both deferring classes register a message id as pending and then post the message to
 * their own thread, whose handler takes the id out again. SdAsynEventManager keeps its events
 * apart from the messages, so a cancelled event is deleted at once and the missing id marks its
 * message as stale. In AsynExecutor the node is itself the message, so a cancelled node has to
 * live until the queue delivers it.
 */
#include "utility/pal_asyn_event.h"

#include <time.h>

#include <cerrno>
#include <climits>
#include <vector>

#include "utility/qj_errno.h"
#include "utility/slog.h"
#include "utility/thread_manager.h"

namespace {
SLogId s_logId("common");
}

// --- RefBase ---

void RefBase::addReference() { m_refCount.fetch_add(1, std::memory_order_relaxed); }

void RefBase::removeReference() {
  // fetch_sub returns the count before the subtraction, so 1 means this was the last reference.
  // The acquire-release order makes the other owners' writes visible before the delete.
  if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

// --- SdAsynEventManager ---

SdAsynEventManager::~SdAsynEventManager() { Clear(); }

uint64_t SdAsynEventManager::BindEvent(IAsynEvent* event) {
  if (event == nullptr) return 0;
  TAG_MSG* msg = pal_msg_alloc();
  if (msg == nullptr) {
    delete event;
    return 0;
  }
  msg->id = alloc_msg_id();
  msg->handler = &SdAsynEventManager::HandleMessage;
  msg->user_data = this;
  msg->sender = pthread_self();
  // Copied because msg may be freed below while the id is still needed.
  const uint64_t id = msg->id;

  if (push_msg_info_to_thread(id, msg) != 0) {
    pal_msg_free(msg);
    delete event;
    return 0;
  }
  int32_t ret = post_message(pthread_self(), msg);
  if (ret != 0) {
    // The message was not queued, so it will never come round to be freed.
    pal_msg_free(msg);
    if (ret != QJ_ERR_THREAD_QUIT) {
      void* info = nullptr;
      pop_msg_info_from_thread(id, &info);
      delete event;
      return 0;
    }
  }
  // After 111025 the event stays bound (unrun) until it is cancelled or
  // cleared, which also removes its pending entry.
  m_events[id] = event;
  return id;
}

void SdAsynEventManager::HandleMessage(TAG_MSG* msg) {
  const uint64_t id = msg->id;
  void* info = nullptr;
  // The pending entry is checked before user_data is used: a destroyed manager has removed its
  // ids, and its pointer in the message is then no longer valid.
  if (pop_msg_info_from_thread(id, &info) == 0) {
    auto* manager = static_cast<SdAsynEventManager*>(msg->user_data);
    manager->HandleMessage(id);
  } else {
    SLOG_ERROR(s_logId, "SdAsynEventManager::handle_message msgid:%llu hasbeen canceled...",
               static_cast<unsigned long long>(id));
  }
  pal_msg_free(msg);
}

void SdAsynEventManager::HandleMessage(uint64_t msg_id) {
  auto it = m_events.find(msg_id);
  if (it == m_events.end()) return;
  IAsynEvent* event = it->second;
  // Erased before it runs, so an event that cancels or clears from inside do_execute cannot delete
  // itself. After the call only the local pointer is used.
  m_events.erase(it);
  event->do_execute();
  delete event;
}

void SdAsynEventManager::Cancel(uint64_t msg_id) {
  if (msg_id == 0) return;
  auto it = m_events.find(msg_id);
  if (it == m_events.end()) return;
  IAsynEvent* event = it->second;
  m_events.erase(it);
  void* info = nullptr;
  pop_msg_info_from_thread(msg_id, &info);
  delete event;
}

void SdAsynEventManager::Cancel(const std::function<bool(IAsynEvent*)>& predicate) {
  // Decide first, then delete, so a predicate never sees a half-changed map.
  std::vector<uint64_t> matched;
  for (const auto& [id, event] : m_events) {
    if (predicate(event)) matched.push_back(id);
  }
  // Each id is looked up again, so an entry that has gone in the meantime is skipped.
  for (uint64_t id : matched) Cancel(id);
}

void SdAsynEventManager::Clear() {
  std::map<uint64_t, IAsynEvent*> events;
  // Swapped out first, so an event destructor that calls back into the manager finds none of these
  // entries.
  events.swap(m_events);
  for (const auto& [id, event] : events) {
    void* info = nullptr;
    pop_msg_info_from_thread(id, &info);
    delete event;
  }
}

// --- AsynExecutor ---

AsynExecutor::AsynExecutor() { m_head.prev = m_head.next = &m_head; }

AsynExecutor::~AsynExecutor() { CancelAll(); }

void AsynExecutor::Unlink(LinkNode* node) {
  // Null links mean the node is in no list, which makes a second unlink harmless.
  if (node->prev == nullptr || node->next == nullptr) return;
  node->prev->next = node->next;
  node->next->prev = node->prev;
  node->prev = node->next = nullptr;
}

void AsynExecutor::PushExecutableBack(ExecutableNode* node) {
  LinkNode* link = node;
  link->prev = m_head.prev;
  link->next = &m_head;
  m_head.prev->next = link;
  m_head.prev = link;
}

void AsynExecutor::DetachExecutable(ExecutableNode* node) { Unlink(node); }

int32_t AsynExecutor::CommitAsynCallback(ExecutableNode* node) {
  PushExecutableBack(node);
  // The node's own message part is what gets posted, so from here the queue's handler is
  // responsible for deleting it.
  TAG_MSG* msg = node;
  pal_init_message(msg);
  msg->id = alloc_msg_id();
  msg->handler = &AsynExecutor::DoCallbackAUX;
  msg->user_data = this;
  msg->sender = pthread_self();
  int32_t ret = push_msg_info_to_thread(msg->id, msg);
  if (ret == 0) {
    ret = post_message(pthread_self(), msg);
    if (ret != 0) {
      void* info = nullptr;
      pop_msg_info_from_thread(msg->id, &info);
    }
  }
  if (ret != 0) {
    // Never queued: it would otherwise stay linked and never be freed.
    Unlink(node);
    delete node;
  }
  return ret;
}

void AsynExecutor::DoCallbackAUX(TAG_MSG* msg) {
  auto* node = static_cast<ExecutableNode*>(msg);
  void* info = nullptr;
  pop_msg_info_from_thread(msg->id, &info);
  // A cancelled node is already unlinked, and its target object may be gone, so neither is
  // touched.
  if (msg->cancelled == 0) {
    // Unlinked before the call, so a callback that runs CancelAll does not reach the node being
    // run.
    Unlink(node);
    node->Invoke();
  }
  delete node;
}

void AsynExecutor::DoCallback(ExecutableNode* node) {
  Unlink(node);
  node->Invoke();
}

void AsynExecutor::Cancel(ExecutableNode* node) {
  Unlink(node);
  // The record is still in the thread's queue and cannot be deleted here; DoCallbackAUX does that.
  node->cancelled = 1;
}

void AsynExecutor::CancelAll() {
  while (m_head.next != &m_head) Cancel(static_cast<ExecutableNode*>(m_head.next));
}

// --- jevent ---

jevent::~jevent() { close(); }

bool jevent::init(bool auto_reset) {
  // Set even when the event is already initialised, so a repeated init can change the mode.
  m_autoReset = auto_reset;
  if (m_initialised) return true;
  bool ok = pthread_condattr_init(&m_condAttr) == 0;
  ok = ok && pthread_cond_init(&m_cond, &m_condAttr) == 0;
  ok = ok && pthread_mutexattr_init(&m_mutexAttr) == 0;
  ok = ok && pthread_mutex_init(&m_mutex, &m_mutexAttr) == 0;
  m_initialised = ok;
  return ok;
}

void jevent::set() {
  if (!m_initialised) return;
  pthread_mutex_lock(&m_mutex);
  // The flag outlasts the signal, so a set with nobody waiting is picked up by the next wait.
  m_signalled = true;
  pthread_cond_signal(&m_cond);
  pthread_mutex_unlock(&m_mutex);
}

void jevent::reset() {
  if (!m_initialised) return;
  pthread_mutex_lock(&m_mutex);
  m_signalled = false;
  pthread_mutex_unlock(&m_mutex);
}

bool jevent::wait(unsigned long ms) {
  if (!m_initialised) return false;
  pthread_mutex_lock(&m_mutex);
  if (m_signalled) {
    m_signalled = false;
    pthread_mutex_unlock(&m_mutex);
    return true;
  }
  ++m_waiters;
  if (ms == ULONG_MAX) {
    // Spurious wake-ups are not a set: wait until the flag says so.
    while (!m_signalled) pthread_cond_wait(&m_cond, &m_mutex);
  } else {
    struct timespec deadline;
    // The timed wait needs an absolute time on the condition's clock, which is CLOCK_REALTIME with
    // default attributes.
    if (clock_gettime(CLOCK_REALTIME, &deadline) != 0) {
      --m_waiters;
      pthread_mutex_unlock(&m_mutex);
      return false;
    }
    deadline.tv_sec += static_cast<time_t>(ms / 1000);
    deadline.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    // Nanoseconds must stay below one second. From 10.5 s with ms = 2750 the sums are 12 s and
    // 1250000000 ns, which carry over to 13 s and 250000000 ns.
    if (deadline.tv_nsec >= 1000000000L) {
      deadline.tv_sec += 1;
      deadline.tv_nsec -= 1000000000L;
    }
    int rc = 0;
    while (!m_signalled && rc != ETIMEDOUT)
      rc = pthread_cond_timedwait(&m_cond, &m_mutex, &deadline);
  }
  --m_waiters;
  // The flag decides, not rc, so a set that arrives together with the time-out still counts.
  const bool woke = m_signalled;
  if (woke) {
    if (m_autoReset) {
      m_signalled = false;
    } else {
      // set wakes one waiter only, so with manual reset each woken thread passes the signal on to
      // the next.
      pthread_cond_signal(&m_cond);
    }
  }
  pthread_mutex_unlock(&m_mutex);
  return woke;
}

int jevent::waiters() {
  if (!m_initialised) return 0;
  pthread_mutex_lock(&m_mutex);
  int n = m_waiters;
  pthread_mutex_unlock(&m_mutex);
  return n;
}

void jevent::close() {
  if (!m_initialised) return;
  pthread_cond_destroy(&m_cond);
  pthread_mutex_destroy(&m_mutex);
  pthread_condattr_destroy(&m_condAttr);
  pthread_mutexattr_destroy(&m_mutexAttr);
  // Makes a second close do nothing and lets init build the event again.
  m_initialised = false;
}
