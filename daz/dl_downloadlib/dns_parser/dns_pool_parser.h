// Resolves host names with the operating system's resolver on a small pool
// of worker threads ("eng_dnsw"), so that the thread that started the pool
// (the owner, the engine's main thread) never blocks on a lookup.
//
// Answers come from the DNS cache when they can (delivered on a later turn
// of the owner's loop, never inside Parse); requests for a host that is
// already being resolved join the running lookup; workers are created on
// demand within limits that depend on the priority and retired when many
// are idle. A dispatcher thread ("eng_dnsp") turns the workers' completion
// signal into a wake-up of the owner's loop, where RetrieveWorkerResult
// delivers the results. Workers never touch the cache or call callbacks.
//
// Parse, Cancel, Vote, Uninit and every callback run on the owner thread.
// A request accepted with 0 gets exactly one callback unless it is
// cancelled first; any other result means no callback.
#pragma once

#include <netdb.h>
#include <pthread.h>
#include <uv.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <mutex>

#include "dns_parser/base_dns_parser.h"
#include "utility/pal_asyn_event.h"
#include "utility/singleton_ex.h"

// The system lookup behind the workers; tests install their own.
class DnsPoolResolver {
 public:
  virtual ~DnsPoolResolver() = default;
  // As getaddrinfo(host, nullptr, hints, result).
  virtual int Resolve(const char* host, const addrinfo* hints, addrinfo** result) = 0;
  // As freeaddrinfo, for what Resolve returned.
  virtual void Free(addrinfo* result) = 0;
};

class DnsPoolParser;

// The common head of the records that stand for an open request.
struct DnsStruTypeTip {
  enum : int32_t { kResultPost = 1, kWorker = 2, kWaiting = 3 };
  uint64_t msgID = 0;
  int32_t type = 0;
  msg_callback callback = nullptr;  // cleared by a cancel
};

// A cache hit waiting on the owner's queue to be delivered.
class DnsResultPost : public IAsynEvent, public DnsStruTypeTip {
 public:
  ~DnsResultPost() override;
  void do_execute() override;

  int32_t error = 0;
  void* user = nullptr;
  DNS_RESPONSE_DATA* data = nullptr;  // owned
  DnsPoolParser* pool = nullptr;      // cleared by a cancel
};

// What the pool and its workers share; the last holder frees it.
struct DnsPoolSharedState {
  std::mutex mutex;
  jevent event;  // auto-reset; set by a worker when a result is ready
  int refs = 1;
};

struct WorkerInfo : DnsStruTypeTip {
  pthread_t thread = 0;
  bool stop = false;              // under mutex
  std::atomic<bool> done{false};  // result holds a finished lookup
  char host[128] = {};
  DNS_RESPONSE_DATA* result = nullptr;
  DnsPoolSharedState* shared = nullptr;
  bool signalled = false;  // under mutex
  std::condition_variable cond;
  std::mutex mutex;
  void* user = nullptr;
};

// A request waiting behind a running lookup for the same host.
struct DNS_PARSER_DATA : DnsStruTypeTip {
  char host[128] = {};
  void* user = nullptr;
};

// One host with requests in flight.
struct DuplicateParseInfo {
  int32_t priority = 1;          // of the request that last joined
  WorkerInfo* active = nullptr;  // resolving it, or none while no worker was free
  std::deque<DNS_PARSER_DATA*> waiting;
};

class DnsPoolParser : public SingletonEx<DnsPoolParser>, public BaseDnsParser {
 public:
  DnsPoolParser();
  // Cancels every open request (no callbacks), stops the threads.
  ~DnsPoolParser() override;

  // Binds the wake-up to the calling thread's loop, starts the dispatcher
  // and two idle workers. 0 (also when running) or the thread error.
  int Init();
  // Stops the threads; open requests get no callback any more. Workers busy
  // in a lookup end by themselves when it returns.
  void Uninit();

  // 0; -1 for a null, empty or 128+ character host; -2 when another host
  // with the same key is in flight; 111026 without memory; 111025 when a
  // cached answer cannot be queued on this thread. *msgID is written before
  // the work is assigned, so it can be set even on failure.
  int Parse(const char* host, msg_callback callback, void* user, int32_t priority, uint64_t* msgID);
  // 0; 111037 for an id that is not open; -1 when its host record is gone.
  int Cancel(uint64_t msgID);

  int AssignWork(const char* host, msg_callback callback, void* user, int32_t priority,
                 uint64_t id);
  WorkerInfo* TryGetIdleTask(int32_t priority);
  void SignToIdleTask(WorkerInfo* worker, const char* host, msg_callback callback, void* user,
                      uint64_t id);
  void RetrieveWorkerResult();
  void NotifyResultPost(uint64_t msgID);
  static void sNothingTodoCallback(int error, void* user, const DNS_RESPONSE_DATA* data);

  // Null restores the system resolver. Process-wide.
  static void SetResolver(DnsPoolResolver* resolver);

  int32_t WorkersOnWork() const { return m_workerOnWork; }
  int32_t WorkersOnIdle() const { return m_workerOnIdle; }
  size_t OpenRequests() const { return m_idMap.size(); }

 private:
  WorkerInfo* CreateWorker();
  void StopWorker(WorkerInfo* worker);
  void CancelAll();
  static void* WorkerMain(void* arg);
  static void* DispatcherMain(void* arg);
  static void ReleaseShared(DnsPoolSharedState* shared);

  DnsPoolSharedState* m_shared = nullptr;
  bool m_running = false;
  pthread_t m_dispatcher = 0;
  std::list<WorkerInfo*> m_busy;
  std::list<WorkerInfo*> m_idle;
  int32_t m_workerOnWork = 0;
  int32_t m_workerOnIdle = 0;
  SdAsynEventManager m_events;
  uv_async_t* m_wakeup = nullptr;
  std::map<uint64_t, DuplicateParseInfo*> m_hostMap;
  std::atomic<bool> m_dispatcherStop{false};
  uint64_t m_idCounter = 0;
  std::map<uint64_t, DnsStruTypeTip*> m_idMap;
};
