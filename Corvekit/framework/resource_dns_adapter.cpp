#include "Corvekit/framework/resource_dns_adapter.h"

#include <cmath>
#include <map>

#include "dns_parser/dns_wrap.h"
#include "utility/setting.h"
#include "utility/pal_time.h"
#include "utility/pal_timer.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"

namespace corvekit {
namespace {

SLogId s_logId("ResourceDnsAdapter");

constexpr uint32_t kRefreshSeconds = 1800;
constexpr uint32_t kOriginTimeoutMs = 25000;
constexpr uint32_t kOtherTimeoutMs = 5500;
constexpr float kEpsilon = 1e-6f;

bool IsV4Zero(const PAL_IPADDR& a) { return a.family == PAL_AF_INET && a.value.v4 == 0; }

// The record passed with a failure that has no resolver answer.
const TAG_DNS_RESPONSE_DATA* EmptyAnswer(int code) {
  static TAG_DNS_RESPONSE_DATA timeout, cancel, fail;
  static const bool named = [] {
    timeout.errorText = "ERR_DNS_PARSE_TIMEOUT";
    cancel.errorText = "ERR_DNS_PARSE_CANCEL_BY_RESOURCE";
    fail.errorText = "ERR_DNS_PARSE_FAIL";
    return true;
  }();
  (void)named;
  if (code == kDnsErrParseTimeout) return &timeout;
  if (code == kDnsErrCancelByResource) return &cancel;
  return &fail;
}

class EngineEnv : public IDnsAdapterEnv {
 public:
  int Resolve(const std::string& host, fwdns::DNS_PARSE_PRIORITY priority, Answer answer,
              uint64_t* id) override {
    auto* held = new Answer(std::move(answer));
    int ret = fwdns::qj_parse_dns_with_type(
        host.c_str(),
        [](int error, void* user, const void* data) {
          std::unique_ptr<Answer> a(static_cast<Answer*>(user));
          (*a)(error, static_cast<const TAG_DNS_RESPONSE_DATA*>(data));
        },
        held, id, priority);
    if (ret != 0) delete held;
    return ret;
  }
  void CancelResolve(uint64_t id) override { fwdns::qj_dns_cancel(id); }
  void Vote(const std::string& host, const PAL_IPADDR& address, bool ok) override {
    qj_dns_vote(host.c_str(), address, ok);
  }
  uint64_t StartTimer(uint32_t ms, std::function<void()> fire) override {
    QJTimer* timers = qj_get_thread_timer();
    if (timers == nullptr) return 0;
    auto* held = new std::function<void()>(std::move(fire));
    uint64_t id = timers->StartTimer(
        ms, false,
        [](uint64_t timerId, void* user, void* env) {
          std::unique_ptr<std::function<void()>> f(static_cast<std::function<void()>*>(user));
          static_cast<EngineEnv*>(env)->m_held.erase(timerId);
          (*f)();
        },
        held, this);
    if (id == 0)
      delete held;
    else
      m_held[id] = held;
    return id;
  }
  void CancelTimer(uint64_t id) override {
    auto it = m_held.find(id);
    if (it == m_held.end()) return;  // fired already
    if (QJTimer* timers = qj_get_thread_timer()) timers->CancelTimer(id);
    delete it->second;
    m_held.erase(it);
  }
  void Post(std::function<void()> call) override { StartTimer(0, std::move(call)); }
  uint32_t NowSeconds() override { return pal_current_tick(); }
  uint32_t SettingUInt32(const char* section, const char* key, uint32_t fallback) override {
    const Setting* s = SingletonEx<Setting>::GetInstance();
    return s != nullptr ? s->GetUInt32(section, key, fallback) : fallback;
  }
  bool SettingBool(const char* section, const char* key, bool fallback) override {
    const Setting* s = SingletonEx<Setting>::GetInstance();
    return s != nullptr ? s->GetBool(section, key, fallback) : fallback;
  }

 private:
  std::map<uint64_t, std::function<void()>*> m_held;
};

}  // namespace

IDnsAdapterEnv& EngineDnsAdapterEnv() {
  static EngineEnv env;
  return env;
}

ResourceDnsAdapter::ResourceDnsAdapter(const std::string& host, bool origin, IDnsAdapterEnv& env)
    : m_env(env), m_host(host), m_origin(origin) {
  m_v4Weight = env.SettingUInt32("dns", "uint32_ipv4_weight", 5);
  m_v6Weight = env.SettingUInt32("dns", "uint32_ipv6_weight", 3);
  if (m_v4Weight == 0 && m_v6Weight == 0) {
    m_v4Weight = 5;
    m_v6Weight = 3;
  }
  if (m_v4Weight == 0) {
    m_ratio = 0;
  } else if (m_v6Weight == 0) {
    m_ratio = -1;
  } else {
    m_ratio = static_cast<float>(m_v4Weight) / static_cast<float>(m_v6Weight);
  }
  PAL_IPADDR literal;
  if (!host.empty() && pal_try_convert_host2address(host.c_str(), literal) == 1) {
    m_literal = true;
    m_hostAddress = literal;
    List(literal.family).push_back({literal, 0});
  }
}

ResourceDnsAdapter::~ResourceDnsAdapter() {
  *m_alive = false;
  CancelTimer();
  if (m_requestId != 0) m_env.CancelResolve(m_requestId);
}

int ResourceDnsAdapter::QueryIpAddress(IDnsParserListener* listener) {
  if (m_literal && (m_hostAddress.isIpV6() || !IsV4Zero(m_hostAddress))) {
    if (m_hostAddress.isIpV6())
      m_info.v6Open += 1;
    else
      m_info.v4Open += 1;
    listener->OnDnsParseFinish(0, m_hostAddress, m_info.resolutionId, nullptr);
    return 1;
  }
  if (m_requestId == 0) {
    if (m_info.resolutionId != 0 &&
        static_cast<uint32_t>(m_env.NowSeconds() - static_cast<uint32_t>(m_info.resolutionTime)) >
            kRefreshSeconds) {
      ResetMultiAddrInfo();
    }
    if (!m_info.v4.empty() || !m_info.v6.empty()) {
      m_waiting.insert(listener);
      std::weak_ptr<bool> alive = m_alive;
      m_env.Post([this, alive, listener] {
        if (auto a = alive.lock(); a && *a) NotifyDnsParseSucceed(listener);
      });
      return 0;
    }
    if (DoDnsParser() != 0) return -1;
  }
  m_waiting.insert(listener);
  return 0;
}

void ResourceDnsAdapter::NotifyDnsParseSucceed(IDnsParserListener* listener) {
  if (m_waiting.erase(listener) == 0) return;
  listener->OnDnsParseFinish(0, GetRequestAddr(), m_info.resolutionId, nullptr);
}

int ResourceDnsAdapter::DoDnsParser() {
  if (m_host.empty()) {
    SLOG_ERROR(s_logId, "ResourceDnsAdapter::DoDnsParser host is empty");
    return -1;
  }
  std::weak_ptr<bool> alive = m_alive;
  uint64_t id = 0;
  int ret = m_env.Resolve(
      m_host, m_origin ? fwdns::DNS_PARSE_PRIORITY_HIGH : fwdns::DNS_PARSE_PRIORITY_NORMAL,
      [this, alive](int error, const TAG_DNS_RESPONSE_DATA* answer) {
        auto a = alive.lock();
        if (!a || !*a) return;
        CancelTimer();
        if (error != 0) {
          NotifyDnsParseFailed(kDnsErrParseFail, PAL_IPADDR(), nullptr);
        } else {
          HandleDnsParseResponse(0, answer);
        }
        m_requestId = 0;
      },
      &id);
  if (ret != 0) {
    SLOG_ERROR(s_logId, "ResourceDnsAdapter::DoParseDns fail, m_strHost=[%s] result=[%d]",
               m_host.c_str(), ret);
    return ret;
  }
  m_requestId = id;
  CancelTimer();
  m_timerId = m_env.StartTimer(m_origin ? kOriginTimeoutMs : kOtherTimeoutMs, [this, alive] {
    auto a = alive.lock();
    if (!a || !*a) return;
    m_timerId = 0;
    HandleTimeOut();
  });
  return 0;
}

void ResourceDnsAdapter::CancelTimer() {
  if (m_timerId == 0) return;
  m_env.CancelTimer(m_timerId);
  m_timerId = 0;
}

void ResourceDnsAdapter::HandleTimeOut() {
  // The id of the request stays current while the waiting pipes hear of the
  // time-out; then the request goes.
  NotifyDnsParseFailed(kDnsErrParseTimeout, PAL_IPADDR(), nullptr);
  if (m_requestId != 0) m_env.CancelResolve(m_requestId);
  m_requestId = 0;
}

void ResourceDnsAdapter::HandleDnsParseResponse(int result, const TAG_DNS_RESPONSE_DATA* answer) {
  if (result != 0 || answer == nullptr || answer->ipCount == 0) {
    NotifyDnsParseFailed(kDnsErrParseFail, PAL_IPADDR(), answer);
    return;
  }
  m_info.resolutionId = m_requestId;
  m_info.resolutionTime = m_env.NowSeconds();
  uint32_t n = answer->ipCount < fwdns::kDnsAnswerAddrs ? answer->ipCount : fwdns::kDnsAnswerAddrs;
  for (uint32_t i = 0; i < n; ++i) {
    const PAL_IPADDR& a = answer->ipAddrs[i];
    if (a.isIpV6())
      m_info.v6.push_back({a, 0});
    else if (!IsV4Zero(a))
      m_info.v4.push_back({a, 0});
  }
  if (m_info.v4.empty() && m_info.v6.empty()) {
    NotifyDnsParseFailed(kDnsErrParseFail, PAL_IPADDR(), answer);
    return;
  }
  std::set<IDnsParserListener*> waiting;
  waiting.swap(m_waiting);
  for (IDnsParserListener* l : waiting) {
    l->OnDnsParseFinish(0, GetRequestAddr(), m_info.resolutionId, answer);
  }
}

void ResourceDnsAdapter::NotifyDnsParseFailed(int code, const PAL_IPADDR& address,
                                              const TAG_DNS_RESPONSE_DATA* answer) {
  std::set<IDnsParserListener*> waiting;
  waiting.swap(m_waiting);
  const TAG_DNS_RESPONSE_DATA* record = answer != nullptr ? answer : EmptyAnswer(code);
  for (IDnsParserListener* l : waiting)
    l->OnDnsParseFinish(code, address, m_info.resolutionId, record);
}

uint16_t ResourceDnsAdapter::ChooseFamily(uint32_t o4, uint32_t o6) const {
  const bool has4 = !m_info.v4.empty(), has6 = !m_info.v6.empty();
  if (std::fabs(m_ratio) < kEpsilon) return has6 ? PAL_AF_INET6 : PAL_AF_INET;
  if (std::fabs(m_ratio + 1) < kEpsilon) return has4 ? PAL_AF_INET : PAL_AF_INET6;
  if (!has4) return PAL_AF_INET6;
  if (!has6) return PAL_AF_INET;
  const uint16_t chief = m_chiefFamily == PAL_AF_INET6 ? PAL_AF_INET6 : PAL_AF_INET;
  const uint16_t other = chief == PAL_AF_INET ? PAL_AF_INET6 : PAL_AF_INET;
  const uint32_t chiefOpen = chief == PAL_AF_INET ? o4 : o6;
  const uint32_t otherOpen = chief == PAL_AF_INET ? o6 : o4;
  if (chiefOpen == 0) return chief;
  if (otherOpen == 0) return other;
  return m_ratio > static_cast<float>(o4) / static_cast<float>(o6) ? PAL_AF_INET : PAL_AF_INET6;
}

PAL_IPADDR ResourceDnsAdapter::TakeFrom(uint16_t family) {
  std::deque<AddrInfo>& list = List(family);
  if (list.empty()) return m_fallback;
  const bool v6 = family == PAL_AF_INET6;
  uint32_t& cursor = v6 ? m_info.v6Cursor : m_info.v4Cursor;
  uint32_t& open = v6 ? m_info.v6Open : m_info.v4Open;
  if (cursor >= list.size()) cursor = 0;
  PAL_IPADDR chosen = list[cursor].address;
  open += 1;
  if (family != m_chiefFamily) {
    cursor = cursor + 1 >= list.size() ? 0 : cursor + 1;
  } else if (open >= (v6 ? m_v6Weight : m_v4Weight)) {
    // Index 0 holds the chief address: the others take turns after it.
    cursor = cursor + 1 >= list.size() ? (list.size() == 1 ? 0 : 1) : cursor + 1;
  }
  if (!m_multiIp) cursor = 0;
  return chosen;
}

PAL_IPADDR ResourceDnsAdapter::GetRequestAddr() {
  if (m_info.v4.empty() && m_info.v6.empty()) return m_fallback;
  if (m_chiefFamily == 0) return GetRotateAddr();
  return TakeFrom(ChooseFamily(m_info.v4Open, m_info.v6Open));
}

uint16_t ResourceDnsAdapter::GetRequestAddrFamily() const {
  return ChooseFamily(m_info.v4Open, m_info.v6Open);
}

PAL_IPADDR ResourceDnsAdapter::GetRotateAddr() {
  uint16_t family = m_rotateV4 ? (m_info.v4.empty() ? PAL_AF_INET6 : PAL_AF_INET)
                               : (m_info.v6.empty() ? PAL_AF_INET : PAL_AF_INET6);
  std::deque<AddrInfo>& list = List(family);
  if (list.empty()) return m_fallback;
  AddrInfo first = list.front();
  list.pop_front();
  list.push_back(first);
  if (family == PAL_AF_INET6)
    m_info.v6Open += 1;
  else
    m_info.v4Open += 1;
  m_rotateV4 = family == PAL_AF_INET6;
  return first.address;
}

void ResourceDnsAdapter::NotifyIpAddressValid(const PAL_IPADDR& address, bool connected,
                                              uint64_t resolutionId) {
  if (m_literal) return;
  if (connected) {
    if (resolutionId == m_info.resolutionId && m_chiefFamily == 0) {
      m_chiefFamily = address.family;
      MoveChiefAddrFront(address);
    }
  } else {
    if (m_host == "0.0.0.0" || m_host.empty() || resolutionId != m_info.resolutionId) return;
    if (m_chiefFamily != 0) RemoveAddr(address);
  }
  m_env.Vote(m_host, address, connected);
}

void ResourceDnsAdapter::MoveChiefAddrFront(const PAL_IPADDR& address) {
  std::deque<AddrInfo>& list = List(static_cast<uint16_t>(m_chiefFamily));
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].address != address) continue;
    AddrInfo found = list[i];
    list.erase(list.begin() + static_cast<long>(i));
    list.push_front(found);
    return;
  }
}

void ResourceDnsAdapter::RemoveAddr(const PAL_IPADDR& address) {
  std::deque<AddrInfo>& list = List(address.family);
  uint32_t& cursor = address.isIpV6() ? m_info.v6Cursor : m_info.v4Cursor;
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].address != address) continue;
    AddrInfo found = list[i];
    list.erase(list.begin() + static_cast<long>(i));
    list.push_back(found);
    if (i < cursor) cursor -= 1;
    return;
  }
}

void ResourceDnsAdapter::ResetMultiAddrInfo() {
  m_info.resolutionId = 0;
  m_info.resolutionTime = 0;
  m_info.v4Cursor = m_info.v6Cursor = 0;
  m_info.v4.clear();
  m_info.v6.clear();
  m_chiefFamily = 0;
}

void ResourceDnsAdapter::DecreaseAddrOpenCount(const PAL_IPADDR& address) {
  uint32_t& open = address.isIpV6() ? m_info.v6Open : m_info.v4Open;
  if (open > 0) open -= 1;
}

void ResourceDnsAdapter::SetAddressFailCount(const PAL_IPADDR& address, int type) {
  for (AddrInfo& a : List(address.family)) {
    if (a.address != address) continue;
    if (type == 0)
      a.requestFailCount += 1;
    else
      a.requestFailCount = 0;
    return;
  }
}

uint32_t ResourceDnsAdapter::GetRotateAddrRequestFailCount() {
  if (m_rotateV4 && m_info.v4.empty())
    m_rotateV4 = false;
  else if (!m_rotateV4 && m_info.v6.empty())
    m_rotateV4 = true;
  const std::deque<AddrInfo>& list = m_rotateV4 ? m_info.v4 : m_info.v6;
  if (list.empty()) return 0;
  return list.size() > 1 ? list[1].requestFailCount : list[0].requestFailCount;
}

uint32_t ResourceDnsAdapter::GetAddressFailCount(int type, uint16_t family) {
  if (type != 0 || List(family).empty()) return 0;
  if (m_chiefFamily == 0) return GetRotateAddrRequestFailCount();
  uint32_t o4 = m_info.v4Open, o6 = m_info.v6Open;
  uint32_t& mine = family == PAL_AF_INET6 ? o6 : o4;
  if (mine > 0) mine -= 1;
  uint16_t chosen = ChooseFamily(o4, o6);
  const std::deque<AddrInfo>& list = List(chosen);
  if (list.empty()) return 0;
  uint32_t cursor = chosen == PAL_AF_INET6 ? m_info.v6Cursor : m_info.v4Cursor;
  return list[cursor < list.size() ? cursor : 0].requestFailCount;
}

int ResourceDnsAdapter::OnResourceRedirect(const std::string& host, uint32_t) {
  if (host == m_host) return 0;
  CancelTimer();
  m_hostAddress = PAL_IPADDR();
  m_literal = false;
  if (m_requestId != 0) {
    m_env.CancelResolve(m_requestId);
    m_requestId = 0;
  }
  m_host = host;
  NotifyDnsParseFailed(kDnsErrCancelByResource, PAL_IPADDR(), nullptr);
  PAL_IPADDR literal;
  if (!host.empty() && pal_try_convert_host2address(host.c_str(), literal) == 1) {
    m_literal = true;
    m_hostAddress = literal;
    return 0;
  }
  ResetMultiAddrInfo();
  return DoDnsParser();
}

bool ResourceDnsAdapter::IsDnsMultiIp() const {
  return m_multiIp && m_info.resolutionId != 0 && m_info.v4.size() + m_info.v6.size() > 1;
}

bool ResourceDnsAdapter::TryOpenMultiIp() {
  m_multiIp = m_env.SettingBool("origin", "bool_multiip_switch", true);
  return m_multiIp;
}

}  // namespace corvekit
