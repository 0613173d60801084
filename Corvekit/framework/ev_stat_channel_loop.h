// A statistics channel's loop in the framework build: one libev loop on a
// thread of its own (LooperRunner) carries the channel's wake-ups, its
// report and save timers (Timer, whole seconds and fractions of them), its
// saves and its packets' exchanges (an EvReportTransport on the same loop).
#pragma once

#include <functional>
#include <map>
#include <memory>

#include "Corvekit/framework/ev_timer_set.h"
#include "Corvekit/framework/looper_runner.h"
#include "qj_stat/channel_loop.h"

namespace corvekit {

class EvStatChannelLoop : public IStatChannelLoop, private ITimerHandler {
 public:
  EvStatChannelLoop() = default;
  ~EvStatChannelLoop() override { stop(); }

  bool start() override;
  bool post(std::function<void()> fn) override { return m_runner.post(std::move(fn)); }
  void start_timer(int id, uint64_t afterMs, uint64_t repeatMs,
                   std::function<void()> fire) override;
  void stop_timer(int id) override;
  void stop() override;
  std::unique_ptr<IReportTransport> make_transport() override;

  LooperRunner& runner() { return m_runner; }

  // The kit's channels run on such loops.
  static void Install();

 private:
  void on_timer(unsigned id) override;

  LooperRunner m_runner;
  Timer m_timers;                                     // loop thread only
  std::map<unsigned, std::function<void()>> m_fires;  // loop thread only
};

}  // namespace corvekit
