// HubClientHttpBase: the attempt machinery that the HTTP hub clients share.
// A client posts one prepared request (m_sendBuffer) over one
// HubHttpConnection and waits for the reply under the engine thread's
// timer set.
//
// Contract:
// - SendOutQueryPack sends m_sendBuffer, making the connection on first use
//   (the client sets its parameters in ConfigureConnection).
// - Attempt k (k = m_maxRetries - m_retriesLeft) waits AttemptTimeout():
//   2 s x k longer than m_timeoutMs. When it runs out, OnAttemptTimedOut
//   lets the client note its state, the connection is closed, and the
//   request goes again on a new one while resends are left; after the last
//   the command fails with 115009. The timer is armed again after a resend
//   unless the client only sends (m_sendOnly).
// - ResendAfterConnectionError waits ResendDelay() (2 s x (k + 1)) before the
//   resend that the time-out path makes, or fails the command with the
//   connection's code when no resends are left.
// - Fail cancels the timer, closes the connection and hands the code to the
//   command, which is forgotten first; Stop forgets the command without a
//   call.
// All on the engine thread.
#pragma once

#include <cstdint>
#include <string>

#include "hub_client/hub_client.h"
#include "net_reactor/hub_http_connection.h"

class HubClientHttpBase : public IHubClient, public HubHttpConnectionEvent {
 public:
  int Stop() override;

  // A send-only request is done once it has been sent.
  void OnHubHttpConnectionSend(HubHttpConnection* connection, const char* data,
                               unsigned long length) override;
  // Records the hub's address in the task's statistics when asked to.
  void OnHubHttpConnectionIp(HubHttpConnection* connection, const NetAddr& address) override;

  // For tests.
  const std::string& SendBuffer() const { return m_sendBuffer; }
  // The length of the query timer armed last (ms).
  uint32_t LastTimerMs() const { return m_lastTimerMs; }

 protected:
  HubClientHttpBase(const std::string& host, uint16_t port, uint64_t protocolId);

  // Sets the parameters of a newly made connection.
  virtual void ConfigureConnection(HubHttpConnection* connection) = 0;
  // The current attempt ran out of time (before its connection is closed).
  virtual void OnAttemptTimedOut() {}

  int SendOutQueryPack();
  uint32_t AttemptTimeout() const;
  uint32_t ResendDelay() const;
  void StartQueryTimer(uint32_t ms);
  void CancelQueryTimer();
  void CloseConnection(HubHttpCloseReason reason);
  void ResendAfterConnectionError(int errorCode);
  // Whether Retry may start the request again: nothing under way and a
  // request prepared.
  bool CanRetry() const { return m_queryTimer == 0 && !m_sendBuffer.empty(); }
  // Starts the prepared request again with fresh resends (negative values
  // keep the current ones); the first attempt waits the plain time-out.
  int RestartAttempts(int maxRetries, int timeoutMs);
  // Hands the failure to the command and forgets it.
  void Fail(int code);
  // The same without closing the connection.
  void FailKeepingConnection(int code);

  std::string m_host;
  uint16_t m_port;
  uint32_t m_timeoutMs = 60000;
  int32_t m_maxRetries = 5;
  int32_t m_retriesLeft = 5;
  bool m_sendOnly = false;
  bool m_recordAddress = false;

  IHubProtocol* m_command = nullptr;
  std::string m_sendBuffer;
  HubHttpConnection* m_connection = nullptr;
  uint64_t m_queryTimer = 0;
  uint32_t m_lastTimerMs = 0;

 private:
  static void sTimeout(uint64_t timerId, void* user1, void* user2);
  void HandleTimeout(uint64_t timerId);
};
