// What a P2SP data manager does with data a task took over when its config
// could not be loaded while the data file was there.
//
// By default the data manager keeps such data until the hub's index can
// verify it and forgets it when there is none (p2sp_data_manager.cpp). A
// build may put another mode in place: the factory, when set, gives every
// data manager its own mode object, which then decides at each of the
// points below. Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "utility/range_queue.h"

class P2spDataManager;

class ITryFixMode {
 public:
  virtual ~ITryFixMode() = default;
  // The config load's result and whether the data was taken over.
  virtual void OnLoadCfg(int code, bool tryFix) = 0;
  // A data-file write completed.
  virtual void OnFileWrite() = 0;
  // The task stops or pauses (before its config is saved).
  virtual void OnStop() = 0;
  // After the size is set: true when SetTaskSize ends there; false lets it
  // go on to its usual end.
  virtual bool OnSetTaskSize(uint64_t size) = 0;
  // Extra come-from flags of a failed block, asked before the block is
  // charged to its sources.
  virtual uint32_t ErrorBlockExtraSource(const range& block) = 0;
};

using TryFixModeFactory = std::unique_ptr<ITryFixMode> (*)(P2spDataManager& manager);
