// A host build's loop for one statistics channel in place of the kit's
// libuv worker (none installed: the kit's worker). The channel's wake-ups,
// its report and save timers, its saves and its packets' exchanges all run
// on the loop's one thread. Each channel makes one when it is set up and
// stops it when the channel ends; nothing runs on it afterwards.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "qj_stat/report_transport.h"

class IStatChannelLoop {
 public:
  virtual ~IStatChannelLoop() = default;
  // Starts the loop thread; true once it runs.
  virtual bool start() = 0;
  // Runs `fn` on the loop thread, in posting order; false (and `fn`
  // dropped) before start and after stop.
  virtual bool post(std::function<void()> fn) = 0;
  // Loop thread only: (re)arms timer `id` to fire after `afterMs` and then
  // every `repeatMs` (0: once); stop_timer drops it.
  virtual void start_timer(int id, uint64_t afterMs, uint64_t repeatMs,
                           std::function<void()> fire) = 0;
  virtual void stop_timer(int id) = 0;
  // Ends the loop thread and joins it.
  virtual void stop() = 0;
  // The transport of the channel's packets on this loop (null: the kit's
  // transport choice).
  virtual std::unique_ptr<IReportTransport> make_transport() { return nullptr; }
};

using StatChannelLoopFactory = std::unique_ptr<IStatChannelLoop> (*)();
// Set once, before any channel exists.
void SetStatChannelLoopFactory(StatChannelLoopFactory factory);
StatChannelLoopFactory GetStatChannelLoopFactory();
