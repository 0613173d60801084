// The connect dispatcher and strategy of an HLS sub-task: the origin-only
// pair with a pipe that picks its TCP connection before it opens, and no
// per-kind counting or pipe-open statistics.
#pragma once

#include <string>

#include "download_dispatcher/browser_connect_dispatcher.h"
#include "download_dispatcher/browser_dispatch_strategy.h"

class HLSConnectDispatcher : public BrowserConnectDispatcher {
 public:
  using BrowserConnectDispatcher::BrowserConnectDispatcher;
  // Nothing to reset: the sub-task keeps no failure books of its own.
  void ResetErrorInfo() {}

 protected:
  void BeforeOpen(IDataPipe* pipe) override;
};

class HLSDispatchStrategy : public BrowserDispatchStrategy {
 public:
  using BrowserDispatchStrategy::BrowserDispatchStrategy;
  std::string GetStrategyName() override { return "HLSDispatchStrategy"; }
};

// A host build's form of the HLS sub-task's strategy (null: the engine's
// own). Set once before any task exists; engine main thread only.
typedef HLSDispatchStrategy* (*HLSDispatchStrategyFactory)(DispatchInfo* info,
                                                           IConnectDispatcher* connect);
void SetHLSDispatchStrategyFactory(HLSDispatchStrategyFactory factory);
HLSDispatchStrategy* MakeHLSDispatchStrategy(DispatchInfo* info, IConnectDispatcher* connect);
