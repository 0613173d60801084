// The process-wide registry of statistics channels behind the qj_stat_
// handles. Channels are held by shared pointer and a lookup hands out a
// strong reference: a call that races qj_stat_uninit of its handle on
// another thread still finishes on a live channel, which is freed when the
// last such call returns.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "qj_stat/statistic.h"

class StatisticManager {
 public:
  static StatisticManager& instance();

  // Creates, starts and registers a channel; false (handle 0) when it
  // cannot start. The clock, when given, stamps its records.
  bool create_statistic(const tagQJStatEngineParam* param, uint64_t& handle, StatClock clock = {});
  // Unregisters the channel and ends its worker (saving its store).
  void destroy_statistic(uint64_t handle);
  std::shared_ptr<Statistic> get_statistic(uint64_t handle);

 private:
  std::mutex m_mutex;
  std::map<uint64_t, std::shared_ptr<Statistic>> m_channels;
  uint64_t m_last_handle = 0;  // handles are never 0 and never reused
};
