#include "qj_stat/statistic_manager.h"

StatisticManager& StatisticManager::instance() {
  // Never destroyed: channels still registered at exit keep their workers.
  static auto* manager = new StatisticManager;
  return *manager;
}

bool StatisticManager::create_statistic(const tagQJStatEngineParam* param, uint64_t& handle,
                                        StatClock clock) {
  handle = 0;
  auto channel = std::make_shared<Statistic>(std::move(clock));
  if (param == nullptr) return false;
  channel->set_report_switch(param->report_switch != 0);
  if (!channel->init(param)) {
    channel->stop();
    channel->uninit();
    return false;
  }
  channel->run();
  std::lock_guard<std::mutex> lock(m_mutex);
  handle = ++m_last_handle;
  m_channels.emplace(handle, std::move(channel));
  return true;
}

void StatisticManager::destroy_statistic(uint64_t handle) {
  std::shared_ptr<Statistic> channel;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_channels.find(handle);
    if (it == m_channels.end()) return;
    channel = std::move(it->second);
    m_channels.erase(it);
  }
  channel->stop();
  channel->uninit();
}

std::shared_ptr<Statistic> StatisticManager::get_statistic(uint64_t handle) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_channels.find(handle);
  return it == m_channels.end() ? nullptr : it->second;
}
