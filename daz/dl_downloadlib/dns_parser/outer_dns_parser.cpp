#include "dns_parser/outer_dns_parser.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <vector>

#include "dns_parser/dns_parse_cache.h"
#include "utility/basic_type_conversion.h"
#include "utility/pal_time.h"
#include "utility/qj_errno.h"
#include "utility/slog.h"
#include "utility/string_helper.h"
#include "utility/thread_manager.h"

namespace {

SLogId s_logId("outer_dns_parser");

constexpr uint32_t kQueryBufferSize = 1024;
constexpr int64_t kStaleAgeMs = 150001;
constexpr auto kIdleThreadLife = std::chrono::seconds(300);
constexpr size_t kBaseThreads = 2;

int32_t ClampPriority(int32_t priority) {
  return priority >= DNS_PARSE_PRIORITY_LOW && priority <= DNS_PARSE_PRIORITY_URGENT
             ? priority
             : DNS_PARSE_PRIORITY_NORMAL;
}

// "a;b;c": dotted pieces as IPv4, the rest as IPv6; at most ten of each.
void FillFromText(const char* text, DNS_RESPONSE_DATA* record) {
  std::vector<std::string> pieces;
  StringHelper::Split(text, ";", pieces);
  std::vector<PAL_IPADDR> v4;
  std::vector<PAL_IPADDR> v6;
  for (const std::string& piece : pieces) {
    if (piece.find('.') != std::string::npos) {
      uint32_t address = 0;
      if (v4.size() < kDnsMaxResultAddrs && pal_inet_aton(piece.c_str(), &address) == 0)
        v4.emplace_back(address);
    } else {
      uint8_t bytes[16];
      if (v6.size() < kDnsMaxResultAddrs && pal_inet6_pton(piece.c_str(), bytes) == 0)
        v6.emplace_back(bytes);
    }
  }
  record->ipCount = BaseDnsParser::AlternateDualIPArray(v4.data(), v4.size(), v6.data(), v6.size(),
                                                        record->ipAddrs, kDnsMaxResultAddrs);
}

}  // namespace

OuterDnsParser::OuterDnsParser() = default;

OuterDnsParser::~OuterDnsParser() {
  std::list<pthread_t> threads;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    SLOG_INFO(s_logId,
              "m_waitingRequests:%zu, m_processingRequestsCount:%d, m_callingBackRequests:%zu, "
              "m_allRequests:%zu, m_hostRequests:%zu",
              GetWaitingRequestCount(), m_processingRequestsCount, m_callingBackRequests.size(),
              m_allRequests.size(), m_hostRequests.size());
    m_stop = true;
    threads.swap(m_threads);
  }
  m_cond.notify_all();
  for (pthread_t thread : threads) pal_finish_task(thread);
  for (auto& [reg, request] : m_allRequests) delete reg;
  m_allRequests.clear();
  for (auto& [host, request] : m_hostRequests) FreeRequest(request);
  m_hostRequests.clear();
}

void OuterDnsParser::FreeRequest(Request* request) {
  delete request->delivered;
  delete request->fresh;
  delete request;
}

bool OuterDnsParser::IsInstalled() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return !m_threads.empty() || m_async != nullptr;
}

size_t OuterDnsParser::ThreadCount() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_threads.size();
}

bool OuterDnsParser::HasRegistration(uint64_t msgID) const {
  return m_allRequests.count(reinterpret_cast<CallbackInfo*>(static_cast<uintptr_t>(msgID))) != 0;
}

int OuterDnsParser::Init(QJFN_DNSQueryCallback query, QJFN_DNSReportCallback report, void* user,
                         int32_t kinds) {
  if (IsInstalled()) {
    SLOG_ERROR(s_logId, "Already initialized");
    return 0;
  }
  if (query == nullptr) {
    SLOG_ERROR(s_logId, "queryCallback is nullptr");
    return QJ_ERR_INVALID_ARG;
  }
  uv_loop_t* loop = get_wait_container();
  if (loop == nullptr) {
    SLOG_ERROR(s_logId, "uv_async_init failed:%d", QJ_ERR_INVALID_ARG);
    return QJ_ERR_INVALID_ARG;
  }
  auto* async = new (std::nothrow) uv_async_t;
  if (async == nullptr) return QJ_ERR_NO_MEMORY;
  int err = uv_async_init(loop, async, [](uv_async_t* handle) {
    static_cast<OuterDnsParser*>(handle->data)->OnParsed();
  });
  if (err != 0) {
    SLOG_ERROR(s_logId, "uv_async_init failed:%d", err);
    delete async;
    return err;
  }
  async->data = this;
  m_query = query;
  m_report = report;
  m_user = user;
  m_kinds = kinds;
  std::lock_guard<std::mutex> lock(m_mutex);
  m_async = async;
  m_asyncClosed = false;
  for (size_t i = 0; i < kBaseThreads; ++i) StartThread();
  SLOG_INFO(s_logId, "Init success");
  return 0;
}

bool OuterDnsParser::StartThread() {
  pthread_t thread = 0;
  if (pal_create_task(ThreadMain, 0, this, &thread) != 0) return false;
  m_threads.push_back(thread);
  return true;
}

void* OuterDnsParser::ThreadMain(void* arg) {
  static_cast<OuterDnsParser*>(arg)->OnWorkingThreadRun();
  return nullptr;
}

void OuterDnsParser::PushWaitingRequest(Request* request) {
  request->queue = request->priority;
  m_waitingRequests[request->priority].push_back(request);
}

OuterDnsParser::Request* OuterDnsParser::PopWaitingRequest() {
  for (int32_t p = DNS_PARSE_PRIORITY_URGENT; p >= DNS_PARSE_PRIORITY_LOW; --p) {
    if (m_waitingRequests[p].empty()) continue;
    Request* request = m_waitingRequests[p].front();
    m_waitingRequests[p].pop_front();
    request->queue = -1;
    return request;
  }
  return nullptr;
}

size_t OuterDnsParser::GetWaitingRequestCount() const {
  return m_waitingRequests[0].size() + m_waitingRequests[1].size() + m_waitingRequests[2].size();
}

void OuterDnsParser::AdjustWorkingThreadCount() {
  if (static_cast<size_t>(m_processingRequestsCount) != m_threads.size()) return;
  int32_t limit = !m_waitingRequests[2].empty() ? 4 : !m_waitingRequests[1].empty() ? 3 : 2;
  if (m_processingRequestsCount < limit) StartThread();
}

void OuterDnsParser::SendAsyncLocked() {
  // Sent under the mutex: the owner closes the handle under it too, so no
  // thread sends to a closed handle.
  if (m_async != nullptr && !m_asyncClosed) uv_async_send(m_async);
}

void OuterDnsParser::OnWorkingThreadRun() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    bool woken = m_cond.wait_for(lock, kIdleThreadLife, [this] {
      return m_stop || !m_waitingRequests[2].empty() ||
             (!m_waitingRequests[1].empty() && m_processingRequestsCount < 3) ||
             (!m_waitingRequests[0].empty() && m_processingRequestsCount < 2);
    });
    if (!woken) {
      if (m_stop) return;
      if (m_threads.size() >= 3) {
        m_threads.remove(pal_get_self_taskid());
        pal_pthread_detach();
        return;
      }
      continue;
    }
    if (m_stop) return;
    Request* request = PopWaitingRequest();
    if (request == nullptr) continue;
    auto* fresh = new (std::nothrow) DNS_RESPONSE_DATA();
    if (fresh == nullptr) {
      PushWaitingRequest(request);
      continue;
    }
    request->fresh = fresh;
    ++m_processingRequestsCount;
    lock.unlock();

    std::strncpy(fresh->host, request->host.c_str(), sizeof(fresh->host) - 1);
    char buffer[kQueryBufferSize + 1] = {};
    int rc = m_query(fresh->host, kQueryBufferSize, buffer, m_user);
    if (rc != 0) {
      fresh->errorText =
          BasicTypeConversion::ULong2Str(static_cast<unsigned long>(static_cast<int64_t>(rc)));
    } else {
      buffer[kQueryBufferSize] = 0;  // the text ends at its first NUL within the 1024 bytes
      FillFromText(buffer, fresh);
    }

    lock.lock();
    request->error = rc;
    request->pending = false;
    if (!request->inCallingBack) {
      request->inCallingBack = true;
      m_callingBackRequests.push_back(request);
    }
    --m_processingRequestsCount;
    SendAsyncLocked();
  }
}

int OuterDnsParser::Parse(const char* host, msg_callback callback, void* user, int32_t priority,
                          uint64_t* msgID) {
  size_t length = host != nullptr ? std::strlen(host) : 0;
  if (host == nullptr || length == 0 || length >= 128) {
    SLOG_ERROR(s_logId, "Invalid host:%s, hostLen:%zu", host != nullptr ? host : "(null)", length);
    return QJ_ERR_INVALID_ARG;
  }
  if (callback == nullptr) {
    SLOG_ERROR(s_logId, "callback is nullptr");
    return QJ_ERR_DNS_NULL_CALLBACK;
  }
  priority = ClampPriority(priority);
  Request* request = nullptr;
  bool created = false;
  auto found = m_hostRequests.find(host);
  if (found != m_hostRequests.end()) {
    request = found->second;
  } else {
    request = new (std::nothrow) Request();
    if (request == nullptr) return QJ_ERR_NO_MEMORY;
    request->host = host;
    request->priority = priority;
    m_hostRequests[request->host] = request;
    created = true;
  }
  auto* reg = new (std::nothrow) CallbackInfo();
  if (reg == nullptr) {
    if (created) {
      m_hostRequests.erase(request->host);
      delete request;
    }
    return QJ_ERR_NO_MEMORY;
  }
  reg->callback = callback;
  reg->user = user;
  request->registrations.insert(reg);
  m_allRequests[reg] = request;
  if (msgID != nullptr) *msgID = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(reg));

  if (created) {
    int64_t age = TryHitCache(host, &request->delivered);
    bool wake = false;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (age < 0 || age >= kStaleAgeMs) {
        PushWaitingRequest(request);
        AdjustWorkingThreadCount();
        request->pending = true;
        wake = true;
      }
      if (age >= 0) {
        request->inCallingBack = true;
        m_callingBackRequests.push_back(request);
        SendAsyncLocked();
      }
    }
    if (wake) m_cond.notify_one();
    return 0;
  }

  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (priority > request->priority) {
      request->priority = priority;
      if (request->queue >= 0) {
        auto& queue = m_waitingRequests[request->queue];
        queue.erase(std::find(queue.begin(), queue.end(), request));
        PushWaitingRequest(request);
        AdjustWorkingThreadCount();
        wake = true;
      }
    }
  }
  if (wake) m_cond.notify_one();
  return 0;
}

void OuterDnsParser::RemoveFromQueuesLocked(Request* request) {
  if (request->inCallingBack) {
    m_callingBackRequests.erase(
        std::find(m_callingBackRequests.begin(), m_callingBackRequests.end(), request));
    request->inCallingBack = false;
  }
  if (request->queue >= 0) {
    auto& queue = m_waitingRequests[request->queue];
    queue.erase(std::find(queue.begin(), queue.end(), request));
    request->queue = -1;
  }
}

int OuterDnsParser::Cancel(uint64_t msgID) {
  auto* reg = reinterpret_cast<CallbackInfo*>(static_cast<uintptr_t>(msgID));
  auto found = m_allRequests.find(reg);
  if (found == m_allRequests.end()) return QJ_ERR_DNS_REG_NOT_OPEN;
  Request* request = found->second;
  m_allRequests.erase(found);
  // A registration taken out for delivery is freed by the delivery itself.
  if (request->registrations.erase(reg) == 1) delete reg;
  if (!request->registrations.empty() || request->delivering) return 0;
  bool free_it = false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    RemoveFromQueuesLocked(request);
    free_it = request->fresh == nullptr;
    // A held request stays for its query; it is then cached and freed.
    if (free_it) request->pending = false;
  }
  if (free_it) {
    m_hostRequests.erase(request->host);
    FreeRequest(request);
  }
  return 0;
}

void OuterDnsParser::OnParsed() {
  DnsParseCache* cache = DnsParseCache::GetInstance();
  for (;;) {
    Request* request = nullptr;
    bool cache_it = false;
    bool pending = false;
    int32_t error = 0;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_callingBackRequests.empty()) break;
      request = m_callingBackRequests.front();
      m_callingBackRequests.pop_front();
      request->inCallingBack = false;
      if (!request->pending && request->fresh != nullptr) {
        if (request->error == 0) {
          delete request->delivered;
          request->delivered = request->fresh;
          request->fresh = nullptr;
          cache_it = true;
        } else if (request->delivered == nullptr) {
          request->delivered = request->fresh;
          request->fresh = nullptr;
        }
      }
      pending = request->pending;
      error = request->error;
    }
    DNS_RESPONSE_DATA* record = request->delivered;
    if (cache_it && record != nullptr && record->ipCount > 0 && cache != nullptr) {
      cache->Set(record->host, record->ipAddrs, static_cast<uint32_t>(record->ipCount));
    }
    if (!pending) m_hostRequests.erase(request->host);

    // Registrations that join while these callbacks run wait for the query.
    std::set<CallbackInfo*> delivering;
    delivering.swap(request->registrations);
    request->delivering = true;
    for (CallbackInfo* reg : delivering) {
      if (m_allRequests.erase(reg) == 0) continue;  // cancelled by an earlier callback
      if (record != nullptr) {
        record->msgID = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(reg));
        reg->callback(error, reg->user, record);
      }
    }
    for (CallbackInfo* reg : delivering) delete reg;
    request->delivering = false;

    if (!pending) {
      FreeRequest(request);
    } else {
      // A stale hit: the query still runs for the cache and for whoever
      // joins meanwhile.
      delete request->delivered;
      request->delivered = nullptr;
    }
    bool close_now = false;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      close_now = m_hostRequests.empty() && m_stop && !m_asyncClosed;
    }
    if (close_now) {
      SLOG_INFO(s_logId, "No request now, close m_async and then destroy self");
      AsyncDestroy();
      return;
    }
  }
}

int OuterDnsParser::Vote(const char* host, const PAL_IPADDR& address, bool ok) {
  if (m_report != nullptr && host != nullptr) {
    m_report(host, address.toString().c_str(), ok ? "" : "Unknown", m_user);
  }
  return BaseDnsParser::Vote(host, address, ok);
}

void OuterDnsParser::Uninit() {
  if (!IsInstalled() || m_stop) return;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& queue : m_waitingRequests) {
      for (Request* request : queue) request->queue = -1;
      queue.clear();
    }
    for (Request* request : m_callingBackRequests) request->inCallingBack = false;
    m_callingBackRequests.clear();
    for (auto it = m_hostRequests.begin(); it != m_hostRequests.end();) {
      Request* request = it->second;
      for (CallbackInfo* reg : request->registrations) {
        m_allRequests.erase(reg);
        SLOG_ERROR(s_logId, "delete uncancelled request, host:%s, msgID:%llu",
                   request->host.c_str(),
                   static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(reg)));
        delete reg;
      }
      request->registrations.clear();
      delete request->delivered;
      request->delivered = nullptr;
      if (request->fresh == nullptr) {
        FreeRequest(request);
        it = m_hostRequests.erase(it);
      } else {
        ++it;  // its query hands it back to OnParsed, which caches and frees it
      }
    }
    m_stop = true;
  }
  m_cond.notify_all();
  if (m_hostRequests.empty()) {
    SLOG_INFO(s_logId, "No request now, close m_async and then destroy self");
    AsyncDestroy();
  } else {
    SLOG_INFO(s_logId, "Wait processing request(s) done, before close m_async");
  }
}

void OuterDnsParser::AsyncDestroy() {
  uv_async_t* async = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_asyncClosed || m_async == nullptr) return;
    m_asyncClosed = true;
    async = m_async;
    uv_close(reinterpret_cast<uv_handle_t*>(async), [](uv_handle_t* handle) {
      delete reinterpret_cast<uv_async_t*>(handle);
      // The installation's reference: the last one destroys the instance.
      SingletonEx<OuterDnsParser>::DestroyInstance();
    });
  }
}

void OuterDnsParser::DestroyInstance() {
  OuterDnsParser* instance = GetInstance();
  if (instance == nullptr) return;
  if (instance->IsInstalled()) {
    instance->Uninit();
  } else {
    SingletonEx<OuterDnsParser>::DestroyInstance();
  }
}
