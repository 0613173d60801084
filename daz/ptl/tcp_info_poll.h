// TcpInfoPoll: the TCP statistics polling of one transport connection. A
// start reads the record and hands it over at once, then once per
// interval; the interval is the largest ever asked, never below 1000 ms.
// Polling ends when the connection is no longer connected, when it is
// stopped, and after a read that gave no record. Only an outgoing TCP
// connection polls; a second start while polling is refused.
//
// The poll decides; its host reads the record and owns the one-shot timer,
// so tests drive it on a clock of their own. Transport thread only.
#pragma once

#include <cstdint>

struct tagPtlTcpInfo;

class TcpInfoPoll {
 public:
  // Codes of Start.
  static constexpr int kStarted = 0;
  static constexpr int kNotConnected = 3;
  static constexpr int kNotTcp = 4;
  static constexpr int kAlreadyPolling = 8;
  static constexpr uint64_t kFloorMs = 1000;

  class Host {
   public:
    virtual bool IsTcp() const = 0;
    virtual bool IsConnected() const = 0;
    virtual bool IsIncoming() const = 0;
    // The connection's record, or null.
    virtual const tagPtlTcpInfo* ReadTcpInfo() = 0;
    // Arms the one-shot timer for `ms` (false: no timer could be made).
    virtual bool ArmTimer(uint64_t ms) = 0;
    virtual void ReleaseTimer() = 0;
    // Hands a record (or null) to whoever asked for the polling.
    virtual void Deliver(const tagPtlTcpInfo* info) = 0;

   protected:
    ~Host() = default;
  };

  explicit TcpInfoPoll(Host& host) : m_host(host) {}

  int Start(uint64_t intervalMs);
  void Stop();
  // The timer expired.
  void OnTimer();

  bool Running() const { return m_running; }
  uint64_t IntervalMs() const { return m_intervalMs; }

 private:
  Host& m_host;
  bool m_running = false;
  uint64_t m_intervalMs = kFloorMs;
};
