// A server host's resolution that a client keeps up: a failed start or a
// failed answer arms the retry timer (once, while it is not running
// already), whose firing lets the client resolve again; the time of the
// last answer tells the client whether the address may be stale. The
// client's handler gets the addresses of each answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "ptl/transport/core/dns_service.h"
#include "ptl/transport/core/net_addr.h"

namespace PTL {

struct PtlAsynFrame;
class Timer;

class RetriedResolution {
 public:
  explicit RetriedResolution(PtlAsynFrame* frame) : m_frame(frame) {}
  RetriedResolution(const RetriedResolution&) = delete;
  RetriedResolution& operator=(const RetriedResolution&) = delete;
  ~RetriedResolution() { Close(); }

  // Makes the retry timer; `retry` runs when it fires.
  void Open(std::function<void()> retry);
  // Releases the retry timer and cancels the pending resolution.
  void Close();

  // Starts resolving; `Handler` of `owner` gets the answer. 0, or 100 when
  // the resolution cannot start (logged for `owner`, the retry armed).
  template <class Owner, void (Owner::*Handler)(int status, const std::vector<NetAddr>& addresses)>
  int Resolve(Owner* owner, unsigned short family, const char* host, unsigned short port) {
    m_owner = owner;
    m_deliver = [](void* o, int status, const std::vector<NetAddr>& addresses) {
      (static_cast<Owner*>(o)->*Handler)(status, addresses);
    };
    return Start(owner, family, host, port);
  }
  // The handler's first step: logs the answer for `owner` and notes its
  // time; 0 for an answer with addresses, otherwise 101 or 102 with the
  // retry armed.
  int Answered(const void* owner, int status, size_t addressCount);
  // Arms the retry timer unless it runs already.
  void RetryLater();

  bool Pending() const { return m_cookie != nullptr; }
  bool RetryRunning() const { return m_retryRunning; }
  bool Waiting() const { return m_retryRunning || m_cookie != nullptr; }
  uint64_t LastAnswerTime() const { return m_lastAnswerTime; }

 private:
  int Start(const void* owner, unsigned short family, const char* host, unsigned short port);
  static void OnAnswer(int status, DNSService::Addresses&& result, unsigned long user);

  PtlAsynFrame* m_frame;
  Timer* m_retryTimer = nullptr;
  bool m_retryRunning = false;
  uint64_t m_lastAnswerTime = 0;
  DNSService::CookieType* m_cookie = nullptr;
  void* m_owner = nullptr;
  void (*m_deliver)(void* owner, int status, const std::vector<NetAddr>& addresses) = nullptr;
  std::function<void()> m_retry;
};

}  // namespace PTL
