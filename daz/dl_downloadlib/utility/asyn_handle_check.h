// AsynHandleCheck: guards the engine main thread against overload. While
// tasks exist it looks once a second whether the thread is busy (more than
// 99 queued messages, or the cap already set); if so it posts a probe and
// measures how long the probe waited before it ran. From that delay, the
// recent average and the queue depth it sets, tightens, holds or lifts the
// engine-wide data-pipe cap (GlobalInfo::inner_force_pipe_limit), which the
// resource dispatch honours.
//
// Engine main thread only; the probe runs on the thread it measures.
#pragma once

#include <cstdint>
#include <deque>

#include "utility/pal_asyn_event.h"

class AsynHandleCheck {
 public:
  static constexpr uint32_t kIntervalMs = 1000;
  static constexpr size_t kHistory = 5;

  AsynHandleCheck() = default;
  virtual ~AsynHandleCheck();
  AsynHandleCheck(const AsynHandleCheck&) = delete;
  AsynHandleCheck& operator=(const AsynHandleCheck&) = delete;

  // Starts the one-second check unless it runs (the first task came).
  void Start();
  // Stops it (the last task went).
  void Pause();
  bool Running() const { return m_timerId != 0; }

  // One tick: posts a probe when the thread looks busy.
  void DoAsynHandleCheck();
  // The probe ran.
  virtual void OnCheck();

  // The decision on a measured delay, with the current number of data
  // pipes, queue depth and cap; returns the new cap (-1 none).
  int32_t ApplyDelay(uint64_t delayMs, int32_t pipeCount, uint32_t queueDepth, int32_t cap);

  bool ProbePending() const { return m_probePostTick != 0; }
  const std::deque<uint64_t>& History() const { return m_history; }
  // The average delay over the history.
  uint64_t AverageDelay() const;

 private:
  static void OnTimer(uint64_t id, void* user1, void* user2);
  static int32_t CapFor(int32_t pipeCount);

  uint64_t m_timerId = 0;
  uint64_t m_probePostTick = 0;
  std::deque<uint64_t> m_history;  // cumulative delays, oldest first
  SdAsynEventManager m_events;
};
