/*
 * Runs host lookups on worker threads while requests, bookkeeping and callbacks stay on the thread
 * of one event loop. Parse answers from the cache when it can and otherwise gives the host to a
 * worker or queues the request behind a lookup of the same host. A finished worker sets a shared
 * event; the dispatcher thread turns that into a loop wakeup, and RetrieveWorkerResult then fills
 * the cache, calls back and hands out waiting work. The id map points at whichever object
 * currently holds a request, so Cancel can find it at each stage. The maps and lists have no lock
 * and must be touched on the loop thread only.
 */
#include "dns_parser/dns_pool_parser.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "dns_parser/dns_parse_cache.h"
#include "utility/pal_time.h"
#include "utility/qj_errno.h"
#include "utility/slog.h"
#include "utility/thread_manager.h"

namespace {

SLogId s_logId("dns_pool_parser");

constexpr int32_t kInitialWorkers = 2;
// Equal to the freeze window of the cache: a refresh started much earlier could come back while
// Set still ignores new answers for the host.
constexpr uint32_t kRefreshAgeMs = 3000;

class SystemResolver : public DnsPoolResolver {
 public:
  int Resolve(const char* host, const addrinfo* hints, addrinfo** result) override {
    return getaddrinfo(host, nullptr, hints, result);
  }
  void Free(addrinfo* result) override { freeaddrinfo(result); }
};

SystemResolver s_systemResolver;
// Null selects the system resolver. Workers load the pointer while another thread may store it,
// hence the atomic with its release and acquire pair.
std::atomic<DnsPoolResolver*> s_resolver{nullptr};

DnsPoolResolver* CurrentResolver() {
  DnsPoolResolver* resolver = s_resolver.load(std::memory_order_acquire);
  return resolver != nullptr ? resolver : &s_systemResolver;
}

void CopyHost(char* dst, size_t room, const char* host) {
  // strncpy writes no terminator when the source fills the room, so the last byte is set by hand.
  // A longer name is cut to room - 1 characters.
  std::strncpy(dst, host, room - 1);
  dst[room - 1] = 0;
}

// The lookup itself, on a worker: up to ten answers of each family,
// interleaved IPv4 first.
void Lookup(DNS_RESPONSE_DATA* record) {
  addrinfo hints;
  std::memset(&hints, 0, sizeof(hints));
  // Without a socket type getaddrinfo lists an address once per type, and the duplicates would use
  // up the ten places. The family stays unspecified, so both kinds are asked for.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* answers = nullptr;
  // Held in a local so that the list is freed by the resolver that made it, even if SetResolver
  // swaps the pointer during the lookup.
  DnsPoolResolver* resolver = CurrentResolver();
  int err = resolver->Resolve(record->host, &hints, &answers);
  if (err != 0) {
    record->errorText = gai_strerror(err);
    return;
  }
  std::vector<PAL_IPADDR> v4;
  std::vector<PAL_IPADDR> v6;
  for (addrinfo* a = answers; a != nullptr; a = a->ai_next) {
    // Each family has its own cap, so a dozen IPv4 answers at the front of the list cannot keep
    // the IPv6 ones behind them from being collected.
    if (a->ai_family == AF_INET && a->ai_addr != nullptr && v4.size() < kDnsMaxResultAddrs) {
      v4.emplace_back(reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr);
    } else if (a->ai_family == AF_INET6 && a->ai_addr != nullptr &&
               v6.size() < kDnsMaxResultAddrs) {
      v6.emplace_back(reinterpret_cast<const sockaddr_in6*>(a->ai_addr)->sin6_addr.s6_addr);
    }
  }
  if (answers != nullptr) resolver->Free(answers);
  record->ipCount = BaseDnsParser::AlternateDualIPArray(v4.data(), v4.size(), v6.data(), v6.size(),
                                                        record->ipAddrs, kDnsMaxResultAddrs);
}

}  // namespace

// ---- result posts ----

DnsResultPost::~DnsResultPost() { delete data; }

void DnsResultPost::do_execute() {
  // The id is closed before the callback runs, so a callback that cancels its own id is told it is
  // not open. After Cancel both pointers are null and the post does nothing. The record belongs to
  // the post, so a callback must copy what it wants to keep.
  if (pool != nullptr) pool->NotifyResultPost(msgID);
  if (callback != nullptr) callback(error, user, data);
}

// ---- pool ----

void DnsPoolParser::SetResolver(DnsPoolResolver* resolver) {
  // The pool does not own the resolver: it has to stay alive until the lookups that loaded it have
  // finished. Null brings back the system resolver.
  s_resolver.store(resolver, std::memory_order_release);
}

DnsPoolParser::DnsPoolParser() = default;

DnsPoolParser::~DnsPoolParser() {
  // Needed apart from the call inside Uninit, which returns early when the pool is not running.
  // Queued posts point back at the pool, and cancelling them clears that pointer.
  CancelAll();
  Uninit();
  m_events.Clear();
}

void DnsPoolParser::ReleaseShared(DnsPoolSharedState* shared) {
  bool last = false;
  {
    std::lock_guard<std::mutex> lock(shared->mutex);
    // The count is decided under the lock, but the deletion waits until the lock is released,
    // because the mutex is a member of the object being deleted.
    last = --shared->refs == 0;
  }
  if (last) delete shared;
}

int DnsPoolParser::Init() {
  if (m_running) return 0;
  m_shared = new (std::nothrow) DnsPoolSharedState();
  if (m_shared == nullptr) return QJ_ERR_NO_MEMORY;
  m_shared->event.init(true);
  m_wakeup = new (std::nothrow) uv_async_t;
  uv_loop_t* loop = get_wait_container();
  int err = QJ_ERR_NO_MEMORY;
  if (m_wakeup != nullptr && loop != nullptr) {
    err = uv_async_init(loop, m_wakeup, [](uv_async_t* handle) {
      static_cast<DnsPoolParser*>(handle->data)->RetrieveWorkerResult();
    });
  } else if (loop == nullptr) {
    err = QJ_ERR_INVALID_ARG;
  }
  if (err != 0) {
    // Plain delete is right here because the loop never took the handle. Once uv_async_init has
    // succeeded, the memory may be freed only in the close callback.
    delete m_wakeup;
    m_wakeup = nullptr;
    ReleaseShared(m_shared);
    m_shared = nullptr;
    return err;
  }
  // Set before the dispatcher starts, since from then on a wakeup may be sent and its handler
  // reads this pointer.
  m_wakeup->data = this;
  m_dispatcherStop.store(false);
  err = pal_create_task(DispatcherMain, 0, this, &m_dispatcher);
  if (err != 0) {
    uv_close(reinterpret_cast<uv_handle_t*>(m_wakeup),
             [](uv_handle_t* handle) { delete reinterpret_cast<uv_async_t*>(handle); });
    m_wakeup = nullptr;
    ReleaseShared(m_shared);
    m_shared = nullptr;
    return err;
  }
  m_busy.clear();
  m_idle.clear();
  m_workerOnWork = 0;
  m_workerOnIdle = 0;
  for (int32_t i = 0; i < kInitialWorkers; ++i) {
    WorkerInfo* worker = CreateWorker();
    // A worker that cannot be created is not fatal: the pool starts with fewer, and TryGetIdleTask
    // may create more when work arrives.
    if (worker == nullptr) continue;
    m_idle.push_back(worker);
    ++m_workerOnIdle;
  }
  SLOG_INFO(s_logId, "now idle worker count = %d", m_workerOnIdle);
  m_running = true;
  return 0;
}

// The new worker is on no list yet; the caller adds it to the idle list and counts it. On failure
// the reference taken for the thread is given back and null returned.
WorkerInfo* DnsPoolParser::CreateWorker() {
  auto* worker = new (std::nothrow) WorkerInfo();
  if (worker == nullptr) return nullptr;
  worker->shared = m_shared;
  {
    // The worker's reference is taken here, before its thread can run, so
    // the shared state cannot vanish under a starting worker.
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    ++m_shared->refs;
  }
  if (pal_create_task(WorkerMain, 0, worker, &worker->thread) != 0) {
    ReleaseShared(m_shared);
    delete worker;
    return nullptr;
  }
  return worker;
}

// Tells a worker to end without waiting for it, since a lookup may block for long. The caller must
// drop its pointer afterwards.
void DnsPoolParser::StopWorker(WorkerInfo* worker) {
  // Detached first: once the stop is visible the worker may delete itself, and the thread handle
  // with it.
  pal_detach_task(worker->thread);
  // The notify happens under the lock: a worker busy with a lookup sees the
  // stop when it comes back, without waiting, and frees itself (its
  // condition variable with it) as soon as it holds the mutex, so nothing of
  // it may be touched once the mutex is released.
  std::lock_guard<std::mutex> lock(worker->mutex);
  worker->stop = true;
  worker->signalled = true;
  worker->cond.notify_one();
}

void* DnsPoolParser::WorkerMain(void* arg) {
  auto* worker = static_cast<WorkerInfo*>(arg);
  qj_set_thread_name("eng_dnsw");
  for (;;) {
    auto* record = new (std::nothrow) DNS_RESPONSE_DATA();
    {
      std::unique_lock<std::mutex> lock(worker->mutex);
      // The flag covers both a notify sent before the worker began to wait and a wakeup without
      // cause.
      worker->cond.wait(lock, [worker] { return worker->signalled; });
      worker->signalled = false;
      // Stop wins over a lookup assigned at the same time; the empty record is released and no
      // result is left behind.
      if (worker->stop) {
        delete record;
        break;
      }
      // The id is set by the owner when it delivers (a cancel may hand the
      // lookup to another request meanwhile).
      if (record != nullptr) CopyHost(record->host, sizeof(record->host), worker->host);
    }
    if (record == nullptr) continue;
    // Runs without the mutex, so StopWorker can take it at once however long the lookup lasts.
    Lookup(record);
    worker->result = record;
    // The release store publishes the result pointer and the record written before it. The event
    // comes last, so whoever it wakes finds the flag set.
    worker->done.store(true, std::memory_order_release);
    worker->shared->event.set();
  }
  // A result nobody collected (the pool stopped meanwhile) goes with us.
  if (worker->done.load(std::memory_order_acquire)) delete worker->result;
  // If the pool has already dropped its own reference, the last worker to leave deletes the shared
  // state.
  ReleaseShared(worker->shared);
  delete worker;
  return nullptr;
}

void* DnsPoolParser::DispatcherMain(void* arg) {
  auto* pool = static_cast<DnsPoolParser*>(arg);
  qj_set_thread_name("eng_dnsp");
  for (;;) {
    pool->m_shared->event.wait(~0UL);
    // Checked before the handle is used: Uninit sets the flag, sets the event, and closes the
    // handle only after this thread has ended.
    if (pool->m_dispatcherStop.load()) break;
    // libuv may merge several sends into one callback, which is why RetrieveWorkerResult goes
    // through all busy workers rather than expecting one result per wakeup.
    uv_async_send(pool->m_wakeup);
  }
  return nullptr;
}

// Cancel erases the id before anything else, so the map shrinks on each turn even when Cancel
// returns an error.
void DnsPoolParser::CancelAll() {
  while (!m_idMap.empty()) Cancel(m_idMap.begin()->first);
}

void DnsPoolParser::Uninit() {
  if (!m_running) return;
  // Cleared first, so that RetrieveWorkerResult, when one of its callbacks led here, notices the
  // stop and leaves the emptied lists alone.
  m_running = false;
  // Open requests end here without a callback; the workers they point at
  // are about to free themselves.
  CancelAll();
  for (auto& [key, info] : m_hostMap) {
    for (DNS_PARSER_DATA* waiting : info->waiting) delete waiting;
    delete info;
  }
  m_hostMap.clear();
  for (WorkerInfo* worker : m_busy) StopWorker(worker);
  for (WorkerInfo* worker : m_idle) StopWorker(worker);
  m_busy.clear();
  m_idle.clear();
  m_workerOnWork = 0;
  m_workerOnIdle = 0;
  // The flag must be set before the event, or the dispatcher could wake, miss the stop and go back
  // to waiting while this thread waits for it.
  m_dispatcherStop.store(true);
  m_shared->event.set();
  pal_finish_task(m_dispatcher);
  SLOG_INFO(s_logId, "after wait dns thread stop.");
  uv_close(reinterpret_cast<uv_handle_t*>(m_wakeup),
           [](uv_handle_t* handle) { delete reinterpret_cast<uv_async_t*>(handle); });
  m_wakeup = nullptr;
  // Gives up the pool's reference only; workers still inside a lookup keep the state alive through
  // theirs.
  ReleaseShared(m_shared);
  m_shared = nullptr;
}

// Returns 0 when the request is accepted; the callback then comes on a later loop turn, never from
// inside this call. Host names of 1 to 127 characters are accepted.
int DnsPoolParser::Parse(const char* host, msg_callback callback, void* user, int32_t priority,
                         uint64_t* msgID) {
  SLOG_INFO(s_logId, "dns pool-parse start: %s, priority=%d", host != nullptr ? host : "(null)",
            priority);
  size_t length = host != nullptr ? std::strlen(host) : 0;
  if (host == nullptr || length == 0 || length >= 128) {
    SLOG_ERROR(s_logId, "qj_parse_dns argument error host:%s....host_len:%d",
               host != nullptr ? host : "(null)", static_cast<int>(length));
    return -1;
  }
  const uint64_t id = ++m_idCounter;
  DNS_RESPONSE_DATA* record = nullptr;
  // Negative means a miss. Otherwise it is the age of the entry in milliseconds, and the record
  // belongs to this call until the post takes it.
  int64_t age = TryHitCache(host, &record);
  if (age < 0) {
    if (msgID != nullptr) *msgID = id;
    // Priorities of 3 and above are treated as 1, so a 5 is queued like a 1.
    return AssignWork(host, callback, user, priority >= 3 ? 1 : priority, id);
  }
  record->msgID = id;
  auto* post = new (std::nothrow) DnsResultPost();
  if (post == nullptr) {
    delete record;
    return QJ_ERR_NO_MEMORY;
  }
  post->msgID = id;
  post->type = DnsStruTypeTip::kResultPost;
  post->callback = callback;
  post->user = user;
  post->data = record;
  post->pool = this;
  if (msgID != nullptr) *msgID = id;
  // The answer runs on a later turn of this thread's loop. When it cannot
  // be queued the caller must hear so: no callback would ever come.
  if (m_events.BindEvent(post) == 0) return QJ_ERR_THREAD_QUIT;
  // Lets Cancel find the post until do_execute closes the id.
  m_idMap[id] = post;
  // The caller gets the cached answer in any case. From 3000 ms on, a second lookup with its own
  // id and no caller callback renews the entry; its return value is ignored, as the request is
  // already served.
  if (age >= kRefreshAgeMs) {
    uint64_t refresh_id = ++m_idCounter;
    AssignWork(host, nullptr, nullptr, DNS_PARSE_PRIORITY_LOW, refresh_id);
  }
  return 0;
}

int DnsPoolParser::AssignWork(const char* host, msg_callback callback, void* user, int32_t priority,
                              uint64_t id) {
  // A null callback marks a cancelled lookup in RetrieveWorkerResult, which then leaves the host
  // and id maps alone. A request without a callback therefore needs a real function that does
  // nothing.
  if (callback == nullptr) callback = sNothingTodoCallback;
  const uint64_t key = keyHash64(host);
  DuplicateParseInfo* info = nullptr;
  bool fresh = false;
  auto it = m_hostMap.find(key);
  if (it == m_hostMap.end()) {
    info = new (std::nothrow) DuplicateParseInfo();
    if (info == nullptr) return QJ_ERR_NO_MEMORY;
    info->priority = priority;
    m_hostMap[key] = info;
    fresh = true;
  } else {
    info = it->second;
    const char* running =
        info->active != nullptr ? info->active->host : info->waiting.front()->host;
    // The map is keyed by a hash, so two names may share a key. The second is refused with -2
    // instead of receiving the addresses of the first.
    if (std::strcmp(running, host) != 0) return -2;
  }
  if (info->active == nullptr) {
    WorkerInfo* worker = TryGetIdleTask(priority);
    if (worker != nullptr) {
      info->active = worker;
      SignToIdleTask(worker, host, callback, user, id);
      return 0;
    }
  }
  auto* waiting = new (std::nothrow) DNS_PARSER_DATA();
  if (waiting == nullptr) {
    // A host entry must have an active worker or at least one waiter, since the name check above
    // takes the front of the queue when no worker is active.
    if (fresh) {
      m_hostMap.erase(key);
      delete info;
    }
    return QJ_ERR_NO_MEMORY;
  }
  CopyHost(waiting->host, sizeof(waiting->host), host);
  waiting->callback = callback;
  waiting->user = user;
  waiting->msgID = id;
  waiting->type = DnsStruTypeTip::kWaiting;
  // The newest waiter sets the priority of the whole host, even when it is lower than before.
  info->priority = priority;
  info->waiting.push_back(waiting);
  m_idMap[id] = waiting;
  return 0;
}

// Returns a worker that is still on the idle list; SignToIdleTask moves it. A new thread is
// created only when none is idle and the priority allows it. The host being asked for is already
// in the map and counts in hosts.
WorkerInfo* DnsPoolParser::TryGetIdleTask(int32_t priority) {
  if (!m_idle.empty()) return m_idle.front();
  const int64_t busy = m_workerOnWork;
  const int64_t hosts = static_cast<int64_t>(m_hostMap.size());
  bool allowed = false;
  switch (priority) {
    case DNS_PARSE_PRIORITY_LOW:
      // With 0 busy one host is enough, with 1 busy three are needed, and with 2 busy low priority
      // gets no new thread.
      allowed = busy <= 1 && hosts >= 2 * busy + 1;
      break;
    case DNS_PARSE_PRIORITY_NORMAL:
      // With 3 busy at least four hosts must be open; with 4 busy the request waits.
      allowed = busy <= 3 && hosts >= busy + 1;
      break;
    case DNS_PARSE_PRIORITY_URGENT:
      // Urgent requests ignore the number of hosts and may bring a sixth worker into use.
      allowed = busy <= 5;
      break;
    default:
      break;
  }
  if (!allowed || m_shared == nullptr) return nullptr;
  WorkerInfo* worker = CreateWorker();
  if (worker == nullptr) return nullptr;
  m_idle.push_back(worker);
  ++m_workerOnIdle;
  SLOG_INFO(s_logId, "new worker created. m_workerOnIdle=%d. worker=%llu", m_workerOnIdle,
            static_cast<unsigned long long>(worker->thread));
  return worker;
}

void DnsPoolParser::SignToIdleTask(WorkerInfo* worker, const char* host, msg_callback callback,
                                   void* user, uint64_t id) {
  m_idle.remove(worker);
  m_busy.push_back(worker);
  ++m_workerOnWork;
  --m_workerOnIdle;
  // These fields are used by the loop thread alone and need no lock. The host and the flag below
  // are read by the worker, so they change under its mutex.
  worker->callback = callback;
  worker->user = user;
  worker->type = DnsStruTypeTip::kWorker;
  m_idMap[id] = worker;
  {
    std::lock_guard<std::mutex> lock(worker->mutex);
    CopyHost(worker->host, sizeof(worker->host), host);
    worker->msgID = id;
    worker->signalled = true;
  }
  // Notifying after the unlock is fine here, unlike in StopWorker: no stop is set, so the worker
  // will not delete itself.
  worker->cond.notify_one();
}

void DnsPoolParser::RetrieveWorkerResult() {
  DnsParseCache* cache = DnsParseCache::GetInstance();
  for (auto it = m_busy.begin(); it != m_busy.end();) {
    WorkerInfo* worker = *it;
    // The acquire load pairs with the worker's release store; until it sees true, the result must
    // not be read.
    if (!worker->done.load(std::memory_order_acquire) || worker->result == nullptr) {
      ++it;
      continue;
    }
    worker->done.store(false, std::memory_order_relaxed);
    // Taken off the list before any callback runs, because a callback may start new lookups or
    // stop the pool, and both change the lists.
    it = m_busy.erase(it);
    const uint64_t id = worker->msgID;
    msg_callback callback = worker->callback;
    void* user = worker->user;
    DNS_RESPONSE_DATA* result = worker->result;
    worker->callback = nullptr;
    worker->user = nullptr;
    worker->result = nullptr;
    result->msgID = id;
    LogDnsResponseData(result);
    // Cancelled lookups still feed the cache. An empty answer is not stored, so a failed refresh
    // leaves the existing entry as it was.
    if (result->ipCount > 0 && cache != nullptr) {
      cache->Set(result->host, result->ipAddrs, static_cast<uint32_t>(result->ipCount));
    }

    if (callback != nullptr) {
      DuplicateParseInfo* info = nullptr;
      auto found = m_hostMap.find(keyHash64(result->host));
      if (found != m_hostMap.end() && found->second->active == worker) {
        info = found->second;
        m_hostMap.erase(found);  // detached: callbacks below may start new lookups of the host
      }
      m_idMap.erase(id);
      const int error = result->ipCount == 0 ? QJ_ERR_DNS_NO_ADDRESS : 0;
      // The record is only lent to the callbacks and is deleted at the end of this turn.
      callback(error, user, result);
      if (info != nullptr) {
        while (!info->waiting.empty()) {
          DNS_PARSER_DATA* waiting = info->waiting.front();
          info->waiting.pop_front();
          m_idMap.erase(waiting->msgID);
          // Waiters are answered in order of arrival from the same record, which carries the id of
          // the one being called.
          result->msgID = waiting->msgID;
          msg_callback next = waiting->callback;
          void* next_user = waiting->user;
          delete waiting;
          if (next != nullptr) next(error, next_user, result);
        }
        delete info;
      }
    }

    if (!m_running) {
      // A callback stopped the pool; every worker was told to stop already
      // except this one, which was off the lists.
      StopWorker(worker);
    } else if (m_workerOnIdle >= 3 && m_workerOnIdle > m_workerOnWork) {
      // The busy count still includes this worker. With 3 idle and 2 busy it is dismissed; with 3
      // idle and 3 busy it is kept.
      SLOG_INFO(s_logId, "before destroy worker, m_workerOnWork=%d,m_workerOnIdle=%d",
                m_workerOnWork, m_workerOnIdle);
      StopWorker(worker);
      --m_workerOnWork;
    } else {
      m_idle.push_back(worker);
      ++m_workerOnIdle;
      --m_workerOnWork;
    }

    SLOG_INFO(s_logId, "DNS parse result: HOST=%s, IPv4/IPv6 address count=%zu", result->host,
              static_cast<size_t>(result->ipCount));
    for (uint64_t i = 0; i < result->ipCount; ++i) {
      SLOG_INFO(s_logId, "HOST[%s]--IP address[%zu]=%s", result->host, static_cast<size_t>(i),
                result->ipAddrs[i].toString().c_str());
    }
    delete result;
    // Uninit has cleared the list that the iterator walks, so nothing of the pool may be used
    // after this.
    if (!m_running) return;
  }

  if (m_idle.empty()) return;
  for (auto& [key, info] : m_hostMap) {
    if (info->active != nullptr || info->waiting.empty()) continue;
    WorkerInfo* worker = TryGetIdleTask(info->priority);
    if (worker == nullptr) {
      // Urgent has the widest limit, so if it gets no worker no other host will either. After a
      // lower priority the search goes on, as a later host may be urgent.
      if (info->priority == DNS_PARSE_PRIORITY_URGENT) break;
      continue;
    }
    DNS_PARSER_DATA* first = info->waiting.front();
    info->waiting.pop_front();
    info->active = worker;
    // Copies the host and points the id at the worker, replacing the waiter's entry, so the waiter
    // can be deleted afterwards.
    SignToIdleTask(worker, first->host, first->callback, first->user, first->msgID);
    delete first;
  }
}

void DnsPoolParser::NotifyResultPost(uint64_t msgID) { m_idMap.erase(msgID); }

void DnsPoolParser::sNothingTodoCallback(int, void*, const DNS_RESPONSE_DATA*) {}

// Ends a request without calling back. The type tag tells which object holds it at the moment: a
// queued answer, a waiting request or a running worker.
int DnsPoolParser::Cancel(uint64_t msgID) {
  auto it = m_idMap.find(msgID);
  if (it == m_idMap.end()) return QJ_ERR_DNS_ID_NOT_OPEN;
  DnsStruTypeTip* tip = it->second;
  m_idMap.erase(it);
  switch (tip->type) {
    case DnsStruTypeTip::kResultPost: {
      auto* post = static_cast<DnsResultPost*>(tip);
      // The post stays queued and still frees its record; with both pointers null it calls nobody.
      post->callback = nullptr;
      post->pool = nullptr;
      return 0;
    }
    case DnsStruTypeTip::kWaiting: {
      auto* waiting = static_cast<DNS_PARSER_DATA*>(tip);
      // Cleared before the host is looked up: during delivery the host entry is already detached,
      // so -1 is returned, yet the null callback makes RetrieveWorkerResult skip this waiter.
      waiting->callback = nullptr;
      auto found = m_hostMap.find(keyHash64(waiting->host));
      if (found == m_hostMap.end()) return -1;
      DuplicateParseInfo* info = found->second;
      auto pos = std::find(info->waiting.begin(), info->waiting.end(), waiting);
      if (pos == info->waiting.end()) return 0;
      info->waiting.erase(pos);
      if (info->waiting.empty() && info->active == nullptr) {
        m_hostMap.erase(found);
        delete info;
      }
      delete waiting;
      return 0;
    }
    case DnsStruTypeTip::kWorker: {
      auto* worker = static_cast<WorkerInfo*>(tip);
      // The lookup itself cannot be interrupted. If nobody takes it over, its answer goes to the
      // cache alone.
      worker->callback = nullptr;
      auto found = m_hostMap.find(keyHash64(worker->host));
      if (found == m_hostMap.end() || found->second->active != worker) return -1;
      DuplicateParseInfo* info = found->second;
      if (!info->waiting.empty()) {
        // The next request takes over the running lookup.
        DNS_PARSER_DATA* next = info->waiting.front();
        info->waiting.pop_front();
        worker->msgID = next->msgID;
        worker->callback = next->callback;
        worker->user = next->user;
        m_idMap[next->msgID] = worker;
        delete next;
      } else {
        // With the entry gone, a new request for the host starts its own lookup instead of waiting
        // behind this one.
        m_hostMap.erase(found);
        delete info;
      }
      return 0;
    }
    default:
      return 0;
  }
}
