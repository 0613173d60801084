#include "http_pipe/resource_dns_adapter.h"

#include "data_pipe/p2p_ptl_module.h"
#include "dns_parser/dns_wrap.h"
#include "utility/setting.h"
#include "utility/pal_time.h"
#include "utility/pal_timer.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"
#include "utility/qj_errno.h"

namespace {

SLogId s_logId("ResourceDnsAdapter");

constexpr uint32_t kCheckIntervalMs = 500;
constexpr uint64_t kOriginWaitMs = 25000;
constexpr uint64_t kOtherWaitMs = 5500;
constexpr int kNoAddress = QJ_ERR_DNS_LOCAL_TABLE_INVALID;
constexpr int kTimedOut = QJ_ERR_DNS_PARSE_TIMEOUT;

class EngineResolver : public IDnsResolver {
 public:
  int Parse(const char* host, msg_callback callback, void* user, uint64_t* id, int32_t priority,
            int flags) override {
    return qj_parse_dns(host, callback, user, id, priority, flags);
  }
  int Vote(const char* host, const PAL_IPADDR& address, bool ok) override {
    return qj_dns_vote(host, address, ok);
  }
  int Cancel(uint64_t id) override { return qj_dns_cancel(id); }
};

EngineResolver g_engineResolver;
IDnsResolver* g_testResolver = nullptr;

uint64_t Now() { return static_cast<uint64_t>(pal_current_tick_ms()); }

}  // namespace

const std::string ResourceDnsAdapter::sNoException;

void ResourceDnsAdapter::SetResolverForTest(IDnsResolver* resolver) { g_testResolver = resolver; }

namespace {
ResourceDnsAdapter::Factory g_factory = nullptr;
}  // namespace

void ResourceDnsAdapter::SetFactory(Factory factory) { g_factory = factory; }

ResourceDnsAdapter* ResourceDnsAdapter::Make(const std::string& host, bool isOrigin,
                                             int32_t queryFlags) {
  if (g_factory != nullptr) return g_factory(host, isOrigin, queryFlags);
  return new ResourceDnsAdapter(host, isOrigin, queryFlags);
}

ResourceDnsAdapter::ResourceDnsAdapter(const std::string& host, bool isOrigin, int32_t queryFlags)
    : m_bOrigin(isOrigin),
      m_strHost(host),
      m_queryFlags(queryFlags),
      m_resolver(g_testResolver != nullptr ? g_testResolver : &g_engineResolver) {
  if (host.empty()) return;
  auto group = std::make_unique<HostInfoGroup>();
  group->isLiteral = pal_try_convert_host2address(host.c_str(), group->literal) == 1;
  m_groups[host] = std::move(group);
  if (Setting* setting = SingletonEx<Setting>::GetInstance()) {
    m_maxInvalidV6 = setting->GetUInt32("dns", "max_ipv6_invalid_count", 6);
    setting->GetArray("dns", "use_more_ipv6_hosts", m_moreV6Hosts);
  }
}

ResourceDnsAdapter::~ResourceDnsAdapter() {
  StopTimer();
  for (auto& entry : m_groups) {
    if (entry.second->queryId != 0) m_resolver->Cancel(entry.second->queryId);
  }
}

ResourceDnsAdapter::HostInfoGroup* ResourceDnsAdapter::FindGroup(const std::string& host) {
  auto it = m_groups.find(host);
  return it == m_groups.end() ? nullptr : it->second.get();
}

int32_t ResourceDnsAdapter::QueryIpAddress(IDnsParserListener* listener) {
  return QueryIpAddress(listener, m_strHost);
}

int32_t ResourceDnsAdapter::QueryIpAddress(IDnsParserListener* listener, const std::string& host) {
  if (host.empty()) {
    SLOG_ERROR(s_logId, "ResourceDnsAdapter::DoDnsParser host is empty");
    return -1;
  }
  HostInfoGroup* group = FindGroup(host);
  if (group == nullptr) {
    auto created = std::make_unique<HostInfoGroup>();
    created->isLiteral = pal_try_convert_host2address(host.c_str(), created->literal) == 1;
    group = created.get();
    m_groups[host] = std::move(created);
  }
  if (group->isLiteral) {
    listener->OnDnsParseFinish(0, group->literal, sNoException);
    return 1;
  }
  if (group->queryId == 0) {
    const int32_t priority = m_bOrigin ? 2 : 1;
    const int flags = m_queryFlags & (m_bOrigin ? 1 : 2);
    int rc = m_resolver->Parse(host.c_str(), &ResourceDnsAdapter::Handle, this, &group->queryId,
                               priority, flags);
    if (rc != 0) {
      SLOG_ERROR(s_logId, "ResourceDnsAdapter::DoParseDns fail, m_strHost=[%s] result=[%d]",
                 host.c_str(), rc);
      group->queryId = 0;
      return rc;
    }
  }
  const uint64_t stamp = std::max(Now(), m_lastWaitStamp);
  m_lastWaitStamp = stamp;
  group->waiting.emplace_back(listener, stamp);
  StartTimer();
  return 0;
}

void ResourceDnsAdapter::Detach(IDnsParserListener* listener) {
  for (auto& entry : m_groups) {
    entry.second->waiting.remove_if([&](const auto& w) { return w.first == listener; });
  }
}

void ResourceDnsAdapter::NotifyIpAddressValid(const PAL_IPADDR& address, bool good) {
  NotifyIpAddressValid(address, good, m_strHost);
}

void ResourceDnsAdapter::NotifyPipeAddressValid(IDnsParserListener*, const PAL_IPADDR& address,
                                                bool good, const std::string* host) {
  if (host != nullptr) {
    NotifyIpAddressValid(address, good, *host);
  } else {
    NotifyIpAddressValid(address, good);
  }
}

void ResourceDnsAdapter::NotifyIpAddressValid(const PAL_IPADDR& address, bool good,
                                              const std::string& host) {
  HostInfoGroup* group = FindGroup(host);
  if (group == nullptr || group->isLiteral) return;
  if (address.isIpV6() && CanUseMoreV6(host)) {
    if (good) {
      m_invalidV6Count = 0;
    } else if (static_cast<uint32_t>(++m_invalidV6Count) >= m_maxInvalidV6) {
      m_moreV6Hosts.clear();
    }
  }
  m_resolver->Vote(host.c_str(), address, good);
}

bool ResourceDnsAdapter::CanUseMoreV6(const std::string& host) const {
  if (!P2PPTLModule::IsDualStack() || m_moreV6Hosts.empty()) return false;
  for (const std::string& entry : m_moreV6Hosts) {
    if (entry == UNIVERSAL_HOST) return true;
    if (entry.size() <= host.size() &&
        host.compare(host.size() - entry.size(), entry.size(), entry) == 0) {
      return true;
    }
  }
  return false;
}

void ResourceDnsAdapter::StartTimer() {
  if (m_timerId != 0) return;
  if (QJTimer* timers = qj_get_thread_timer()) {
    m_timerId = timers->StartTimer(kCheckIntervalMs, true, &ResourceDnsAdapter::HandleTimeOut, this,
                                   nullptr);
  }
}

void ResourceDnsAdapter::StopTimer() {
  if (m_timerId == 0) return;
  if (QJTimer* timers = qj_get_thread_timer()) timers->CancelTimer(m_timerId);
  m_timerId = 0;
}

void ResourceDnsAdapter::Handle(int result, void* user, const DNS_RESPONSE_DATA* data) {
  static_cast<ResourceDnsAdapter*>(user)->HandleDnsParseResponse(result, data);
}

void ResourceDnsAdapter::HandleDnsParseResponse(int result, const DNS_RESPONSE_DATA* response) {
  if (response == nullptr) return;
  const std::string host = response->host;
  HostInfoGroup* group = FindGroup(host);
  if (group == nullptr) return;
  group->queryId = 0;
  std::list<std::pair<IDnsParserListener*, uint64_t>> taken;
  taken.swap(group->waiting);

  int v4 = -1;
  int v6 = -1;
  if (result == 0) {
    for (uint64_t i = 0; i < response->ipCount && i < kDnsMaxResultAddrs; ++i) {
      if (response->ipAddrs[i].isIpV6()) {
        if (v6 < 0) v6 = static_cast<int>(i);
      } else if (v4 < 0) {
        v4 = static_cast<int>(i);
      }
    }
  }
  if (v4 < 0 && v6 < 0) {
    const PAL_IPADDR none;
    for (auto& w : taken) w.first->OnDnsParseFinish(kNoAddress, none, response->errorText);
    return;
  }
  const PAL_IPADDR& v6Choice = response->ipAddrs[v6 >= 0 ? v6 : v4];
  const PAL_IPADDR& v4Choice = response->ipAddrs[v4 >= 0 ? v4 : v6];
  for (auto& w : taken) {
    // The group may be asked again from inside a callback; it stays in the
    // map for the adapter's life, so the pointer holds.
    const bool preferV6 = group->preferV6Next;
    group->preferV6Next = CanUseMoreV6(host) ? true : !preferV6;
    w.first->OnDnsParseFinish(0, preferV6 ? v6Choice : v4Choice, response->errorText);
  }
}

void ResourceDnsAdapter::HandleTimeOut(uint64_t timerId, void* user, void* data) {
  static_cast<ResourceDnsAdapter*>(user)->HandleTimeOut();
}

void ResourceDnsAdapter::HandleTimeOut() {
  const uint64_t limit = m_bOrigin ? kOriginWaitMs : kOtherWaitMs;
  const uint64_t now = Now();
  bool anyWaiting = false;
  for (auto& entry : m_groups) {
    auto& waiting = entry.second->waiting;
    while (!waiting.empty() && waiting.front().second + limit < now) {
      IDnsParserListener* listener = waiting.front().first;
      waiting.pop_front();
      listener->OnDnsParseFinish(kTimedOut, PAL_IPADDR(), sNoException);
    }
    if (!waiting.empty()) anyWaiting = true;
  }
  if (!anyWaiting) StopTimer();
}
