#include "hub_client/hub_client_udp.h"

#include <cstring>

#include "dns_parser/dns_wrap.h"
#include "query/hub_protocol.h"
#include "utility/pal_time.h"
#include "utility/pal_timer.h"
#include "utility/qj_errno.h"
#include "utility/slog.h"

namespace {

SLogId s_logId("HubClientUDP");

constexpr int32_t kCancelled = QJ_ERR_CANCELLED;
constexpr int32_t kDnsQuit = QJ_ERR_THREAD_QUIT;

}  // namespace

HubClientUDP::HubClientUDP(const std::string& host, uint16_t port, uint64_t protocolId,
                           int32_t family)
    : IHubClient(protocolId),
      m_host(host),
      m_port(port),
      m_expectFamily(pal_is_af_inet6(family) ? 30 : 2) {}

HubClientUDP::~HubClientUDP() {
  CancelTimer();
  if (m_dnsRequestId != 0) qj_dns_cancel(m_dnsRequestId);
}

const char* HubClientUDP::GetStateName(int32_t state) {
  static const char* const kNames[] = {"Init",      "Resolving", "Resolved", "Requesting",
                                       "Requested", "Failed",    "Stopped",  "Releasing"};
  return state >= 0 && state <= kReleasing ? kNames[state] : "unknown";
}

std::string HubClientUDP::GetCurStateDescription() { return GetStateName(m_state); }

int HubClientUDP::SetParam(HubClientParamType type, uint64_t value) {
  switch (type) {
    case HUB_PARAM_RETRIES:
      m_maxResends = static_cast<int32_t>(value);
      return 0;
    case HUB_PARAM_TIMEOUT:
      m_timeoutMs = static_cast<uint32_t>(value);
      return 0;
    case HUB_PARAM_NO_RESPONSE:
      m_sendOnly = value != 0;
      return 0;
    default:
      return QJ_ERR_HUB_PARAM_UNKNOWN;
  }
}

int HubClientUDP::SetParamText(HubClientParamType, const std::string&) {
  return QJ_ERR_HUB_PARAM_UNKNOWN;
}

int HubClientUDP::Start(IHubProtocol* command) {
  const unsigned long long id = static_cast<unsigned long long>(m_protocolId);
  if (m_state != kInit && m_state != kRequested) {
    SLOG_ERROR(s_logId, "Invalid state, PtlId=[%llu]", id);
    return 1;
  }
  if (m_command != nullptr) {
    SLOG_ERROR(s_logId, "Had started, PtlId=[%llu]", id);
    return 1;
  }
  m_sendBuffer.clear();
  m_command = command;
  if (m_state == kRequested) return Request();
  uint8_t literal[16];
  const int family = pal_host_type(m_host.c_str(), literal);
  if (family == PAL_AF_INET6) {
    m_address = PAL_IPADDR(literal);
  } else if (family == PAL_AF_INET) {
    uint32_t v4 = 0;
    std::memcpy(&v4, literal, 4);
    m_address = PAL_IPADDR(v4);
  } else if (pal_is_domain(m_host.c_str())) {
    m_hostIsName = true;
    const int32_t ret = Resolve();
    if (ret != 0) m_command = nullptr;
    return ret;
  } else {
    SLOG_ERROR(s_logId, "Invalid host type, PtlId=[%llu]", id);
    m_command = nullptr;
    return QJ_ERR_NULL_PROTOCOL_PARAM;
  }
  m_state = kResolved;
  const int32_t ret = Request();
  if (ret != 0) m_command = nullptr;
  return ret;
}

int32_t HubClientUDP::Resolve() {
  uint64_t requestId = 0;
  const int32_t ret = qj_parse_dns(m_host.c_str(), &HubClientUDP::sResolved, this, &requestId,
                                   DNS_PARSE_PRIORITY_NORMAL, 0);
  if (ret != 0) {
    SLOG_ERROR(s_logId, "qj_parse_dns failed, PtlId=[%llu] result=[%d]",
               static_cast<unsigned long long>(m_protocolId), ret);
    return ret;
  }
  m_dnsRequestId = requestId;
  m_dnsStartMs = pal_current_tick_ms();
  StartTimer(m_timeoutMs);
  m_state = kResolving;
  return 0;
}

void HubClientUDP::sResolved(int error, void* user, const DNS_RESPONSE_DATA* data) {
  // A cancelled request and a stopping layer: nothing to do (a cancelled
  // request's client may be gone).
  if (error == kCancelled || error == kDnsQuit) return;
  static_cast<HubClientUDP*>(user)->OnResolved(error, data);
}

void HubClientUDP::OnResolved(int error, const DNS_RESPONSE_DATA* data) {
  if (m_state != kResolving) return;
  if (data != nullptr && data->msgID != 0 && data->msgID != m_dnsRequestId) return;
  m_dnsRequestId = 0;
  const unsigned long long id = static_cast<unsigned long long>(m_protocolId);
  if (error == 0 && data != nullptr) {
    const uint64_t count = data->ipCount < kDnsMaxResultAddrs ? data->ipCount : kDnsMaxResultAddrs;
    for (uint64_t i = 0; i < count; ++i) {
      const bool v6 = data->ipAddrs[i].isIpV6();
      if ((m_expectFamily == 30) != v6) continue;
      CancelTimer();
      m_address = data->ipAddrs[i];
      m_state = kResolved;
      const int32_t ret = Request();
      if (ret != 0) HandleError(ret);
      return;
    }
    SLOG_ERROR(s_logId, "No expectConnType, PtlId=[%llu] m_expectConnType=[%d]", id,
               m_expectFamily);
  } else {
    SLOG_ERROR(s_logId, "parse dns failed, PtlId=[%llu] err=[%d]", id, error);
  }
  if (m_state > kRequested) return;
  Reset(false);
  m_state = kFailed;
  FailCommand(QJ_ERR_HUB_DNS_FAILED);
}

int32_t HubClientUDP::Request() {
  const unsigned long long id = static_cast<unsigned long long>(m_protocolId);
  uint32_t length = 0;
  const uint8_t* pack = m_command != nullptr ? m_command->GetPlainPack(length) : nullptr;
  if (pack == nullptr || length == 0) {
    SLOG_ERROR(s_logId, "pal_malloc m_pack failed, PtlId=[%llu] ret=[%d]", id,
               QJ_ERR_NO_BUFFER_MEMORY);
    return QJ_ERR_NO_BUFFER_MEMORY;
  }
  // A resend sends the copy already made: an earlier send of it may still
  // be reading it on the reactor thread.
  if (m_sendBuffer.empty()) m_sendBuffer.assign(reinterpret_cast<const char*>(pack), length);
  const int32_t sent = SendDatagram();
  if (sent != 0) return sent;
  CancelTimer();
  if (m_state == kResolved) m_state = kRequesting;
  if (m_sendOnly) return 0;
  StartTimer(m_timeoutMs);
  return PostReceive();
}

int32_t HubClientUDP::SendDatagram() {
  const unsigned long long id = static_cast<unsigned long long>(m_protocolId);
  if (m_socket == nullptr) {
    m_socket =
        NrUdpSocket::CreateInstance(this, m_address.isIpV6() ? AF_INET6 : AF_INET, 0, nullptr);
    if (m_socket == nullptr) {
      SLOG_ERROR(s_logId, "NrUdpSocket::CreateInstance failed, PtlId=[%llu]", id);
      return QJ_ERR_CREATE_SOCKET_FAILED;
    }
  }
  const int32_t ret = m_socket->Send(MakeNetAddr(m_address, m_port), m_sendBuffer.data(),
                                     m_sendBuffer.size(), nullptr);
  if (ret != 0) {
    SLOG_ERROR(s_logId, "Send failed, PtlId=[%llu] length=[%u] ret=[%d]", id,
               static_cast<unsigned>(m_sendBuffer.size()), ret);
  }
  return ret;
}

int32_t HubClientUDP::PostReceive() {
  // One receive at a time: a resend leaves the one posted in place.
  if (m_recvPosted || m_socket == nullptr) return 0;
  const int32_t ret = m_socket->Recv(m_recvBuffer, sizeof(m_recvBuffer), nullptr);
  if (ret != 0) {
    SLOG_ERROR(s_logId, "Recv failed, PtlId=[%llu] ret=[%d]",
               static_cast<unsigned long long>(m_protocolId), ret);
    return ret;
  }
  m_recvPosted = true;
  return 0;
}

int HubClientUDP::Retry(int, int) {
  SLOG_INFO(s_logId, "Not implement. PtlId=[%llu] m_state=[%s]",
            static_cast<unsigned long long>(m_protocolId), GetStateName(m_state));
  return 0;
}

void HubClientUDP::sTimer(uint64_t timerId, void* user1, void*) {
  static_cast<HubClientUDP*>(user1)->OnTimer(timerId);
}

void HubClientUDP::StartTimer(uint32_t ms) {
  CancelTimer();
  if (QJTimer* timers = qj_get_thread_timer())
    m_timer = timers->StartTimer(ms, false, &sTimer, this, nullptr);
}

void HubClientUDP::CancelTimer() {
  if (m_timer == 0) return;
  if (QJTimer* timers = qj_get_thread_timer()) timers->CancelTimer(m_timer);
  m_timer = 0;
}

void HubClientUDP::OnTimer(uint64_t timerId) {
  if (timerId != m_timer) return;
  m_timer = 0;
  int32_t error = QJ_ERR_TIME_OUT;
  if (m_state == kRequesting || m_state == kRequested) {
    if (m_resends < m_maxResends) {
      ++m_resends;
      const int32_t ret = Request();
      if (ret != 0) HandleError(ret);
      return;
    }
    error = QJ_ERR_CONNECT_TIMEOUT;
  } else if (m_state == kResolving) {
    error = QJ_ERR_DNS_PARSE_TIMEOUT;
  }
  SLOG_ERROR(s_logId, "time out, PtlId=[%llu] m_state=[%s] errorCode=[%d]",
             static_cast<unsigned long long>(m_protocolId), GetStateName(m_state), error);
  if (m_state > kRequested) return;
  Reset(true);
  m_state = kFailed;
  FailCommand(error);
}

bool HubClientUDP::FromHub(const NetAddr& from) const {
  const NetAddr hub = MakeNetAddr(m_address, m_port);
  if (from.family() != hub.family()) return false;
  if (from.family() == AF_INET) {
    return from.v4.sin_port == hub.v4.sin_port && from.v4.sin_addr.s_addr == hub.v4.sin_addr.s_addr;
  }
  if (from.family() == AF_INET6) {
    return from.v6.sin6_port == hub.v6.sin6_port &&
           std::memcmp(&from.v6.sin6_addr, &hub.v6.sin6_addr, sizeof(hub.v6.sin6_addr)) == 0;
  }
  return false;
}

void HubClientUDP::OnNrUdpSocketSend(NrUdpSocket*, int32_t code, uint64_t, const char*,
                                     const NetAddr&, void*) {
  if (code == kCancelled) return;
  if (code != 0) {
    SLOG_ERROR(s_logId, "send failed, PtlId=[%llu] m_state=[%s] err=[%d]",
               static_cast<unsigned long long>(m_protocolId), GetStateName(m_state), code);
    HandleError(code);
    return;
  }
  if (!m_sendOnly || m_command == nullptr || m_state > kRequested) return;
  if (m_state == kRequesting) m_state = kRequested;
  IHubProtocol* command = m_command;
  m_command = nullptr;
  command->OnPlainPackage(nullptr, 0);
}

void HubClientUDP::OnNrUdpSocketRecv(NrUdpSocket*, int32_t code, uint64_t received, char* buffer,
                                     const NetAddr& from, void*) {
  m_recvPosted = false;
  if (code == kCancelled) return;
  const unsigned long long id = static_cast<unsigned long long>(m_protocolId);
  if (code != 0) {
    SLOG_ERROR(s_logId, "failed, PtlId=[%llu] m_state=[%s] err=[%d]", id, GetStateName(m_state),
               code);
    HandleError(code);
    return;
  }
  if (m_state != kRequesting && m_state != kRequested) {
    SLOG_INFO(s_logId, "datagram ignored, PtlId=[%llu] m_state=[%s]", id, GetStateName(m_state));
    return;
  }
  if (m_command == nullptr) return;
  if (!FromHub(from)) {
    // Anyone who can reach the port could answer otherwise.
    SLOG_WARN(s_logId, "datagram from another sender dropped, PtlId=[%llu] length=[%llu]", id,
              static_cast<unsigned long long>(received));
    const int32_t ret = PostReceive();
    if (ret != 0) HandleError(ret);
    return;
  }
  CancelTimer();
  if (m_state == kRequesting) m_state = kRequested;
  if (m_hostIsName) ReportDnsConnectStatus(true);
  IHubProtocol* command = m_command;
  m_command = nullptr;
  command->OnPlainPackage(reinterpret_cast<const uint8_t*>(buffer),
                          static_cast<uint32_t>(received));
}

void HubClientUDP::OnNrUdpSocketClose(NrUdpSocket* socket, void*) {
  if (socket == m_socket) m_socket = nullptr;
  delete socket;
  m_recvPosted = false;
  if (m_state == kReleasing) delete this;
}

void HubClientUDP::HandleError(int32_t code) {
  SLOG_ERROR(s_logId, "PtlId=[%llu] m_state=[%s] errorCode=[%d]",
             static_cast<unsigned long long>(m_protocolId), GetStateName(m_state), code);
  if (m_state > kRequested) return;
  Reset(code == QJ_ERR_DNS_PARSE_TIMEOUT || code == QJ_ERR_CONNECT_TIMEOUT ||
        code == QJ_ERR_TIME_OUT);
  m_state = kFailed;
  FailCommand(code);
}

void HubClientUDP::FailCommand(int32_t code) {
  IHubProtocol* command = m_command;
  m_command = nullptr;
  if (command != nullptr) command->OnQueryFailed(code);
}

void HubClientUDP::ReportDnsConnectStatus(bool good) {
  (void)qj_dns_vote(m_host.c_str(), m_address, good);
}

void HubClientUDP::Reset(bool vote) {
  if (m_dnsRequestId != 0) {
    qj_dns_cancel(m_dnsRequestId);
    m_dnsRequestId = 0;
  }
  if (vote && m_state == kRequesting && m_hostIsName) ReportDnsConnectStatus(false);
  CancelTimer();
  if (m_state != kStopped && m_state != kReleasing) return;
  if (m_socket != nullptr) {
    if (m_socket->Close(true, nullptr) == 0) return;  // deleted on its close event
    delete m_socket;
    m_socket = nullptr;
  }
  if (m_state == kReleasing) delete this;
}

int HubClientUDP::Stop() {
  if (m_state <= kFailed) {
    m_state = kStopped;
    m_command = nullptr;
    Reset(false);
  }
  return 0;
}

void HubClientUDP::Release() {
  m_command = nullptr;
  m_state = kReleasing;
  Reset(false);
}
