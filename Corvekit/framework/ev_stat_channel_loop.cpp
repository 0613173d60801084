#include "Corvekit/framework/ev_stat_channel_loop.h"

#include <utility>

#include "Corvekit/framework/ev_report_transport.h"

namespace corvekit {

bool EvStatChannelLoop::start() {
  if (!m_runner.init()) return false;
  m_timers.init(m_runner.get_ev_loop(), this);
  return m_runner.run();
}

void EvStatChannelLoop::start_timer(int id, uint64_t afterMs, uint64_t repeatMs,
                                    std::function<void()> fire) {
  m_fires[static_cast<unsigned>(id)] = std::move(fire);
  m_timers.start(static_cast<unsigned>(id), afterMs / 1000.0, repeatMs / 1000.0);
}

void EvStatChannelLoop::stop_timer(int id) {
  m_timers.stop(static_cast<unsigned>(id));
  m_fires.erase(static_cast<unsigned>(id));
}

void EvStatChannelLoop::stop() {
  m_runner.exit();
  // The loop thread has ended: its timers are dropped from here.
  m_timers.uninit();
  m_fires.clear();
}

std::unique_ptr<IReportTransport> EvStatChannelLoop::make_transport() {
  return std::make_unique<EvReportTransport>(&m_runner);
}

void EvStatChannelLoop::on_timer(unsigned id) {
  auto it = m_fires.find(id);
  if (it == m_fires.end()) return;
  // A copy: the step may stop or re-arm its own timer.
  std::function<void()> fire = it->second;
  fire();
}

void EvStatChannelLoop::Install() {
  SetStatChannelLoopFactory(
      []() -> std::unique_ptr<IStatChannelLoop> { return std::make_unique<EvStatChannelLoop>(); });
}

}  // namespace corvekit
