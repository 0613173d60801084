#include "hub_client/hub_client_http_base.h"

#include <arpa/inet.h>

#include "query/hub_protocol.h"
#include "task_stat/task_stat_module.h"
#include "utility/pal_timer.h"
#include "utility/singleton_ex.h"
#include "utility/qj_errno.h"

HubClientHttpBase::HubClientHttpBase(const std::string& host, uint16_t port, uint64_t protocolId)
    : IHubClient(protocolId), m_host(host), m_port(port) {}

int HubClientHttpBase::SendOutQueryPack() {
  if (m_connection == nullptr) {
    m_connection = new HubHttpConnection(this, m_protocolId);
    ConfigureConnection(m_connection);
  }
  m_connection->SetHost(m_host.c_str(), m_port);
  m_connection->m_reportId = m_reportId;
  return m_connection->RequestSend(m_sendBuffer.data(), m_sendBuffer.size());
}

uint32_t HubClientHttpBase::AttemptTimeout() const {
  return static_cast<uint32_t>(m_maxRetries - m_retriesLeft) * 2000 + m_timeoutMs;
}

uint32_t HubClientHttpBase::ResendDelay() const {
  return static_cast<uint32_t>(m_maxRetries - m_retriesLeft) * 2000 + 2000;
}

void HubClientHttpBase::sTimeout(uint64_t timerId, void* user1, void*) {
  static_cast<HubClientHttpBase*>(user1)->HandleTimeout(timerId);
}

void HubClientHttpBase::StartQueryTimer(uint32_t ms) {
  CancelQueryTimer();
  m_lastTimerMs = ms;
  if (QJTimer* timers = qj_get_thread_timer())
    m_queryTimer = timers->StartTimer(ms, false, &sTimeout, this, nullptr);
}

void HubClientHttpBase::CancelQueryTimer() {
  if (m_queryTimer == 0) return;
  if (QJTimer* timers = qj_get_thread_timer()) timers->CancelTimer(m_queryTimer);
  m_queryTimer = 0;
}

void HubClientHttpBase::CloseConnection(HubHttpCloseReason reason) {
  if (m_connection == nullptr) return;
  // The connection frees itself once its socket has closed, also when this
  // runs inside one of its callbacks.
  m_connection->Close(reason);
  m_connection = nullptr;
}

void HubClientHttpBase::HandleTimeout(uint64_t timerId) {
  if (timerId != m_queryTimer) return;
  m_queryTimer = 0;
  OnAttemptTimedOut();
  CloseConnection(HUB_HTTP_CLOSE_TIMEOUT);
  if (m_retriesLeft <= 0) {
    Fail(QJ_ERR_QUERY_TOO_MANY_RETRYS);
    return;
  }
  --m_retriesLeft;
  const int ret = SendOutQueryPack();
  if (ret != 0) {
    Fail(ret);
    return;
  }
  if (!m_sendOnly) StartQueryTimer(AttemptTimeout());
}

void HubClientHttpBase::ResendAfterConnectionError(int errorCode) {
  if (m_sendOnly) {
    StartQueryTimer(m_retriesLeft > 0 ? ResendDelay() : 0);
    return;
  }
  CancelQueryTimer();
  if (m_retriesLeft <= 0) {
    Fail(errorCode);
    return;
  }
  StartQueryTimer(ResendDelay());
}

int HubClientHttpBase::RestartAttempts(int maxRetries, int timeoutMs) {
  if (maxRetries >= 0) m_maxRetries = maxRetries;
  if (timeoutMs >= 0) m_timeoutMs = static_cast<uint32_t>(timeoutMs);
  m_retriesLeft = m_maxRetries;
  const int ret = SendOutQueryPack();
  if (ret != 0) return ret;
  if (!m_sendOnly) StartQueryTimer(m_timeoutMs);
  return 0;
}

void HubClientHttpBase::Fail(int code) {
  CloseConnection(HUB_HTTP_CLOSE_NORMAL);
  FailKeepingConnection(code);
}

void HubClientHttpBase::FailKeepingConnection(int code) {
  CancelQueryTimer();
  IHubProtocol* command = m_command;
  m_command = nullptr;
  if (command != nullptr) command->OnQueryFailed(code);
}

int HubClientHttpBase::Stop() {
  m_command = nullptr;
  CancelQueryTimer();
  CloseConnection(HUB_HTTP_CLOSE_NORMAL);
  return 0;
}

void HubClientHttpBase::OnHubHttpConnectionSend(HubHttpConnection*, const char*, unsigned long) {
  if (!m_sendOnly) return;
  IHubProtocol* command = m_command;
  m_command = nullptr;
  if (command != nullptr) command->OnPlainPackage(nullptr, 0);
}

void HubClientHttpBase::OnHubHttpConnectionIp(HubHttpConnection*, const NetAddr& address) {
  if (!m_recordAddress) return;
  auto* stat = SingletonEx<qjdownloadlib::TaskStatModule>::GetInstance();
  if (stat == nullptr || m_reportId == 0) return;
  char text[INET6_ADDRSTRLEN] = {};
  if (address.family() == AF_INET) {
    inet_ntop(AF_INET, &address.v4.sin_addr, text, sizeof(text));
  } else if (address.family() == AF_INET6) {
    inet_ntop(AF_INET6, &address.v6.sin6_addr, text, sizeof(text));
  }
  stat->AddTaskStatInfo(static_cast<uint32_t>(m_reportId), "ShubDnsIp", m_host + "|" + text);
}
