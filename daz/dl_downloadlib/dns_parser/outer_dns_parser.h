// Name resolution by the host application: a query callback that resolves
// one host synchronously and returns its addresses as text, and an optional
// report callback that hears which addresses worked.
//
// The query callback runs on this resolver's own threads (two at first, up
// to four while urgent requests wait), never on the owner thread, and must
// be safe for concurrent calls. Requests for one host share one query; fresh
// cache hits (up to 150000 ms old) are answered at once, older ones are
// answered at once and queried again. Every result is delivered on the
// owner thread (the one that installed the resolver); no callback comes
// after Uninit. The instance frees itself once its last running query is
// finished after Uninit.
#pragma once

#include <uv.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "dns_parser/base_dns_parser.h"
#include "utility/singleton_ex.h"

// 0 with the buffer holding "addr;addr;..." (NUL-terminated), else a
// failure code. size is always 1024.
typedef int (*QJFN_DNSQueryCallback)(const char* host, uint32_t size, char* buffer, void* user);
// result: "" when the address worked, "Unknown" when it failed.
typedef void (*QJFN_DNSReportCallback)(const char* host, const char* address, const char* result,
                                       void* user);

class OuterDnsParser : public SingletonEx<OuterDnsParser>, public BaseDnsParser {
 public:
  struct CallbackInfo {
    msg_callback callback = nullptr;
    void* user = nullptr;
  };

  struct Request {
    std::string host;
    std::set<CallbackInfo*> registrations;
    int32_t priority = 1;
    int32_t queue = -1;                      // waiting queue holding it, -1 none (under the mutex)
    bool inCallingBack = false;              // in m_callingBackRequests (under the mutex)
    bool pending = false;                    // a query is queued or running (under the mutex)
    int32_t error = 0;                       // of the last query (under the mutex)
    bool delivering = false;                 // owner thread: callbacks are running
    DNS_RESPONSE_DATA* delivered = nullptr;  // owner thread
    DNS_RESPONSE_DATA* fresh = nullptr;      // held by a thread until handed back
  };

  OuterDnsParser();
  ~OuterDnsParser() override;

  // 0; 111041 without a query callback; the loop's error when the wake-up
  // cannot be made; 0 with an error line when installed already.
  int Init(QJFN_DNSQueryCallback query, QJFN_DNSReportCallback report, void* user, int32_t kinds);
  // 0; 111041 for a null, empty or 128+ character host; 111030 without a
  // callback. The id is the registration's address.
  int Parse(const char* host, msg_callback callback, void* user, int32_t priority, uint64_t* msgID);
  // 0; 160011 when the id is no open registration.
  int Cancel(uint64_t msgID);
  // Tells the host (when it listens), then the cache.
  int Vote(const char* host, const PAL_IPADDR& address, bool ok) override;
  // Drops every open registration (no callbacks) and frees the instance
  // once no query runs any more.
  void Uninit();
  // Uninit when installed, else releases the instance.
  static void DestroyInstance();

  bool IsInstalled();
  bool IsStopping() const { return m_stop; }
  int32_t Kinds() const { return m_kinds; }
  bool HasRegistration(uint64_t msgID) const;
  size_t ThreadCount();

 private:
  void PushWaitingRequest(Request* request);
  Request* PopWaitingRequest();
  size_t GetWaitingRequestCount() const;
  void AdjustWorkingThreadCount();
  bool StartThread();
  static void* ThreadMain(void* arg);
  void OnWorkingThreadRun();
  void OnParsed();
  void AsyncDestroy();
  void SendAsyncLocked();
  void RemoveFromQueuesLocked(Request* request);
  static void FreeRequest(Request* request);

  QJFN_DNSQueryCallback m_query = nullptr;
  QJFN_DNSReportCallback m_report = nullptr;
  void* m_user = nullptr;
  int32_t m_kinds = 0;
  std::list<pthread_t> m_threads;
  std::atomic<bool> m_stop{false};
  std::mutex m_mutex;
  std::condition_variable m_cond;
  uv_async_t* m_async = nullptr;
  bool m_asyncClosed = false;  // under the mutex
  std::deque<Request*> m_waitingRequests[3];
  int32_t m_processingRequestsCount = 0;
  std::deque<Request*> m_callingBackRequests;
  std::map<CallbackInfo*, Request*> m_allRequests;
  std::map<std::string, Request*> m_hostRequests;
};
