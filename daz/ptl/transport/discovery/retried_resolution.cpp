#include "ptl/transport/discovery/retried_resolution.h"

#include <utility>

#include "ptl/transport/core/ptl_log.h"
#include "ptl/transport/core/timer.h"
#include "ptl/transport/discovery/server_resolution.h"
#include "ptl/transport/env/ptl_context.h"
#include "ptl/transport/env/ptl_timing.h"

namespace PTL {

void RetriedResolution::Open(std::function<void()> retry) {
  m_retry = std::move(retry);
  m_retryTimer = m_frame->loop.CreateTimer(
      [this](Timer*) {
        m_retryRunning = false;
        m_retry();
      },
      0);
}

void RetriedResolution::Close() {
  if (m_retryTimer != nullptr) m_retryTimer->Release();
  m_retryTimer = nullptr;
  m_retryRunning = false;
  if (m_cookie != nullptr) CancelServerResolution(m_frame->loop.Resolver(), m_cookie);
}

void RetriedResolution::RetryLater() {
  if (m_retryTimer == nullptr || m_retryRunning) return;
  m_retryTimer->Start(PtlTiming::Current().dnsRetryMs, 0);
  m_retryRunning = true;
}

int RetriedResolution::Start(const void* owner, unsigned short family, const char* host,
                             unsigned short port) {
  int rc = m_frame->loop.Resolver().Resolve(family, host, port, &RetriedResolution::OnAnswer,
                                            reinterpret_cast<unsigned long>(this), m_cookie);
  if (rc == 0) return 0;
  PTL_LOG_AT(SLOG_LEVEL_ERROR, "ERROR", owner) << "DNS failed, errorCode:" << rc;
  RetryLater();
  return 100;
}

void RetriedResolution::OnAnswer(int status, DNSService::Addresses&& result, unsigned long user) {
  auto* self = reinterpret_cast<RetriedResolution*>(user);
  self->m_cookie = nullptr;
  std::vector<NetAddr> addresses;
  for (NetAddr a : result) addresses.push_back(a);
  self->m_deliver(self->m_owner, status, addresses);
}

int RetriedResolution::Answered(const void* owner, int status, size_t addressCount) {
  PTL_LOG_AT(SLOG_LEVEL_INFO, "INFO", owner)
      << "Result: " << status << ". IP number: " << static_cast<unsigned long long>(addressCount);
  m_lastAnswerTime = m_frame->loop.GetTickCount();
  int error = ServerResolutionError(owner, status, addressCount);
  if (error != 0) RetryLater();
  return error;
}

}  // namespace PTL
